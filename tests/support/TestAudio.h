#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kalo::test
{
    /** Writes samples as a 24-bit WAV file, the way KALO sends takes; false when it can't. */
    bool writeWav (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate);

    /** Reads a whole WAV file as the plug-in's reader gives it; empty when it can't be read. */
    juce::AudioBuffer<float> readWav (const juce::File&);

    /** Silence for the first half, then a full-scale sine of the given frequency, on every channel. */
    juce::AudioBuffer<float> silenceThenTone (int channels, int frames, double sampleRate, double hz);

    /** Different noise on every channel, never zero, the same for the same seed. */
    juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed, float level = 0.5f);

    /** Short clicks (a 2 ms burst of a 2 kHz tone at 0.8) every `period` frames from frame 0, silence between. */
    juce::AudioBuffer<float> clicks (int channels, int frames, int period, double sampleRate);

    /** Where clicks begin in a signal: the first frame of each rise above threshold after at least quietFrames
        below it. */
    std::vector<juce::int64> onsets (const std::vector<float>& signal, float threshold, int quietFrames);
} // namespace kalo::test
