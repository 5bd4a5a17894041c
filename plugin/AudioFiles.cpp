#include "plugin/AudioFiles.h"

namespace kalo
{
    namespace
    {
        // The smallest MP3 frames hold 576 samples in 24 bytes; nothing real packs more frames into a byte.
        constexpr juce::int64 maxFramesPerByte = 64;
        constexpr unsigned int maxChannels = 16;
        constexpr double minSampleRate = 4000.0;
        constexpr double maxSampleRate = 768000.0;
    } // namespace

    bool isPlausible (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
    {
        return reader.numChannels >= 1 && reader.numChannels <= maxChannels && reader.sampleRate >= minSampleRate
               && reader.sampleRate <= maxSampleRate && reader.lengthInSamples > 0
               && reader.lengthInSamples <= fileBytes * maxFramesPerByte;
    }

    std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return nullptr;

        // Only the two formats KALO sends: no other parser ever sees these bytes.
        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::MP3AudioFormat(), false);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || ! isPlausible (*reader, file.getSize()))
            return nullptr;

        return reader;
    }
} // namespace kalo
