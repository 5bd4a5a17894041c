#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows a lyrics score in the lyrics pane; it has no interaction of its own. */
class ScorePanel : public juce::Component
{
public:
    ScorePanel() = default;

    /** Draws into g when it is not null, and returns the height the content needs at that width.
        With nothing to show the content has no height. */
    int render (juce::Graphics* g, int width);

    void paint (juce::Graphics&) override;

    juce::var score;
    bool stale = false;
    bool busy = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScorePanel)
};
