#include "plugin/PluginEditor.h"

KaloEditor::KaloEditor (KaloProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setResizeLimits (720, 560, 1600, 1200);
    setSize (920, 620);
}

KaloEditor::~KaloEditor() = default;

void KaloEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101014));
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawText ("KALO", getLocalBounds(), juce::Justification::centred);
}
