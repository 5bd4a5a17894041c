#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kalo::bench
{
    /** Writes something like music as a 24-bit WAV, below full scale so that no fit clips: a chord that moves
        every two seconds, a click on every beat of the tempo and a little noise. Written block by block. */
    inline bool writeMusicLikeTake (const juce::File& file, double seconds, int channels, double rate, double tempo)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        stream.release();
        constexpr int block = 4800;
        juce::AudioBuffer<float> samples (channels, block);
        juce::Random random (42);
        const double roots[] = { 220.0, 174.6, 261.6, 196.0 };
        const auto total = (juce::int64) (seconds * rate);
        const auto beat = (juce::int64) (rate * 60.0 / tempo);

        for (juce::int64 start = 0; start < total; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto n = start + i;
                const auto t = (double) n / rate;
                const auto root = roots[(n / (juce::int64) (2 * rate)) % 4];
                const auto sinceBeat = (double) (n % beat) / rate;
                auto x = 0.0;

                for (const auto ratio : { 1.0, 1.25, 1.5, 2.0 })
                    x += 0.08 * std::sin (juce::MathConstants<double>::twoPi * root * ratio * t);

                x += 0.3 * std::exp (-sinceBeat / 0.004)
                     * std::sin (juce::MathConstants<double>::twoPi * 2000.0 * sinceBeat);

                for (int ch = 0; ch < channels; ++ch)
                    samples.setSample (ch, i,
                                       (float) (x + 0.02 * (random.nextFloat() - 0.5f)) * (ch == 0 ? 1.0f : 0.9f));
            }

            if (! writer->writeFromAudioSampleBuffer (samples, 0, block))
                return false;
        }

        return true;
    }
} // namespace kalo::bench
