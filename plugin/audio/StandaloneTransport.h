#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace kalo
{
    /** The play head of the standalone app, which has no DAW to say when the music plays.

        Play starts at 0 s and counts the samples the processor goes through; Stop holds the position
        where it stopped. It gives a time in seconds and in samples, and the tempo of the window's tempo
        field once it has one. The window calls play(), stop() and the tempo's setters on the message
        thread; the processor reads the position at the start of each block and advances it at the end,
        on the audio thread.
    */
    class StandaloneTransport final : public juce::AudioPlayHead
    {
    public:
        explicit StandaloneTransport (const juce::AudioProcessor& owner)
            : processor (owner)
        {
        }

        void play() noexcept
        {
            rewindRequested = true;
            playing = true;
        }

        void stop() noexcept { playing = false; }

        bool isPlaying() const noexcept { return playing.load(); }

        /** The tempo the musician typed; takes fitted to the project are fitted to it. */
        void setBpm (double newBpm) noexcept
        {
            chosenBpm = true;
            bpm = validBpm (newBpm);
        }

        /** The selected take's tempo, for as long as the musician has typed none. */
        void setDefaultBpm (double takeBpm) noexcept
        {
            if (! chosenBpm.load())
                bpm = validBpm (takeBpm);
        }

        /** 0 while there is none. */
        double getBpm() const noexcept { return bpm.load(); }

        /** The tempo the musician typed, kept with the app's state; 0 while the take's tempo stands in. */
        double getChosenBpm() const noexcept { return chosenBpm.load() ? bpm.load() : 0.0; }

        /** True for a tempo the field takes. */
        static bool isValidBpm (double value) noexcept { return validBpm (value) > 0.0; }

        static constexpr double slowestBpm = 20.0, fastestBpm = 400.0;

        /** Where the transport is, for the window. */
        double getSeconds() const noexcept { return toSeconds (samplePosition.load()); }

        juce::Optional<PositionInfo> getPosition() const override
        {
            // A rewind asked for by Play takes effect at the start of a block, never within one.
            if (rewindRequested.exchange (false))
                samplePosition = 0;

            const auto isPlaying = playing.load();
            blockIsPlaying = isPlaying;

            PositionInfo info;
            info.setIsPlaying (isPlaying);
            info.setTimeInSamples (samplePosition.load());
            info.setTimeInSeconds (toSeconds (samplePosition.load()));

            if (const auto tempo = bpm.load(); tempo > 0.0)
                info.setBpm (tempo);

            return info;
        }

        /** Moves on by a block, when that block was played. */
        void advance (int numSamples) noexcept
        {
            if (blockIsPlaying.load())
                samplePosition += numSamples;
        }

    private:
        static double validBpm (double value) noexcept
        {
            return value >= slowestBpm && value <= fastestBpm ? value : 0.0;
        }

        double toSeconds (int64_t samples) const noexcept
        {
            const auto rate = processor.getSampleRate();
            return rate > 0.0 ? (double) samples / rate : 0.0;
        }

        const juce::AudioProcessor& processor;
        std::atomic<bool> playing { false };
        std::atomic<double> bpm { 0.0 };
        std::atomic<bool> chosenBpm { false };
        mutable std::atomic<bool> rewindRequested { false };
        mutable std::atomic<bool> blockIsPlaying { false };
        mutable std::atomic<int64_t> samplePosition { 0 };
    };
} // namespace kalo
