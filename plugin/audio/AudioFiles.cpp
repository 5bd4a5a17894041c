#include "plugin/audio/AudioFiles.h"

namespace kalo
{
    namespace
    {
        // The framework's MP3 reader counts every frame as 1152 samples, and the smallest frames take 24
        // bytes, so no MP3 it reads promises more than 48 frames for each byte of the file.
        constexpr juce::int64 maxMp3FramesPerByte = 48;

        // Besides its audio a WAV file holds at least the RIFF header and the headers of its "fmt " and
        // "data" chunks.
        constexpr juce::int64 minWavHeaderBytes = 44;

        constexpr unsigned int maxChannels = 16;
        constexpr double minSampleRate = 4000.0;
        constexpr double maxSampleRate = 768000.0;

        /** How much audio the bytes of the file can really hold, in frames. */
        juce::int64 framesTheBytesHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes,
                                        AudioFileType type)
        {
            if (type == AudioFileType::mp3)
                return fileBytes * maxMp3FramesPerByte;

            // Uncompressed: every frame takes its channels' samples in full, so the header's length (which in
            // an RF64 file is a 64-bit number of its own) must fit in the bytes actually there.
            const auto bytesPerFrame =
                (juce::int64) reader.numChannels * (((juce::int64) reader.bitsPerSample + 7) / 8);
            return bytesPerFrame > 0 ? juce::jmax ((juce::int64) 0, fileBytes - minWavHeaderBytes) / bytesPerFrame : 0;
        }
    } // namespace

    bool isPlausible (const juce::AudioFormatReader& reader, juce::int64 fileBytes, AudioFileType type)
    {
        return reader.numChannels >= 1 && reader.numChannels <= maxChannels && reader.sampleRate >= minSampleRate
               && reader.sampleRate <= maxSampleRate && reader.lengthInSamples > 0
               && reader.lengthInSamples <= framesTheBytesHold (reader, fileBytes, type);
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

        if (reader == nullptr || ! isPlausible (*reader, streamBytes, type))
            return nullptr;

        return reader;
    }
} // namespace kalo
