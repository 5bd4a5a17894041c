#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>
#include <vector>

namespace kalo
{
    /** Measures the audio interface's round trip as the plug-in hears it: a quiet chirp played five times
        through the plug-in's own output, found again in its input.

        A DAW hands the plug-in its singer's voice one round trip late (the output's latency until the singer
        hears the music, the input's until the voice arrives), so the lag between a sample played and the same
        sample coming back is exactly what a captured take must be moved earlier by.

        The message thread starts a measurement (which makes every buffer it needs), then polls it; the host's
        audio thread runs process() once a block, which only copies samples and never blocks or allocates.
    */
    class DelayMeasurement final
    {
    public:
        static constexpr int passes = 5;
        static constexpr double chirpSeconds = 0.1;
        static constexpr double passSeconds = 0.5; // a chirp and the silence after it; the longest delay found
        static constexpr float chirpLevel = 0.1f;  // -20 dBFS
        static constexpr double agreementMs = 1.0; // the five must agree this well to be believed

        enum class Outcome
        {
            measured,    // the round trip in samples
            nothingBack, // no pass heard the chirp
            disagreement // heard, but not five times the same
        };

        struct Result
        {
            Outcome outcome = Outcome::nothingBack;
            int samples = 0;         // the round trip, when measured
            double sampleRate = 0.0; // the rate it was measured at
            std::vector<int> heard;  // each pass's lag, -1 where the chirp was not found
        };

        DelayMeasurement() = default;

        /** Message thread: begins a measurement at the host's current rate. A measurement under way starts over. */
        void start (double sampleRate);

        /** Message thread: stops a measurement under way; the next block plays the track again. */
        void cancel();

        bool isRunning() const noexcept { return phase.load() == running; }

        /** Message thread: the result once the audio thread has played and heard everything, else nothing. */
        std::optional<Result> takeResult();

        /** Audio thread, once a block: while measuring, hears the block's input and replaces every output
            channel with the chirp (the track's own sound muted, so that a loop cannot feed it back). Returns
            true when it did. */
        bool process (juce::AudioBuffer<float>&, int numInputChannels, int numOutputChannels) noexcept;

        //==============================================================================
        /** The chirp played at this rate. */
        static std::vector<float> chirp (double sampleRate);

        /** Where the chirp starts in what was heard, searching lags below maxLag; nothing when it is not there
            (silence, or noise with no chirp in it). The chirp may come back inverted or under an offset. */
        static std::optional<int> findChirp (const std::vector<float>& chirpSamples, const float* heard, int numHeard,
                                             int maxLag);

        /** The result of a measurement from everything heard: passes chirps, played passSamples apart. */
        static Result analyse (const std::vector<float>& chirpSamples, const std::vector<float>& heard, int passSamples,
                               double sampleRate);

    private:
        enum Phase : int
        {
            idle,
            running, // the audio thread plays and hears
            heard    // everything is heard; the message thread analyses it
        };

        std::atomic<int> phase { idle };

        // Held by the message thread while it makes or reads the buffers; the audio thread only tries it.
        juce::SpinLock lock;
        std::vector<float> chirpSamples, heardSamples;
        int passSamples = 0;
        double rate = 0.0;
        int position = 0; // audio thread, while running

        JUCE_DECLARE_NON_COPYABLE (DelayMeasurement)
    };
} // namespace kalo
