/*
 * Shows lyrics as a tall, scrollable sheet of large type. setText turns the text into an
 * attributed string, with bracketed section lines becoming upper-case headings in the accent
 * colour. The Sheet lays it out at the viewport's visible width and sets its own height to fit.
 * resized passes the width on, and the Sheet re-lays itself only when the width really changes.
 * The viewport shows the Sheet but does not own it; the unique_ptr does.
 */
#include "plugin/editor/SingingLyrics.h"

#include "plugin/editor/BoldText.h"
#include "plugin/editor/Palette.h"

namespace kalo
{
    namespace
    {
        constexpr int margin = 14;

        /** "[Verse 1]" names a section; anything else is a line to sing. */
        juce::String headingOf (const juce::String& line)
        {
            const auto trimmed = line.trim();
            // A heading needs brackets at both ends and something between them. Surrounding spaces
            // are allowed, so " [Verse 1] " gives "Verse 1", while "[]" and "[ ]" come back empty
            // and are drawn as ordinary lines.
            return trimmed.startsWithChar ('[') && trimmed.endsWithChar (']') && trimmed.length() > 2
                       ? trimmed.substring (1, trimmed.length() - 1).trim()
                       : juce::String();
        }

        juce::AttributedString sheetOf (const juce::String& text)
        {
            juce::AttributedString sheet;
            sheet.setWordWrap (juce::AttributedString::byWord);
            sheet.setLineSpacing (4.0f);
            const juce::Font body (SingingLyrics::lineHeight, juce::Font::plain);
            const auto heading = boldFont (SingingLyrics::headingHeight);

            for (const auto& line : juce::StringArray::fromLines (text))
            {
                // The saved text already has an empty line between sections.
                if (const auto name = headingOf (line); name.isNotEmpty())
                    sheet.append (name.toUpperCase() + "\n", heading, flare);
                else
                    sheet.append (line + "\n", body, paper);
            }

            return sheet;
        }
    } // namespace

    //==============================================================================
    /** The lyrics laid out for the viewport's width; as tall as they need. */
    class SingingLyrics::Sheet final : public juce::Component
    {
    public:
        void setText (const juce::String& t)
        {
            sheet = sheetOf (t);
            layOut();
        }

        void setWidthForText (int width)
        {
            // Unchanged widths are skipped, so repeated resizes cost no new text layout.
            if (width != getWidth())
            {
                setSize (width, getHeight());
                layOut();
            }
        }

        void paint (juce::Graphics& g) override
        {
            drawLayout (g, layout, juce::Justification::topLeft, getLocalBounds().reduced (margin).toFloat());
        }

    private:
        void layOut()
        {
            // The text is wrapped inside the 14 px margins. The width is at least 1 px, so setting
            // text before the Sheet has any width still lays it out.
            layout.createLayout (sheet, (float) juce::jmax (1, getWidth() - 2 * margin));
            // The height is rounded up and the margins added, which is the extent the viewport
            // scrolls over.
            setSize (getWidth(), (int) std::ceil (layout.getHeight()) + 2 * margin);
            repaint();
        }

        juce::AttributedString sheet;
        juce::TextLayout layout;
    };

    //==============================================================================
    SingingLyrics::SingingLyrics()
        : sheet (std::make_unique<Sheet>())
    {
        // False here means the viewport does not delete the Sheet. The unique_ptr member owns it.
        setViewedComponent (sheet.get(), false);
        // Only the vertical scroll bar is shown; the text always wraps to the width.
        setScrollBarsShown (true, false);
        setWantsKeyboardFocus (true);
    }

    SingingLyrics::~SingingLyrics() = default;

    void SingingLyrics::setText (const juce::String& newText)
    {
        // Identical text is ignored, so refreshing it with the same lyrics keeps the layout and
        // the scroll position.
        if (newText == text)
            return;

        text = newText;
        sheet->setText (text);
    }

    void SingingLyrics::resized()
    {
        // The base class runs first so that the scroll bar is accounted for when reading the
        // visible width.
        juce::Viewport::resized();
        sheet->setWidthForText (getMaximumVisibleWidth());
    }
} // namespace kalo
