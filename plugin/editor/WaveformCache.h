#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

/** The waveforms of fetched files, shared by every file row of every plug-in window.

    A file is opened on a thread of the cache's own, never on the message thread; one thumbnail cache then
    reads the files on its background thread and keeps what it read, so a row rebuilt by a take or format
    switch draws its waveform again at once. Hold it through a juce::SharedResourcePointer.
*/
class WaveformCache final
{
public:
    WaveformCache();
    ~WaveformCache();

    using Loaded = std::function<void (std::unique_ptr<juce::AudioThumbnail>)>;

    /** Opens the file in the background and hands its thumbnail to onLoaded on the message thread, or null
        when the file can't be read; the thumbnail then reads the file in the background (it is a
        ChangeBroadcaster: listen to it to repaint as it loads). Nothing is handed over once the cache is
        gone. Call on the message thread. */
    void load (const juce::File&, Loaded onLoaded);

    /** Draws a thumbnail as one lane: for each pixel column, the lowest and highest sample of every channel.
        Silence is a line one pixel high through the middle. */
    static void paint (juce::Graphics&, const juce::AudioThumbnail&, juce::Rectangle<float> area);

    /** Thumbnail samples per file sample for files short enough: fine enough for a row of a wide window. */
    static constexpr int samplesPerPoint = 256;

    /** What the points of one waveform may take, whatever the file: longer files get coarser points. Each
        point is a low and a high byte per channel, and the thumbnail cache keeps up to 64 waveforms. */
    static constexpr juce::int64 maxBytes = 1 << 20;

    /** The samples per point for a file of that many frames and channels: samplesPerPoint, or more when the
        waveform would take more than maxBytes. */
    static int samplesPerPointFor (juce::int64 frames, int channels);

private:
    std::unique_ptr<juce::AudioThumbnail> makeThumbnail (std::unique_ptr<juce::AudioFormatReader>, juce::int64 key);

    juce::AudioFormatManager formats; // unused: every thumbnail is given its reader
    juce::AudioThumbnailCache cache { 64 };
    juce::ThreadPool opener { 1 };

    // Declared last, so that a file opened while the cache goes finds it gone.
    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformCache)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCache)
};
