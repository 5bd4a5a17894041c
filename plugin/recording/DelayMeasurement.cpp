/*
 * Measures how long audio takes to go out and come back through a loop. start builds a chirp and a
 * capture buffer; process, on the audio thread, replaces the outputs with the chirp at the start
 * of each pass while recording the sum of the inputs, and sets phase to heard once the buffer is
 * full. takeResult then runs analyse, which finds the chirp in each pass by FFT cross-correlation
 * and reports the median lag when every pass found it and the lags agree. A spin lock guards the
 * buffers; the audio thread only tries it and checks the atomic phase before and after.
 */
#include "plugin/recording/DelayMeasurement.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kalo
{
    namespace
    {
        constexpr double lowestHz = 300.0, highestHz = 8000.0;
        constexpr double fadeSeconds = 0.005;

        // How much of the heard signal must be the chirp, as a correlation from 0 to 1, to count as heard: a
        // loop under noise as loud as the chirp still reaches about 0.7, noise alone stays under 0.1.
        constexpr double heardCorrelation = 0.3;

        // Quieter than this (about -90 dBFS at the chirp's length) is silence, whatever it correlates with.
        constexpr double silentEnergyPerSample = 1.0e-9;

        using Complex = std::complex<double>;

        /** In-place radix-2 transform; the size is a power of two. inverse leaves the result unscaled. */
        void fft (std::vector<Complex>& data, bool inverse)
        {
            const auto n = data.size();

            // Bit-reversal reordering: j is i with its bits reversed, advanced by clearing its top
            // set bits and setting the first clear one. With n = 8, i = 1 gives j = 4; swapping
            // only when i < j swaps each pair once.
            for (size_t i = 1, j = 0; i < n; ++i)
            {
                auto bit = n >> 1;

                for (; (j & bit) != 0; bit >>= 1)
                    j ^= bit;

                j ^= bit;

                if (i < j)
                    std::swap (data[i], data[j]);
            }

            // Butterfly stages of doubling length; the twiddle w advances by e^(-2πi/length)
            // forward and e^(+2πi/length) inverse, and the inverse is not divided by n, which
            // findChirp makes up for.
            for (size_t length = 2; length <= n; length <<= 1)
            {
                const auto angle = (inverse ? 2.0 : -2.0) * juce::MathConstants<double>::pi / (double) length;
                const Complex step (std::cos (angle), std::sin (angle));

                for (size_t start = 0; start < n; start += length)
                {
                    Complex w (1.0, 0.0);

                    for (size_t k = 0; k < length / 2; ++k)
                    {
                        const auto a = data[start + k];
                        const auto b = data[start + k + length / 2] * w;
                        data[start + k] = a + b;
                        data[start + k + length / 2] = a - b;
                        w *= step;
                    }
                }
            }
        }

        // For example 3000 gives 4096; 0 and 1 give 1.
        size_t powerOfTwoAtLeast (size_t n)
        {
            size_t size = 1;

            while (size < n)
                size <<= 1;

            return size;
        }
    } // namespace

    std::vector<float> DelayMeasurement::chirp (double sampleRate)
    {
        const auto length = juce::jmax (16, juce::roundToInt (chirpSeconds * sampleRate));
        // Keeps the sweep below half the sample rate: at 8000 Hz the top is 3200 Hz, at 48000 Hz
        // it is 8000 Hz.
        const auto top = juce::jmin (highestHz, 0.4 * sampleRate);
        const auto fade = juce::jmax (1, juce::roundToInt (fadeSeconds * sampleRate));
        const auto seconds = (double) length / sampleRate;
        std::vector<float> samples ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            // A linear sweep: its correlation with itself is one narrow peak, so the lag is found to the sample.
            const auto t = (double) i / sampleRate;
            // The phase is the integral of a frequency rising linearly from lowestHz at t = 0 to
            // top at t = seconds.
            const auto phase =
                juce::MathConstants<double>::twoPi * (lowestHz * t + 0.5 * (top - lowestHz) * t * t / seconds);
            // A linear ramp over fade samples at both ends; at 48 kHz fade is 240 samples, so
            // sample 120 is at half level.
            const auto edge = juce::jmin (1.0, juce::jmin ((double) i, (double) (length - 1 - i)) / fade);
            samples[(size_t) i] = (float) (chirpLevel * edge * std::sin (phase));
        }

        return samples;
    }

    std::optional<int> DelayMeasurement::findChirp (const std::vector<float>& chirpSamples, const float* heard,
                                                    int numHeard, int maxLag)
    {
        const auto chirpLength = (int) chirpSamples.size();
        // Each lag needs a whole chirp's length of heard samples after it: 1000 heard, a
        // 400-sample chirp and maxLag 2000 give 601 lags.
        const auto lags = juce::jmin (maxLag, numHeard - chirpLength + 1);

        if (chirpLength == 0 || lags <= 0)
            return {};

        // An offset in the input is no part of what came back.
        const auto used = lags - 1 + chirpLength;
        double mean = 0.0;

        for (int i = 0; i < used; ++i)
            mean += heard[i];

        mean /= used;

        // Padding to at least used + chirpLength keeps the circular correlation from wrapping for
        // every lag that is searched, since lag + i stays below used.
        const auto size = powerOfTwoAtLeast ((size_t) (used + chirpLength));
        std::vector<Complex> in (size), reference (size);

        for (int i = 0; i < used; ++i)
            in[(size_t) i] = heard[i] - mean;

        for (int i = 0; i < chirpLength; ++i)
            reference[(size_t) i] = chirpSamples[(size_t) i];

        fft (in, false);
        fft (reference, false);

        // Multiplying by the conjugate makes index lag of the inverse transform the sum of
        // heard[lag + i] times chirp[i].
        for (size_t i = 0; i < size; ++i)
            in[i] *= std::conj (reference[i]);

        fft (in, true);

        // The strongest match, either way up: a loop may invert the signal.
        auto best = 0;
        auto bestValue = -1.0;

        for (int lag = 0; lag < lags; ++lag)
        {
            const auto value = std::abs (in[(size_t) lag].real());

            if (value > bestValue)
            {
                bestValue = value;
                best = lag;
            }
        }

        double chirpEnergy = 0.0, heardEnergy = 0.0;

        for (int i = 0; i < chirpLength; ++i)
        {
            const auto h = heard[best + i] - mean;
            chirpEnergy += (double) chirpSamples[(size_t) i] * chirpSamples[(size_t) i];
            heardEnergy += h * h;
        }

        if (heardEnergy < silentEnergyPerSample * chirpLength || chirpEnergy <= 0.0)
            return {};

        // Dividing by size undoes the unscaled inverse; dividing by the root of both energies
        // gives a value from 0 to 1 that does not depend on loudness, so a copy of the chirp at
        // half level still scores 1.
        const auto correlation = bestValue / (double) size / std::sqrt (chirpEnergy * heardEnergy);
        return correlation >= heardCorrelation ? std::optional<int> (best) : std::nullopt;
    }

    DelayMeasurement::Result DelayMeasurement::analyse (const std::vector<float>& chirpSamples,
                                                        const std::vector<float>& heard, int passLength,
                                                        double sampleRate)
    {
        Result result;
        result.sampleRate = sampleRate;

        for (int pass = 0; pass < passes; ++pass)
        {
            // Each pass is searched from its own start, with lags up to one pass; the chirp's tail
            // may be read from the following pass. A start past the end gives no samples, and so
            // no match.
            const auto from = (size_t) pass * (size_t) passLength;
            const auto available = from < heard.size() ? (int) (heard.size() - from) : 0;
            const auto found = findChirp (chirpSamples, heard.data() + from, available, passLength);
            // -1 marks a pass in which the chirp was not heard.
            result.heard.push_back (found.value_or (-1));
        }

        std::vector<int> found;
        std::copy_if (result.heard.begin(), result.heard.end(), std::back_inserter (found),
                      [] (int lag) { return lag >= 0; });

        if (found.empty())
        {
            result.outcome = Outcome::nothingBack;
            return result;
        }

        std::sort (found.begin(), found.end());

        // Every pass must have heard the chirp, and the earliest and latest lags may differ by at
        // most agreementMs, converted here to samples.
        if ((int) found.size() < passes || found.back() - found.front() > agreementMs * sampleRate / 1000.0)
        {
            result.outcome = Outcome::disagreement;
            return result;
        }

        result.outcome = Outcome::measured;
        // The median of the sorted lags: 480, 481 and 483 give 481; for an even count the upper
        // middle one is taken.
        result.samples = found[found.size() / 2];
        return result;
    }

    //==============================================================================
    void DelayMeasurement::start (double sampleRate)
    {
        // A rate of zero or less leaves any running measurement as it is.
        if (sampleRate <= 0.0)
            return;

        // The audio thread never waits for this lock; while it is held, it plays the track as usual.
        const juce::SpinLock::ScopedLockType sl (lock);
        rate = sampleRate;
        chirpSamples = chirp (sampleRate);
        passSamples = juce::roundToInt (passSeconds * sampleRate);

        // One pass more than is played: the last chirp's echo needs room to come back.
        heardSamples.assign ((size_t) ((passes + 1) * passSamples), 0.0f);
        position = 0;
        phase = running;
    }

    void DelayMeasurement::cancel()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        phase = idle;
    }

    std::optional<DelayMeasurement::Result> DelayMeasurement::takeResult()
    {
        // Checked before locking; setting idle under the lock makes a second call return nothing.
        if (phase.load() != heard)
            return {};

        const juce::SpinLock::ScopedLockType sl (lock);
        phase = idle;
        return analyse (chirpSamples, heardSamples, passSamples, rate);
    }

    bool DelayMeasurement::process (juce::AudioBuffer<float>& buffer, int numInputChannels,
                                    int numOutputChannels) noexcept
    {
        if (phase.load() != running)
            return false;

        const juce::SpinLock::ScopedTryLockType sl (lock);

        // start or cancel may have changed the phase before the lock was won; when the lock is
        // busy the block passes through untouched.
        if (! sl.isLocked() || phase.load() != running)
            return false;

        const auto numSamples = buffer.getNumSamples();
        const auto inputs = juce::jmin (numInputChannels, buffer.getNumChannels());
        const auto outputs = juce::jmin (numOutputChannels, buffer.getNumChannels());
        const auto total = (int) heardSamples.size();
        const auto chirpLength = (int) chirpSamples.size();
        // Capture stops at the buffer's end; later samples of this block stay silent on the
        // outputs.
        const auto n = juce::jmin (numSamples, total - position);

        // What came back, from every input channel at once: a loop may come back on either side.
        for (int i = 0; i < n; ++i)
        {
            auto sum = 0.0f;

            for (int ch = 0; ch < inputs; ++ch)
                sum += buffer.getReadPointer (ch)[i];

            heardSamples[(size_t) (position + i)] = sum;
        }

        for (int ch = 0; ch < outputs; ++ch)
            buffer.clear (ch, 0, numSamples);

        for (int i = 0; i < n; ++i)
        {
            const auto at = position + i;
            const auto inPass = at % passSamples;

            // The chirp sounds at the start of each of the first passes passes, on every output;
            // the extra last pass stays silent so the final echo can arrive.
            if (at / passSamples < passes && inPass < chirpLength)
                for (int ch = 0; ch < outputs; ++ch)
                    buffer.getWritePointer (ch)[i] = chirpSamples[(size_t) inPass];
        }

        position += n;

        // Once the buffer is full, process stops touching audio, and takeResult can analyse it.
        if (position >= total)
            phase = heard;

        return true;
    }
} // namespace kalo
