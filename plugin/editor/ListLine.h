#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the lines of the record panel's lists (kept takes, passes) have in common.
namespace kalo::listLine
{
    constexpr int buttonGap = 6;
    constexpr int buttonHeight = 24;

    /** A line's send button while its take is on its way. */
    juce::String sendingText();

    /** A line's rule, and its text on one line where it fits, else in two halves on two. */
    void paint (juce::Graphics&, const juce::Component& line, juce::Rectangle<int> area, const juce::String& text,
                const juce::String& first, const juce::String& second);
} // namespace kalo::listLine

/** Scrolls the viewport a line of a list sits in so that the line is in view while it holds the keyboard focus:
    the record panel may show only one line at a time. */
void keepFocusedLineInView (juce::Component& line);
