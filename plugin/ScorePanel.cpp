#include "plugin/ScorePanel.h"

int ScorePanel::render (juce::Graphics*, int)
{
    // No score has been drawn yet: the panel stays empty.
    return 0;
}

void ScorePanel::paint (juce::Graphics& g) { render (&g, getWidth()); }
