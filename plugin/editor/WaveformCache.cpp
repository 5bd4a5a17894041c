/*
 * Builds and draws the waveforms of audio files. load opens a file's reader on the single-thread
 * pool `opener`, derives a cache key, then hops to the message thread, where makeThumbnail sizes
 * the thumbnail with samplesPerPointFor and hands it the reader. The key and the shared `cache`
 * let a thumbnail built again for the same file reuse points already read. paint turns any
 * thumbnail into one bar per pixel column.
 */
#include "plugin/editor/WaveformCache.h"

#include "plugin/audio/AudioFiles.h"

#include <limits>

WaveformCache::WaveformCache() = default;

// Interrupts pending open jobs and waits up to ten seconds for a running one, so none outlives the
// members it uses.
WaveformCache::~WaveformCache() { opener.removeAllJobs (true, 10000); }

int WaveformCache::samplesPerPointFor (juce::int64 frames, int channels)
{
    // Points that fit in maxBytes at a low and a high byte per channel; stereo gives 1048576 / 4 =
    // 262144.
    const auto maxPoints = juce::jmax ((juce::int64) 1, maxBytes / (2 * (juce::int64) juce::jmax (1, channels)));
    // Ceiling division; a two-hour 48 kHz file (345600000 frames) needs 1319, and negative frames
    // count as none.
    const auto needed = (juce::jmax ((juce::int64) 0, frames) + maxPoints - 1) / maxPoints;
    // Files needing fewer than samplesPerPoint, such as ten minutes at 44.1 kHz (101), still get
    // 256; the upper bound keeps the cast within int.
    return (int) juce::jlimit ((juce::int64) samplesPerPoint, (juce::int64) std::numeric_limits<int>::max(), needed);
}

void WaveformCache::load (const juce::File& file, Loaded onLoaded)
{
    opener.addJob (
        [weakThis = juce::WeakReference<WaveformCache> (this), file, onLoaded = std::move (onLoaded)]
        {
            // Opening reads the file's header, and an MP3's first frames: work for this thread, not the
            // message thread, whatever the file holds.
            auto reader = std::make_shared<std::unique_ptr<juce::AudioFormatReader>> (kalo::openAudioFile (file));

            // The same file, size and time give the same key, so a refetched file is read afresh.
            const auto key =
                file.hashCode64() ^ (file.getSize() * 1000003) ^ file.getLastModificationTime().toMilliseconds();

            // The reader sits in a shared_ptr because the posted callback must be copyable and a
            // unique_ptr is not.
            juce::MessageManager::callAsync (
                [weakThis, reader, key, onLoaded]
                {
                    // A cache destroyed before this runs makes get() null, and onLoaded is then
                    // never called.
                    if (auto* self = weakThis.get())
                        onLoaded (*reader != nullptr ? self->makeThumbnail (std::move (*reader), key) : nullptr);
                });
        });
}

std::unique_ptr<juce::AudioThumbnail> WaveformCache::makeThumbnail (std::unique_ptr<juce::AudioFormatReader> reader,
                                                                    juce::int64 key)
{
    // The thumbnail allocates all its points at once, here on the message thread: at most maxBytes.
    auto thumbnail = std::make_unique<juce::AudioThumbnail> (
        samplesPerPointFor (reader->lengthInSamples, (int) reader->numChannels), formats, cache);
    // The thumbnail takes ownership of the released reader.
    thumbnail->setReader (reader.release(), key);
    return thumbnail;
}

void WaveformCache::paint (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, juce::Rectangle<float> area)
{
    const auto length = thumbnail.getTotalLength();
    const auto columns = (int) area.getWidth();

    // Nothing is drawn for an empty thumbnail or an area narrower or shorter than one pixel.
    if (length <= 0.0 || columns <= 0 || area.getHeight() <= 0.0f)
        return;

    const auto middle = area.getCentreY();
    const auto half = area.getHeight() / 2.0f;
    juce::RectangleList<float> bars;

    for (int x = 0; x < columns; ++x)
    {
        // Both extremes start at zero, so every bar reaches the middle line.
        auto low = 0.0f, high = 0.0f;

        for (int ch = 0; ch < thumbnail.getNumChannels(); ++ch)
        {
            auto channelLow = 0.0f, channelHigh = 0.0f;
            // Each column covers an equal share of the length in seconds: 60 s over 600 columns is
            // 0.1 s each.
            thumbnail.getApproximateMinMax (length * x / columns, length * (x + 1) / columns, ch, channelLow,
                                            channelHigh);
            low = juce::jmin (low, channelLow);
            high = juce::jmax (high, channelHigh);
        }

        const auto top = middle - juce::jlimit (0.0f, 1.0f, high) * half;
        const auto bottom = middle - juce::jlimit (-1.0f, 0.0f, low) * half;
        // With high 0.5, low -0.25 and a 100-pixel area, top is 25 px and bottom 12.5 px past the
        // middle; silence gives a bar from middle - 0.5, one pixel high.
        bars.addWithoutMerging (
            { area.getX() + (float) x, juce::jmin (top, middle - 0.5f), 1.0f, juce::jmax (1.0f, bottom - top) });
    }

    g.fillRectList (bars);
}
