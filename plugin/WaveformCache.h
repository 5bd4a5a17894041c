#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The waveforms of fetched files, shared by every file row of every plug-in window.

    One thumbnail cache reads the files on its own background thread and keeps what it read, so a row
    rebuilt by a take or format switch draws its waveform again at once. Hold it through a
    juce::SharedResourcePointer.
*/
class WaveformCache final
{
public:
    WaveformCache();

    /** A thumbnail that reads the file in the background; null when the file can't be read. Listen to it
        (it is a ChangeBroadcaster) to repaint as it loads. */
    std::unique_ptr<juce::AudioThumbnail> load (const juce::File&);

    /** Draws a thumbnail as one lane: for each pixel column, the lowest and highest sample of every channel.
        Silence is a line one pixel high through the middle. */
    static void paint (juce::Graphics&, const juce::AudioThumbnail&, juce::Rectangle<float> area);

    /** Thumbnail samples per file sample: fine enough for a row of a wide window, small for long files. */
    static constexpr int samplesPerPoint = 256;

private:
    juce::AudioFormatManager formats; // unused: every thumbnail is given its reader
    juce::AudioThumbnailCache cache { 64 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCache)
};
