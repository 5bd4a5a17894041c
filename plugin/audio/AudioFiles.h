#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kalo
{
    /** Opens a fetched WAV or MP3 file for reading, or returns null. The file came from the network, so a
        reader whose header promises what no file of that size can hold (more audio than its bytes hold,
        which would fill memory when a waveform is made of it, or an odd rate or channel count) is refused
        as well. */
    std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File&);

    /** What openAudioFile reads a file's bytes as, chosen by its name (never by guessing from the bytes). */
    enum class AudioFileType
    {
        wav,
        mp3
    };

    /** The same for the bytes of such a file in a stream of streamBytes bytes; the reader takes the stream. */
    std::unique_ptr<juce::AudioFormatReader> openAudioStream (std::unique_ptr<juce::InputStream>,
                                                              juce::int64 streamBytes, AudioFileType);

    /** The same test on a reader already open, for a file of fileBytes bytes read as that type: a WAV
        file's frames, channels and sample size must fit in its bytes; an MP3 file may promise no more
        frames than its smallest possible frames would hold. */
    bool isPlausible (const juce::AudioFormatReader&, juce::int64 fileBytes, AudioFileType);
} // namespace kalo
