/*
 * Draws a lyrics score as a card: the hit potential with its band, an optional hook line, five
 * metric bars, then lists of strengths and tips. Measuring and painting share one pass in render.
 * The Renderer keeps a running y and only draws when it holds a graphics context. fitInto calls
 * render without a context to learn the height, and paint calls it with one at the same width, so
 * both walk the same steps. The busy and stale flags change only the wording and how strong the
 * highlights look, never the layout order.
 */
#include "plugin/editor/ScorePanel.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

namespace
{
    // The only colour of the panel outside the palette: the dot of a tip of medium severity.
    const juce::Colour amber { 0xffffd23f };

    constexpr float margin = 14.0f;

    struct Metric
    {
        const char* label;
        const char* field;
    };

    // Shown in this order; field is the key read from the score object, label the text drawn on
    // the row.
    constexpr Metric metrics[] = { { "Hook strength", "hookStrength" },
                                   { "Replay value", "replayValue" },
                                   { "Virality", "virality" },
                                   { "Human feel", "humanFeel" },
                                   { "Originality", "originality" } };

    const char* const invitation = "Score your lyrics to see how they stack up against what makes hits in this "
                                   "genre work: hook, replay value, virality and how human it sounds.";

    juce::Font plain (float height) { return juce::Font (height, juce::Font::plain); }
    juce::Font bold (float height) { return kalo::boldFont (height); }

    bool hasItems (const juce::var& value) { return value.isArray() && value.size() > 0; }

    /** A metric as a whole number from 0 to 100, whatever the service sent: numbers out of range are clamped,
        texts are read as numbers, and anything unreadable counts as 0. */
    int metricValue (const juce::var& value)
    {
        // The var's own conversion turns numeric texts into numbers, so "72" gives 72. An
        // unreadable value comes out as zero or a non-finite number, and either way gives 0.
        const auto number = (double) value;
        // For example, 130 becomes 100, -5 becomes 0, and 63.9 becomes 63 through the int cast
        // after clamping.
        return std::isfinite (number) ? (int) juce::jlimit (0.0, 100.0, number) : 0;
    }

    /** Walks the content top to bottom, measuring always and drawing when it has a graphics context. */
    class Renderer
    {
    public:
        // The content width leaves a margin on both sides, so a 300 px panel lays text out across
        // 272 px.
        Renderer (juce::Graphics* graphics, int width)
            : g (graphics)
            , cw ((float) width - 2.0f * margin)
        {
        }

        /** Wrapped text across the content width less the indent; moves y below it plus the gap. */
        void block (const juce::String& text, const juce::Font& font, juce::Colour colour, float gap, float indent)
        {
            juce::AttributedString string;
            string.append (text, font, colour);
            string.setJustification (juce::Justification::left);
            string.setWordWrap (juce::AttributedString::byWord);
            string.setLineSpacing (0.0f);

            juce::TextLayout layout;
            // The wrap width never drops below 40 px, so a deep indent on a narrow panel still
            // wraps rather than collapsing.
            layout.createLayout (string, juce::jmax (40.0f, cw - indent));

            if (g != nullptr)
                kalo::drawLayout (*g, layout, string.getJustification(),
                                  { margin + indent, y, cw - indent, layout.getHeight() });

            // y advances whether or not anything was drawn, which keeps the measured height equal
            // to the painted one.
            y += layout.getHeight() + gap;
        }

        /** One line of text, cut with an ellipsis when it does not fit. */
        void line (const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Rectangle<int> area,
                   juce::Justification justification)
        {
            // g is dereferenced without a check, so line must be called only inside a g != nullptr
            // branch. Every call in render keeps to this.
            g->setColour (colour);
            g->setFont (font);
            kalo::drawText (*g, text, area, justification);
        }

        // Null while measuring; then block only measures and nothing is painted.
        juce::Graphics* const g;
        const float cw; // content width
        // Starts at the top margin and only ever grows as blocks and rows are laid out.
        float y = margin;
    };
} // namespace

int ScorePanel::render (juce::Graphics* g, int width)
{
    Renderer r (g, width);
    const auto cw = r.cw;

    if (g != nullptr)
    {
        g->setColour (kalo::coal);
        g->fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
        g->setColour (kalo::line);
        g->drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                 (float) juce::jmax (0, getHeight() - 1), 12.0f, 1.0f);
    }

    // Only a JSON object is a score (the framework counts arrays as objects too).
    if (score.getDynamicObject() == nullptr)
    {
        r.block ("Hit score", bold (14.0f), kalo::paper, 6.0f, 0.0f);
        r.block (busy ? "Listening like an A&R" + kalo::ellipsis : juce::String (invitation), plain (12.0f), kalo::dust,
                 0.0f, 0.0f);
        // The bottom margin is added to the last y, the same way as at the end of render.
        return (int) (r.y + margin);
    }

    // While a new score is on its way the old one's highlights step back.
    const auto dim = [this] (juce::Colour c) { return busy ? c.withAlpha ((juce::uint8) 0x66) : c; };

    if (g != nullptr)
    {
        const auto hit = hitText (score);
        const auto hitFont = bold (54.0f);
        // Rounded up so the box that follows is never a fraction of a pixel narrower than the
        // text.
        const auto hitWidth = (int) std::ceil (hitFont.getStringWidthFloat (hit));

        // The box is as wide as the number (within the panel), so that "68.4" is never cut to "6...".
        r.line (hit, hitFont, dim (kalo::flare),
                { (int) margin, (int) r.y, juce::jmin ((int) cw, juce::jmax (110, hitWidth)), 58 },
                juce::Justification::centredLeft);

        // The number starts at the 14 px margin, so hitWidth + 26 leaves a 12 px gap between the
        // number's end and the band label.
        const auto x2 = hitWidth + 26;
        const auto rest = (int) cw - x2;
        r.line (score["band"]["label"].toString(), bold (15.0f), dim (kalo::paper),
                { x2, (int) (r.y + 12.0f), rest, 20 }, juce::Justification::centredLeft);
        r.line ("Hit potential", plain (12.0f), kalo::dust, { x2, (int) (r.y + 32.0f), rest, 18 },
                juce::Justification::centredLeft);
    }

    // The hit row's height is added outside the g check so that measuring reserves the same 64 px
    // that drawing uses.
    r.y += 64.0f;

    if (stale)
        r.block (busy ? "Scoring the new lyrics" + kalo::ellipsis
                      : juce::String ("The lyrics changed since this score."),
                 plain (12.0f), kalo::ember, 6.0f, 0.0f);

    if (const auto hook = score["hookLine"].toString(); hook.isNotEmpty())
        r.block (juce::String::fromUTF8 ("\xe2\x80\x9c") + hook + juce::String::fromUTF8 ("\xe2\x80\x9d"),
                 juce::Font (14.0f, juce::Font::italic), dim (kalo::paper), 12.0f, 0.0f);

    for (const auto& metric : metrics)
    {
        // Computed outside the g check, although only drawing uses it.
        const auto value = metricValue (score[metric.field]);

        if (g != nullptr)
        {
            // The label sits left and the value right in the same 16 px row. The track lies 3 px
            // below the row, and each metric takes 31 px in all.
            const juce::Rectangle<int> row ((int) margin, (int) r.y, (int) cw, 16);
            r.line (metric.label, plain (12.0f), kalo::dust, row, juce::Justification::centredLeft);
            r.line (juce::String (value), plain (12.0f), kalo::paper, row, juce::Justification::centredRight);

            g->setColour (kalo::ash);
            g->fillRoundedRectangle (margin, r.y + 19.0f, cw, 4.0f, 2.0f);

            if (value > 0)
            {
                g->setColour (dim (kalo::flare));
                // Bar length is proportional to the value: 50 across a 272 px track fills 136 px.
                // At 0 the fill is skipped, so no sliver is drawn.
                g->fillRoundedRectangle (margin, r.y + 19.0f, (float) value * cw / 100.0f, 4.0f, 2.0f);
            }
        }

        r.y += 31.0f;
    }

    r.y += 6.0f;

    if (const auto strengths = score["strengths"]; hasItems (strengths))
    {
        r.block ("Working", bold (12.0f), kalo::dust, 6.0f, 0.0f);

        for (const auto& strength : *strengths.getArray())
        {
            if (g != nullptr)
            {
                g->setColour (kalo::flare);
                // The dot sits in the 14 px indent that the strength's text block leaves free.
                g->fillEllipse (margin, r.y + 5.0f, 5.0f, 5.0f);
            }

            r.block (strength.toString(), plain (12.5f), kalo::paper, 6.0f, 14.0f);
        }

        r.y += 8.0f;
    }

    if (const auto tips = score["tips"]; hasItems (tips))
    {
        r.block ("Make it stronger", bold (12.0f), kalo::dust, 8.0f, 0.0f);

        for (const auto& tip : *tips.getArray())
        {
            // top is kept so the tip's outline can be drawn once its text has been laid out and
            // its height is known.
            const auto top = r.y;
            r.y += 10.0f;

            const auto label = tip["label"].toString();
            auto body = tip["instruction"].toString();

            if (const auto section = tip["section"].toString(); section.isNotEmpty())
                body << " (" << section << ")";

            // The label is preferred and message is used when the label is empty. Both text blocks
            // are indented 22 px to leave room for the severity dot.
            r.block (label.isNotEmpty() ? label : tip["message"].toString(), bold (13.0f), kalo::paper, 3.0f, 22.0f);
            r.block (body, plain (12.0f), kalo::dust, 10.0f, 22.0f);

            if (g != nullptr)
            {
                const auto severity = tip["severity"].toString();
                // HIGH uses ember and MEDIUM uses amber. Any other value, including a missing one,
                // falls back to dust.
                g->setColour (severity == "HIGH" ? kalo::ember : severity == "MEDIUM" ? amber : kalo::dust);
                g->fillEllipse (23.0f, top + 15.0f, 6.0f, 6.0f);

                g->setColour (kalo::line);
                // The outline spans from top to the current y, which covers the 10 px top padding,
                // both text blocks and the gap after the body.
                g->drawRoundedRectangle (margin, top, cw, r.y - top, 10.0f, 1.0f);
            }

            r.y += 8.0f;
        }
    }

    return (int) (r.y + margin);
}

juce::String ScorePanel::hitText (const juce::var& score)
{
    // A hitPotential that is not a double, such as an int, text or void, is returned just as
    // var::toString writes it.
    const auto& hit = score["hitPotential"];

    if (! hit.isDouble())
        return hit.toString();

    const auto value = (double) hit;
    const auto magnitude = std::abs (value);

    // Non-finite, very large and very small values also fall back to toString, where a fixed count
    // of decimals would say nothing useful.
    if (! std::isfinite (value) || magnitude >= 1.0e15 || magnitude < 1.0e-5)
        return hit.toString();

    // A double holds 15 significant digits; printing more shows its binary rounding ("66.59999999999999").
    const auto decimals = juce::jlimit (0, 15, 14 - (int) std::floor (std::log10 (juce::jmax (1.0, magnitude))));
    auto text = juce::String (value, decimals);

    // Trailing zeros are trimmed first and then a bare point, so 70.0 reads "70" and 66.6 reads
    // "66.6". Integers without a point keep their zeros.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

void ScorePanel::fitInto (const juce::Viewport& viewport)
{
    // For example, a 400 px viewport with an 8 px scroll bar gives 388 px, with 160 px as the
    // floor.
    const auto width = juce::jmax (minimumWidth, viewport.getWidth() - viewport.getScrollBarThickness() - 4);
    // A measuring pass at the chosen width gives the content height. Taking at least the
    // viewport's height lets the card's background fill the view when the content is short.
    setSize (width, juce::jmax (viewport.getHeight(), render (nullptr, width)));
}

void ScorePanel::paint (juce::Graphics& g) { render (&g, getWidth()); }
