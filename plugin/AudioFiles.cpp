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
        // Only the two formats KALO sends, each read by its own name: no other parser ever sees these bytes.
        const auto isWav = file.hasFileExtension ("wav");

        if (! file.existsAsFile() || ! (isWav || file.hasFileExtension ("mp3")))
            return nullptr;

        return openAudioStream (file.createInputStream(), file.getSize(),
                                isWav ? AudioFileType::wav : AudioFileType::mp3);
    }

    std::unique_ptr<juce::AudioFormatReader> openAudioStream (std::unique_ptr<juce::InputStream> stream,
                                                              juce::int64 streamBytes, AudioFileType type)
    {
        if (stream == nullptr)
            return nullptr;

        std::unique_ptr<juce::AudioFormat> format;

        if (type == AudioFileType::wav)
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::MP3AudioFormat>();

        // The format deletes the stream itself when it can't read it.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

        if (reader == nullptr || ! isPlausible (*reader, streamBytes))
            return nullptr;

        return reader;
    }
} // namespace kalo
