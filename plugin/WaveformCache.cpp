/*
 * Opens fetched audio files as thumbnails that share one cache, and draws a thumbnail as a single
 * lane of one-pixel bars, one per column, spanning every channel's range.
 */
#include "plugin/WaveformCache.h"

#include "plugin/AudioFiles.h"

WaveformCache::WaveformCache() = default;

std::unique_ptr<juce::AudioThumbnail> WaveformCache::load (const juce::File& file)
{
    auto reader = kalo::openAudioFile (file);

    if (reader == nullptr)
        return nullptr;

    // The same file, size and time give the same key, so a refetched file is read afresh.
    const auto key = file.hashCode64() ^ (file.getSize() * 1000003) ^ file.getLastModificationTime().toMilliseconds();

    auto thumbnail = std::make_unique<juce::AudioThumbnail> (samplesPerPoint, formats, cache);
    // The thumbnail takes ownership of the reader; the key lets the shared cache recognise data it
    // already holds.
    thumbnail->setReader (reader.release(), key);
    return thumbnail;
}

void WaveformCache::paint (juce::Graphics& g, const juce::AudioThumbnail& thumbnail, juce::Rectangle<float> area)
{
    const auto length = thumbnail.getTotalLength();
    const auto columns = (int) area.getWidth();

    if (length <= 0.0 || columns <= 0 || area.getHeight() <= 0.0f)
        return;

    const auto middle = area.getCentreY();
    const auto half = area.getHeight() / 2.0f;
    juce::RectangleList<float> bars;

    for (int x = 0; x < columns; ++x)
    {
        auto low = 0.0f, high = 0.0f;

        for (int ch = 0; ch < thumbnail.getNumChannels(); ++ch)
        {
            auto channelLow = 0.0f, channelHigh = 0.0f;
            // Column x spans length*x/columns to length*(x+1)/columns seconds: 10 s over 200
            // columns puts column 3 at 0.15 to 0.2 s.
            thumbnail.getApproximateMinMax (length * x / columns, length * (x + 1) / columns, ch, channelLow,
                                            channelHigh);
            low = juce::jmin (low, channelLow);
            high = juce::jmax (high, channelHigh);
        }

        const auto top = middle - juce::jlimit (0.0f, 1.0f, high) * half;
        const auto bottom = middle - juce::jlimit (-1.0f, 0.0f, low) * half;
        bars.addWithoutMerging (
            { area.getX() + (float) x, juce::jmin (top, middle - 0.5f), 1.0f, juce::jmax (1.0f, bottom - top) });
    }

    g.fillRectList (bars);
}
