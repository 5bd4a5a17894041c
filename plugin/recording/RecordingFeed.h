#pragma once

#include "plugin/recording/RecordingWriter.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kalo
{
    /** Hands a recording's blocks to its writer so that every sample lands in the file at the
        position it was sung.

        The writer's FIFO refuses a block when it lacks room (the disk fell behind), and the audio thread
        cannot always reach the writer. Such samples are owed: the next block that fits is preceded by
        as much silence, taken from a silent buffer made in advance, so that nothing after a gap moves
        earlier. Blocks with fewer channels than the writer get silence in the missing channels.

        write() and skip() run on the audio thread and never allocate; everything else runs while the
        audio thread cannot reach the writer.
    */
    class RecordingFeed final
    {
    public:
        /** The most channels a recording can have. */
        static constexpr int maxChannels = 8;

        /** The largest piece handed to the writer at once, and the length of the silent buffer. */
        static constexpr int chunkSamples = 4096;

        RecordingFeed();

        /** Starts a new recording with this many channels: nothing owed, nothing dropped. */
        void reset (int numWriterChannels) noexcept;

        /** Moves the recording's first sample later (positive: silence before it) or earlier (negative: that
            many samples of the first blocks are left out), so that a take lands to the sample where a whole
            number of milliseconds cannot place it. Called on the audio thread before the first block. */
        void shiftStart (int samples) noexcept;

        /** Writes the silence owed, then the block; whatever does not fit is owed from then on. */
        void write (RecordingWriter& writer, const float* const* channels, int numChannels, int numSamples) noexcept;

        /** Counts a block that could not be handed to the writer at all. */
        void skip (int numSamples) noexcept;

        /** Writes the silence still owed at the end of a recording, waiting for room in the FIFO for at
            most timeoutMs. Returns false when time ran out. */
        bool settle (RecordingWriter& writer, int timeoutMs);

        /** Samples that were recorded but reached the file as silence, or are still owed. */
        int64_t getSamplesDropped() const noexcept { return dropped.load(); }

        /** Samples still owed to the file. */
        int64_t getSamplesOwed() const noexcept { return owed.load(); }

    private:
        /** Writes owed silence while it fits; true when nothing is owed any more. */
        bool payOwedSilence (RecordingWriter& writer) noexcept;

        juce::HeapBlock<float> silence;
        std::array<const float*, maxChannels> silentChannels {};
        int writerChannels = 1;
        std::atomic<int64_t> owed { 0 };
        int toLeaveOut = 0; // audio thread
        std::atomic<int64_t> dropped { 0 };

        JUCE_DECLARE_NON_COPYABLE (RecordingFeed)
    };
} // namespace kalo
