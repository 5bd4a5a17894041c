/*
 * Declares the plug-in window, an AudioProcessorEditor tied to one KaloProcessor that it holds by
 * reference.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

/** The plug-in window. */
class KaloEditor : public juce::AudioProcessorEditor
{
public:
    explicit KaloEditor (KaloProcessor&);
    ~KaloEditor() override;

    void paint (juce::Graphics&) override;

private:
    KaloProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloEditor)
};
