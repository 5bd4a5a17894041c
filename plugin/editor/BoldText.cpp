#include "plugin/editor/BoldText.h"

#include <optional>

namespace
{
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
        row, anti-aliasing fills the gap and the mark merges into the stem. Nothing when no mark needs to move. */
    std::optional<juce::Path> keepMarksClearOfThePartBelow (const juce::Path& outline)
    {
        auto parts = splitIntoParts (outline);

        if (parts.size() < 2)
            return {};

        bool lifted = false;

        // parts run from the top down; walk up from the lowest one, carrying each lift to everything above.
        for (auto below = parts.size() - 1; below > 0; --below)
        {
            auto& mark = parts[below - 1];
            const auto clearRowTop = std::floor (parts[below].top) - 1.0f;
            const auto lift = mark.bottom - clearRowTop;

            if (lift <= 0.0f)
                continue;

            lifted = true;

            for (size_t i = 0; i < below; ++i)
            {
                parts[i].top -= lift;
                parts[i].bottom -= lift;

                for (auto& contour : parts[i].contours)
                    contour.applyTransform (juce::AffineTransform::translation (0.0f, -lift));
            }
        }

        if (! lifted)
            return {};

        juce::Path fitted;

        for (auto& part : parts)
            for (auto& contour : part.contours)
                fitted.addPath (contour);

        return fitted;
    }

#if JUCE_MAJOR_VERSION < 8
    /** A system typeface whose detached marks are fitted to the pixel grid when its glyphs are drawn.

        JUCE 7 reads Linux fonts through FreeType as unhinted outlines and fills them as they are, on a
        whole-pixel baseline. The dot of a bold "i" in the usual sans-serif faces sits less than a pixel above
        the stem at 12 to 16 px, so anti-aliasing fills the gap and "i" reads as "l". This typeface measures
        and shapes text exactly as the system typeface does (so every layout stays the same) and only moves
        such marks up, by less than a pixel, when a glyph is rasterised for the size being drawn.
        JUCE 8 shapes and draws glyphs itself and gives a typeface no say in how a glyph is drawn: there the
        drawing functions below draw the glyphs that need it.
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
                if (auto fitted = keepMarksClearOfThePartBelow (outline))
                    outline = std::move (*fitted);

            return new juce::EdgeTable (outline.getBounds().getSmallestIntegerContainer().expanded (1, 0), outline, {});
        }

    private:
        juce::Typeface::Ptr source;
    };
#endif

#if JUCE_MAJOR_VERSION >= 8
    /** True where glyphs are filled from the typeface's outlines by the framework's own renderer: JUCE 8's software
        renderer (the Linux window, and every image). Elsewhere the platform draws text as it is. */
    bool fitsMarksItself (const juce::Graphics& g)
    {
        return dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr;
    }

    /** Fills a glyph with its marks lifted, from its outline in logical pixels around its baseline origin, where
        the framework would fill it: scaled to physical pixels, on a whole-pixel baseline. False when no mark needs
        lifting, so that the framework draws the glyph itself. */
    bool fillWithMarksClear (juce::Graphics& g, juce::Path outline, juce::Point<float> at)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        outline.applyTransform (juce::AffineTransform::scale (scale));
        const auto fitted = keepMarksClearOfThePartBelow (outline);

        if (! fitted)
            return false;

        const auto baseline = std::round (at.y * scale) / scale;
        g.fillPath (*fitted, juce::AffineTransform::scale (1.0f / scale).translated (at.x, baseline));
        return true;
    }

    /** Draws laid-out glyphs made with a bold font (or its fallbacks), moved by `origin`. */
    void drawArrangement (juce::Graphics& g, juce::GlyphArrangement& arrangement, juce::Point<float> origin)
    {
        const juce::Graphics::ScopedSaveState keepFont (g);

        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        {
            auto& glyph = arrangement.getGlyph (i);

            if (glyph.isWhitespace())
                continue;

            // The glyph's own font (a fallback's, for a character the bold face lacks) draws its outline.
            const juce::Point<float> baseline (glyph.getLeft(), glyph.getBaselineY());
            juce::Path outline;
            glyph.createPath (outline);
            outline.applyTransform (juce::AffineTransform::translation (-baseline));

            if (outline.isEmpty() || ! fillWithMarksClear (g, outline, origin + baseline))
                glyph.draw (g, juce::AffineTransform::translation (origin));
        }
    }

    /** Draws one glyph of a text layout's run with its baseline at `at`. */
    void drawLayoutGlyph (juce::Graphics& g, const juce::Font& font, int glyph, juce::Point<float> at)
    {
        const auto typeface = font.getTypefacePtr();

        if (font.isBold() && typeface != nullptr && typeface->getColourGlyphFormats() == 0)
        {
            juce::Path outline;
            typeface->getOutlineForGlyph (font.getMetricsKind(), glyph, outline);
            outline.applyTransform (
                juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()));

            if (fillWithMarksClear (g, outline, at))
                return;
        }

        juce::PositionedGlyph (font, 0, glyph, at.x, at.y, 0.0f, false).draw (g);
    }
#else
    // JUCE 7 draws through the typeface above.
    bool fitsMarksItself (const juce::Graphics&) { return false; }
#endif
} // namespace

namespace kalo
{
    juce::Font boldFont (float height)
    {
        const juce::Font systemBold (height, juce::Font::bold);

#if JUCE_MAJOR_VERSION < 8
        if (auto typeface = systemBold.getTypefacePtr())
            return juce::Font (juce::Typeface::Ptr (new PixelAlignedTypeface (typeface))).withHeight (height);
#endif

        return systemBold;
    }

    // Each lays text out as the Graphics call of the same name does, then draws it glyph by glyph.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, bool useEllipsesIfTooBig)
    {
        if (! fitsMarksItself (g) || ! g.getCurrentFont().isBold())
            return g.drawText (text, area, justification, useEllipsesIfTooBig);

#if JUCE_MAJOR_VERSION >= 8
        if (text.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
            return;

        juce::GlyphArrangement arrangement;
        arrangement.addCurtailedLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), useEllipsesIfTooBig);
        arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), 0.0f, 0.0f, area.getWidth(), area.getHeight(),
                                   justification);
        drawArrangement (g, arrangement, area.getPosition());
#endif
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Justification justification, bool useEllipsesIfTooBig)
    {
        drawText (g, text, area.toFloat(), justification, useEllipsesIfTooBig);
    }

    void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         juce::Justification justification, int maximumNumberOfLines, float minimumHorizontalScale)
    {
        if (! fitsMarksItself (g) || ! g.getCurrentFont().isBold())
            return g.drawFittedText (text, area, justification, maximumNumberOfLines, minimumHorizontalScale);

#if JUCE_MAJOR_VERSION >= 8
        if (text.isEmpty() || area.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area))
            return;

        juce::GlyphArrangement arrangement;
        arrangement.addFittedText (g.getCurrentFont(), text, 0.0f, 0.0f, (float) area.getWidth(),
                                   (float) area.getHeight(), justification, maximumNumberOfLines,
                                   minimumHorizontalScale);
        drawArrangement (g, arrangement, area.getPosition().toFloat());
#endif
    }

    void drawLayout (juce::Graphics& g, const juce::TextLayout& layout, juce::Justification justification,
                     juce::Rectangle<float> area)
    {
        if (! fitsMarksItself (g))
            return layout.draw (g, area);

#if JUCE_MAJOR_VERSION >= 8
        const auto origin =
            justification.appliedToRectangle (juce::Rectangle<float> (layout.getWidth(), layout.getHeight()), area)
                .getPosition();
        const juce::Graphics::ScopedSaveState keepFontAndColour (g);

        for (const auto& line : layout)
            for (const auto* run : line.runs)
            {
                g.setColour (run->colour);

                for (const auto& glyph : run->glyphs)
                    drawLayoutGlyph (g, run->font, glyph.glyphCode, origin + line.lineOrigin + glyph.anchor);
            }
#else
        juce::ignoreUnused (justification);
#endif
    }
} // namespace kalo
