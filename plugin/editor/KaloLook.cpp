#include "plugin/editor/KaloLook.h"

#include "plugin/editor/Palette.h"

namespace
{
    const juce::Identifier primaryProperty ("primary");
    const juce::Colour hoverOutline { 0xff5a4c40 };

#if JUCE_MAJOR_VERSION < 8
    /** One piece of a glyph: contours whose heights overlap, such as the stem of an "i" or both dots of a "ü". */
    struct GlyphPart
    {
        float top, bottom;
        std::vector<juce::Path> contours;
    };

    std::vector<GlyphPart> splitIntoParts (const juce::Path& outline)
    {
        std::vector<juce::Path> contours;

        for (juce::Path::Iterator i (outline); i.next();)
        {
            if (i.elementType == juce::Path::Iterator::startNewSubPath)
                contours.emplace_back().startNewSubPath (i.x1, i.y1);
            else if (contours.empty())
                continue;
            else if (i.elementType == juce::Path::Iterator::lineTo)
                contours.back().lineTo (i.x1, i.y1);
            else if (i.elementType == juce::Path::Iterator::quadraticTo)
                contours.back().quadraticTo (i.x1, i.y1, i.x2, i.y2);
            else if (i.elementType == juce::Path::Iterator::cubicTo)
                contours.back().cubicTo (i.x1, i.y1, i.x2, i.y2, i.x3, i.y3);
            else if (i.elementType == juce::Path::Iterator::closePath)
                contours.back().closeSubPath();
        }

        std::sort (contours.begin(), contours.end(),
                   [] (const juce::Path& a, const juce::Path& b)
                   { return a.getBounds().getY() < b.getBounds().getY(); });

        // From the top down, a contour that starts above the bottom of the part so far belongs to it.
        std::vector<GlyphPart> parts;

        for (auto& contour : contours)
        {
            const auto bounds = contour.getBounds();

            if (parts.empty() || bounds.getY() > parts.back().bottom)
                parts.push_back ({ bounds.getY(), bounds.getBottom(), {} });

            auto& part = parts.back();
            part.bottom = juce::jmax (part.bottom, bounds.getBottom());
            part.contours.push_back (std::move (contour));
        }

        return parts;
    }

    /** Moves detached marks (the dot of an "i", "j" or "!", umlauts) up until a whole pixel row lies between
        each mark and the part under it, in the pixels of an outline already scaled for drawing. Without the
        row, anti-aliasing fills the gap and the mark merges into the stem. */
    juce::Path keepMarksClearOfThePartBelow (const juce::Path& outline)
    {
        auto parts = splitIntoParts (outline);

        if (parts.size() < 2)
            return outline;

        // parts run from the top down; walk up from the lowest one, carrying each lift to everything above.
        for (auto below = parts.size() - 1; below > 0; --below)
        {
            auto& mark = parts[below - 1];
            const auto clearRowTop = std::floor (parts[below].top) - 1.0f;
            const auto lift = mark.bottom - clearRowTop;

            if (lift <= 0.0f)
                continue;

            for (size_t i = 0; i < below; ++i)
            {
                parts[i].top -= lift;
                parts[i].bottom -= lift;

                for (auto& contour : parts[i].contours)
                    contour.applyTransform (juce::AffineTransform::translation (0.0f, -lift));
            }
        }

        juce::Path fitted;

        for (auto& part : parts)
            for (auto& contour : part.contours)
                fitted.addPath (contour);

        return fitted;
    }

    /** A system typeface whose detached marks are fitted to the pixel grid when its glyphs are drawn.

        JUCE 7 reads Linux fonts through FreeType as unhinted outlines and fills them as they are, on a
        whole-pixel baseline. The dot of a bold "i" in the usual sans-serif faces sits less than a pixel above
        the stem at 12 to 16 px, so anti-aliasing fills the gap and "i" reads as "l". This typeface measures
        and shapes text exactly as the system typeface does (so every layout stays the same) and only moves
        such marks up, by less than a pixel, when a glyph is rasterised for the size being drawn.
        JUCE 8 draws the same faces with the same fault, but shapes and draws glyphs itself: a typeface has no
        say there in how a glyph is drawn, so this mend exists only in JUCE 7 builds.
    */
    class PixelAlignedTypeface final : public juce::Typeface
    {
    public:
        explicit PixelAlignedTypeface (juce::Typeface::Ptr systemTypeface)
            : juce::Typeface (systemTypeface->getName(), systemTypeface->getStyle())
            , source (std::move (systemTypeface))
        {
        }

        float getAscent() const override { return source->getAscent(); }
        float getDescent() const override { return source->getDescent(); }
        float getHeightToPointsFactor() const override { return source->getHeightToPointsFactor(); }
        float getStringWidth (const juce::String& text) override { return source->getStringWidth (text); }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                juce::Array<float>& xOffsets) override
        {
            source->getGlyphPositions (text, glyphs, xOffsets);
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            return source->getOutlineForGlyph (glyph, path);
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float) override
        {
            juce::Path outline;

            if (! source->getOutlineForGlyph (glyph, outline) || outline.isEmpty())
                return nullptr;

            outline.applyTransform (transform);

            // Only upright text has rows to keep clear.
            if (transform.mat01 == 0.0f && transform.mat10 == 0.0f)
                outline = keepMarksClearOfThePartBelow (outline);

            return new juce::EdgeTable (outline.getBounds().getSmallestIntegerContainer().expanded (1, 0), outline, {});
        }

    private:
        juce::Typeface::Ptr source;
    };
#endif
} // namespace

KaloLook::KaloLook()
{
    setColour (juce::ResizableWindow::backgroundColourId, kalo::ink);
    setColour (juce::TextButton::buttonColourId, kalo::coal);
    setColour (juce::TextButton::textColourOffId, kalo::paper);
    setColour (juce::TextButton::textColourOnId, kalo::ink);
    setColour (juce::TextButton::buttonOnColourId, kalo::flare);
    setColour (juce::ComboBox::backgroundColourId, kalo::coal);
    setColour (juce::ComboBox::outlineColourId, kalo::line);
    setColour (juce::ComboBox::textColourId, kalo::paper);
    setColour (juce::ComboBox::arrowColourId, kalo::dust);
    setColour (juce::PopupMenu::backgroundColourId, kalo::coal);
    setColour (juce::PopupMenu::textColourId, kalo::paper);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kalo::ash);
    setColour (juce::PopupMenu::highlightedTextColourId, kalo::paper);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kalo::paper);
    setColour (juce::Label::backgroundWhenEditingColourId, kalo::coal);
    setColour (juce::Label::outlineWhenEditingColourId, kalo::flare);
    setColour (juce::TextEditor::backgroundColourId, kalo::coal);
    setColour (juce::TextEditor::textColourId, kalo::paper);
    setColour (juce::TextEditor::highlightColourId, kalo::flare.withAlpha ((juce::uint8) 0x66));
    setColour (juce::ScrollBar::thumbColourId, kalo::line);
}

void KaloLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // reduced() never lets the width or height drop below 0.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    const auto accent = shouldDrawButtonAsHighlighted ? kalo::ember : kalo::flare;
    const bool filled = button.getToggleState() || kalo::isPrimary (button);
    auto fill = filled ? accent : (shouldDrawButtonAsDown ? kalo::ash : kalo::coal);

    // isEnabled() is false as well when any parent is disabled.
    if (! button.isEnabled())
        fill = fill.withAlpha ((juce::uint8) 0x73);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 8.0f);

    if (! filled)
    {
        g.setColour (shouldDrawButtonAsHighlighted ? hoverOutline : kalo::line);
        g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
    }
}

juce::Font KaloLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return kalo::boldFont (juce::jmin ((float) buttonHeight * 0.5f, 14.0f));
}

namespace kalo
{
    void primary (juce::TextButton& button)
    {
        button.getProperties().set (primaryProperty, true);
        button.setColour (juce::TextButton::textColourOffId, ink);
    }

    bool isPrimary (const juce::Button& button) { return (bool) button.getProperties()[primaryProperty]; }

    juce::Font boldFont (float height)
    {
        const juce::Font systemBold (height, juce::Font::bold);

#if JUCE_MAJOR_VERSION < 8
        if (auto typeface = systemBold.getTypefacePtr())
            return juce::Font (juce::Typeface::Ptr (new PixelAlignedTypeface (typeface))).withHeight (height);
#endif

        return systemBold;
    }

    void paintSongTitle (juce::Graphics& g, const SongRecord& song, juce::Rectangle<int> area)
    {
        g.setColour (paper);
        g.setFont (boldFont (24.0f));
        g.drawText (song.title(), area, juce::Justification::centredLeft, true);
    }
} // namespace kalo
