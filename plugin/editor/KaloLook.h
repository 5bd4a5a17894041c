#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/BoldText.h"
#include "plugin/songs/SongRecord.h"

/** The plug-in's one dark look. The editor installs it on itself, so every child component uses it. */
class KaloLook : public juce::LookAndFeel_V4
{
public:
    KaloLook();

    /** Rounded fills: the accent for primary and toggled buttons, a dark outlined fill for the rest.
        The colour the framework passes in is not used. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Bold (boldFont), half the button's height but at most 14. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    /** The framework's button text and label, drawn so that bold text keeps its marks clear (BoldText.h). */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    /** The framework's size in boxes of the usual height; a box a line of small text high (the record panel's
        choice) gets text of that line's size. */
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloLook)
};

namespace kalo
{
    /** Marks a button as an accent button: filled with the accent colour, dark text. */
    void primary (juce::TextButton&);

    /** True when primary() was applied to the button. */
    bool isPrimary (const juce::Button&);

    /** Draws a song's title in the title row of a pane. */
    void paintSongTitle (juce::Graphics&, const SongRecord& song, juce::Rectangle<int> area);
} // namespace kalo
