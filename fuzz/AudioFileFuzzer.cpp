// libFuzzer target for the audio files fetched from the service, which the plug-in opens to draw their
// waveforms and to preview them.
//
// Input: one byte that says how the rest is read (even: as a WAV file, odd: as an MP3 file, as their names
// would say), then the bytes of the file.
//
// Checked on every input: opening and reading stay inside the bytes and allocate in proportion to them
// (AddressSanitizer and libFuzzer's memory limit catch any slip); a reader that is handed out promises only
// what such a file can hold, and reading all it promises, in blocks as the waveform and the preview do,
// gives finite samples.

#include "plugin/audio/AudioFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr int blockFrames = 4096;

    // A WAV file now promises no more than its bytes hold, but an MP3 may promise up to 48 frames a byte, and
    // past the real frames its reader gives silence: a few seconds of that show nothing new.
    constexpr juce::int64 maxFramesRead = 1 << 18;

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "audio file fuzzer: %s\n", what);
        std::abort();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto type = (data[0] & 1) == 0 ? kalo::AudioFileType::wav : kalo::AudioFileType::mp3;
    const auto fileBytes = (juce::int64) size - 1;
    auto reader =
        kalo::openAudioStream (std::make_unique<juce::MemoryInputStream> (data + 1, size - 1, false), fileBytes, type);

    if (reader == nullptr)
        return 0;

    if (! kalo::isPlausible (*reader, fileBytes, type))
        fail ("a reader was handed out for a file that can't hold what it promises");

    // Reckoned here from the bytes alone: a WAV file's frames, each of whole samples, fit in the file.
    const auto bytesPerSample = ((juce::int64) reader->bitsPerSample + 7) / 8;

    if (type == kalo::AudioFileType::wav
        && (bytesPerSample < 1
            || reader->lengthInSamples * (juce::int64) reader->numChannels * bytesPerSample > fileBytes))
        fail ("a WAV reader promises more audio than the file's bytes hold");

    const auto channels = (int) reader->numChannels;
    const auto frames = juce::jmin (reader->lengthInSamples, maxFramesRead);
    juce::AudioBuffer<float> block (channels, blockFrames);

    for (juce::int64 start = 0; start < frames; start += blockFrames)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, frames - start);
        block.clear();
        reader->read (&block, 0, count, start, true, true);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    fail ("a sample read is not a finite number");
    }

    return 0;
}
