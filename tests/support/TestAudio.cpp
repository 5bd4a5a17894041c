/*
 * Builds and measures test audio: WAV files written at 24 bits and read back whole, plus synthetic
 * buffers (half silence then a sine, signed noise, 2 kHz click bursts) whose onsets can be found
 * again. Every generator gives the same buffer for the same arguments, so a test can rebuild what
 * it expects. onsets works on one channel's samples as a plain vector, with a quiet-run counter.
 */
#include "support/TestAudio.h"

namespace kalo::test
{
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 24, {}, 0));

        if (writer == nullptr)
            return false;

        // Released only once the writer exists: if createWriterFor fails, the unique_ptr still
        // owns the stream and deletes it on return.
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    juce::AudioBuffer<float> silenceThenTone (int channels, int frames, double sampleRate, double hz)
    {
        juce::AudioBuffer<float> samples (channels, frames);
        samples.clear();

        // i is the absolute frame, so the sine's phase is 0 at frame 0, not at frames / 2. With 8
        // frames, frames 4 to 7 carry sin (2π · hz · i / rate) and frames 0 to 3 stay cleared.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = frames / 2; i < frames; ++i)
                samples.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

        return samples;
    }

    juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed, float level)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> samples (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                samples.setSample (ch, i,
                                   level * (0.05f + 0.95f * random.nextFloat()) * (random.nextBool() ? 1.0f : -1.0f));

        return samples;
    }

    juce::AudioBuffer<float> clicks (int channels, int frames, int period, double sampleRate)
    {
        juce::AudioBuffer<float> samples (channels, frames);
        samples.clear();
        // The burst length in frames: 96 at 48 kHz.
        const auto burst = (int) (0.002 * sampleRate);

        for (int start = 0; start < frames; start += period)
            for (int i = 0; i < burst && start + i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    samples.setSample (
                        ch, start + i,
                        0.8f
                            * (float) std::sin (juce::MathConstants<double>::twoPi * 2000.0 * i / sampleRate
                                                + juce::MathConstants<double>::halfPi));

        return samples;
    }

    std::vector<juce::int64> onsets (const std::vector<float>& signal, float threshold, int quietFrames)
    {
        std::vector<juce::int64> found;
        // Starting the count at quietFrames lets a sound at index 0 count as an onset with no
        // quiet stretch before it.
        auto quiet = quietFrames;

        for (size_t i = 0; i < signal.size(); ++i)
        {
            if (std::abs (signal[i]) < threshold)
            {
                ++quiet;
                continue;
            }

            // A loud sample opens an onset only after quietFrames quiet ones in a row, and every
            // loud sample resets the count. With threshold 0.1 and quietFrames 3, the samples 0.5,
            // 0, 0.5, 0, 0, 0, 0.5 give onsets at 0 and 6.
            if (quiet >= quietFrames)
                found.push_back ((juce::int64) i);

            quiet = 0;
        }

        return found;
    }
} // namespace kalo::test
