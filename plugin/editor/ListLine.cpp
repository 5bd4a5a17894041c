/*
 * Draws the shared look of a list line and keeps a focused line scrolled into view. paint draws a
 * bottom rule, then the text on one row if it fits, else two rows; keepFocusedLineInView moves the
 * enclosing viewport only as far as needed.
 */
#include "plugin/editor/ListLine.h"

#include "plugin/editor/Palette.h"
#include "plugin/text/TextMarks.h"

namespace kalo::listLine
{
    juce::String sendingText() { return "Sending" + kalo::ellipsis; }

    void paint (juce::Graphics& g, const juce::Component& line, juce::Rectangle<int> area, const juce::String& text,
                const juce::String& first, const juce::String& second)
    {
        g.setColour (kalo::line);
        g.fillRect (0, line.getHeight() - 1, line.getWidth(), 1);

        const juce::Font font (12.0f, juce::Font::plain);
        g.setFont (font);
        g.setColour (kalo::paper);

        if (font.getStringWidthFloat (text) <= (float) area.getWidth())
        {
            g.drawText (text, area, juce::Justification::centredLeft, true);
            return;
        }

        // A 28-pixel band split into two 14-pixel rows, centred in area: with a 40-pixel area it
        // starts 6 pixels down.
        auto lines = area.withSizeKeepingCentre (area.getWidth(), 28);
        g.drawText (first, lines.removeFromTop (14), juce::Justification::centredLeft, true);
        g.setColour (kalo::dust);
        g.drawText (second, lines, juce::Justification::centredLeft, true);
    }
} // namespace kalo::listLine

void keepFocusedLineInView (juce::Component& line)
{
    auto* viewport = line.findParentComponentOfClass<juce::Viewport>();

    if (viewport == nullptr || ! line.hasKeyboardFocus (true))
        return;

    // The line's place in what the viewport shows: the list may sit below others in it.
    const auto top = viewport->getViewedComponent()->getLocalPoint (&line, juce::Point<int>()).y;
    const auto bottom = top + line.getHeight();
    // For a view at 0 and 100 high, with the line at 150 to 180, y is 80, so the line's bottom
    // meets the view's bottom. jmin then shows a line that is above the view, or taller than it,
    // from its top.
    const auto y = juce::jmax (viewport->getViewPositionY(), bottom - viewport->getViewHeight());
    viewport->setViewPosition (0, juce::jmin (y, top));
}
