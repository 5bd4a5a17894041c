#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalo
{
    /** The body of the window starts under the 54 px header and a 24 px gap, 24 px in from either side. */
    inline constexpr int headerHeight = 54;
    inline constexpr int bodyMargin = 24;
    inline constexpr int bodyTop = headerHeight + 24;

    inline int bodyWidth (int editorWidth) { return juce::jmax (0, editorWidth - 2 * bodyMargin); }

    /** The song column: the search field on top, as high as the tab row beside it and with the same gap
        below, and the song list (or the sentence that nothing matches) under it. */
    inline constexpr int songColumnWidth = 252;
    inline constexpr int searchFieldHeight = 30;
    inline constexpr int searchFieldGap = 10;

    /** The text shown while the account is checked, centred in the body. */
    inline juce::Rectangle<int> loadingArea (int editorWidth, int editorHeight)
    {
        return { bodyMargin, bodyTop, bodyWidth (editorWidth), juce::jmax (48, editorHeight - headerHeight) - 48 };
    }

    /** Where the parts of the connect card go (signed out, approving, offline).

        The card's text and its buttons are centred on slightly different spare heights, so the button row
        does not sit at a fixed distance from the card's top; both offsets are kept as they are.
    */
    struct CardLayout
    {
        CardLayout() = default;

        CardLayout (int editorWidth, int editorHeight, bool approving)
        {
            const auto body = bodyWidth (editorWidth);
            const auto cardWidth = juce::jmin (520, body);
            const auto cardX = bodyMargin + (body - cardWidth) / 2;
            const auto cardTop = bodyTop + (juce::jmax (48, editorHeight - headerHeight) - 408) / 2;
            const auto buttonRowY =
                bodyTop + (approving ? 230 : 160) + (juce::jmax (62, editorHeight - headerHeight) - 422) / 2;

            title = { cardX, cardTop, cardWidth, 76 };
            codeBox = { cardX, cardTop + 76, 260, 64 };
            text = { cardX, approving ? codeBox.getBottom() + 12 : cardTop + 76, cardWidth, 60 };

            const auto connectWidth = juce::jmin (180, body);
            const auto gap = juce::jmin (10, cardWidth - connectWidth);
            connectButton = { cardX, buttonRowY, connectWidth, buttonHeight };
            createAccountButton = { cardX + connectWidth + gap, buttonRowY,
                                    juce::jmax (0, juce::jmin (270, cardWidth - connectWidth - gap)), buttonHeight };
            cancelButton = { cardX, buttonRowY, juce::jmin (110, body), buttonHeight };
            retryButton = { cardX, buttonRowY, juce::jmin (120, body), buttonHeight };
        }

        static constexpr int buttonHeight = 40;

        juce::Rectangle<int> title;   // up to two lines of the card's heading
        juce::Rectangle<int> codeBox; // the link code, while approving
        juce::Rectangle<int> text;    // the sentence under the heading (or under the code)
        juce::Rectangle<int> connectButton, createAccountButton, cancelButton, retryButton;
    };

    /** Where the parts of the record panel go, from the panel's rectangle and the number of kept-take lines
        it shows.

        Without kept takes the text under the heading has the panel's middle to itself. With them it keeps
        two lines, and the kept takes follow, one line each, above the controls; a panel of the base height
        has room for one line, and grows by a line's height for each further line shown.
    */
    struct RecordPanelLayout
    {
        static constexpr int baseHeight = 150;
        static constexpr int keptLineHeight = 28;
        static constexpr int textLineHeight = 15;
        static constexpr int delayRowHeight = 20; // the recording delay, above the controls

        /** The shortest panel: heading, one line of text and the controls. */
        static constexpr int compactHeight = 98;

        /** The panel's height for this many kept-take lines shown. */
        static int heightFor (int keptLines)
        {
            return baseHeight + (keptLines > 0 ? delayRowHeight + (keptLines - 1) * keptLineHeight : 0);
        }

        /** The kept-take lines a panel of this height shows, of this many kept takes. */
        static int keptLinesIn (int height, int keptTakes)
        {
            return keptTakes == 0
                       ? 0
                       : juce::jlimit (1, keptTakes, 1 + (height - baseHeight - delayRowHeight) / keptLineHeight);
        }

        RecordPanelLayout() = default;

        explicit RecordPanelLayout (juce::Rectangle<int> panel, int keptLines = 0)
        {
            const auto x = panel.getX();
            const auto y = panel.getY();
            const auto width = panel.getWidth();
            const auto height = panel.getHeight();

            heading = { x + 14, y + 12, width - 28, juce::jmin (20, height - 24) };
            recordingDot = { (float) panel.getRight() - 30.0f, (float) y + 15.0f, 12.0f, 12.0f };
            recordedTime = { panel.getRight() - 110, y + 10, 70, 22 };
            keptCaption = { x + width / 2, y + 12, juce::jmax (0, width / 2 - 14), juce::jmin (20, height - 24) };

            // The meter runs from after the heading to before the recording time.
            meter = { x + 150, y + 15, juce::jmax (0, width - 150 - 124), 14 };
            text = { x + 14, y + 36, juce::jmax (0, width - 28), keptLines > 0 ? 30 : juce::jmax (0, height - 88) };
            textLines = keptLines > 0 ? 2 : 3;

            // Shorter than the base height, the text keeps one line between the heading and the controls.
            compact = keptLines == 0 && height < baseHeight;

            if (compact)
            {
                text = { x + 14, y + 34, juce::jmax (0, width - 28), 14 };
                textLines = 1;
            }

            if (keptLines > 0)
                keptList = { x + 14, y + 68, juce::jmax (0, width - 28), keptLines * keptLineHeight };

            // The controls sit on the panel's bottom row; the button takes what the caption and field leave
            // of at most 680 px.
            const auto inner = panel.reduced (14, 12);
            const auto rowHeight = juce::jmin (34, inner.getHeight());
            const auto rowY = inner.getBottom() - rowHeight;
            const auto rowWidth = juce::jmin (680, inner.getWidth());

            recordButton = { inner.getX(), rowY, juce::jmax (0, rowWidth - 300), rowHeight };
            startCaption = { inner.getX() + rowWidth - 288, rowY, 220, rowHeight };
            startField = { inner.getX() + rowWidth - 68, rowY,
                           juce::jmax (0, juce::jmin (302, inner.getWidth() - rowWidth + 300) - 232), rowHeight };

            // The recording delay sits just above the controls; a compact panel has no room there, and puts it on
            // the heading's line, which nothing else uses while the panel is compact.
            delayRow = compact ? juce::Rectangle<int> { x + 150, y + 12, juce::jmax (0, width - 164), 20 }
                               : juce::Rectangle<int> { x + 14, rowY - delayRowHeight - 2, juce::jmax (0, width - 28),
                                                        delayRowHeight };

            if (! compact && keptLines == 0)
                text.setBottom (juce::jmax (text.getY(), juce::jmin (text.getBottom(), delayRow.getY() - 2)));
        }

        juce::Rectangle<int> heading, meter, recordedTime, keptCaption, text, keptList;
        int textLines = 3;
        bool compact = false;
        juce::Rectangle<float> recordingDot;
        juce::Rectangle<int> recordButton, startCaption, startField, delayRow;
    };
} // namespace kalo
