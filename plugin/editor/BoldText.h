#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The window's bold text.

    The usual sans-serif faces draw the dot of a bold "i" less than a pixel above its stem at 12 to 16 px, so
    anti-aliasing fills the gap and "i" reads as "l". Bold text is therefore made with boldFont() and drawn with
    the functions below, which lift such marks until a whole pixel row lies under them. They lay text out
    exactly as Graphics does, and everything else is drawn by the framework, so layouts never change.
*/
namespace kalo
{
    /** The default typeface in bold at this height. */
    juce::Font boldFont (float height);

    /** Graphics::drawText with the current font, keeping a bold font's marks clear of the letters under them. */
    void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification,
                   bool useEllipsesIfTooBig = true);
    void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification,
                   bool useEllipsesIfTooBig = true);

    /** Graphics::drawFittedText with the current font, keeping a bold font's marks clear. */
    void drawFittedText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification,
                         int maximumNumberOfLines, float minimumHorizontalScale = 0.0f);

    /** TextLayout::draw for a layout made with this justification, keeping its bold runs' marks clear. */
    void drawLayout (juce::Graphics&, const juce::TextLayout&, juce::Justification, juce::Rectangle<float> area);
} // namespace kalo
