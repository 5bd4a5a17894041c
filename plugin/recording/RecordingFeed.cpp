/*
 * Keeps a recording's samples at the positions they were sung when the writer's FIFO refuses them.
 * Refused samples are counted as owed and dropped, and owed silence is written before the next
 * block, in chunks from a zeroed buffer allocated once. A negative start shift is spent by leaving
 * out the first samples of the first blocks, while a positive one is owed as silence. settle pays
 * what is still owed, sleeping while the FIFO is full.
 */
#include "plugin/recording/RecordingFeed.h"

namespace kalo
{
    RecordingFeed::RecordingFeed()
        : silence (chunkSamples, true)
    {
        // Every channel points at the same zeroed buffer, so silence of any width needs no
        // allocation.
        silentChannels.fill (silence.get());
    }

    void RecordingFeed::reset (int numWriterChannels) noexcept
    {
        writerChannels = juce::jlimit (1, maxChannels, numWriterChannels);
        owed = 0;
        dropped = 0;
        toLeaveOut = 0;
    }

    // A negative shift replaces any earlier leave-out count instead of adding to it. For example,
    // -3 drops the first three samples.
    void RecordingFeed::shiftStart (int samples) noexcept
    {
        // The silence in front is owed like a gap, but nothing of the take was lost to it.
        if (samples > 0)
            owed += samples;
        else
            toLeaveOut = -samples;
    }

    bool RecordingFeed::payOwedSilence (RecordingWriter& writer) noexcept
    {
        while (owed.load() > 0)
        {
            const auto n = (int) juce::jmin<int64_t> (owed.load(), chunkSamples);

            if (! writer.write (silentChannels.data(), n))
                return false;

            owed -= n;
        }

        return true;
    }

    void RecordingFeed::write (RecordingWriter& writer, const float* const* channels, int numChannels,
                               int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        // After this, toLeaveOut is 0 whenever samples remain, so the recursive call goes straight
        // to the normal path.
        if (toLeaveOut > 0)
        {
            const auto leftOut = juce::jmin (toLeaveOut, numSamples);
            toLeaveOut -= leftOut;
            numSamples -= leftOut;

            std::array<const float*, maxChannels> rest {};

            for (int ch = 0; ch < juce::jmin (numChannels, maxChannels); ++ch)
                rest[(size_t) ch] = channels[ch] + leftOut;

            if (numSamples > 0)
                write (writer, rest.data(), juce::jmin (numChannels, maxChannels), numSamples);

            return;
        }

        int done = 0;

        // Nothing of this block may go in before the gap in front of it is filled.
        if (payOwedSilence (writer))
        {
            std::array<const float*, maxChannels> pointers {};

            while (done < numSamples)
            {
                const auto n = juce::jmin (chunkSamples, numSamples - done);

                // Writer channels the block lacks get silence, and block channels beyond
                // writerChannels are ignored.
                for (int ch = 0; ch < writerChannels; ++ch)
                    pointers[(size_t) ch] = ch < numChannels ? channels[ch] + done : silence.get();

                if (! writer.write (pointers.data(), n))
                    break;

                done += n;
            }
        }

        // Whatever was not written becomes owed. For example, if the owed silence still does not
        // fit, done stays 0 and a 512-sample block adds 512 to both counters.
        skip (numSamples - done);
    }

    void RecordingFeed::skip (int numSamples) noexcept
    {
        // A pending leave-out is used up first, because those samples were never meant to reach
        // the file.
        const auto leftOut = juce::jlimit (0, juce::jmax (0, numSamples), toLeaveOut);
        toLeaveOut -= leftOut;
        numSamples -= leftOut;

        if (numSamples <= 0)
            return;

        owed += numSamples;
        dropped += numSamples;
    }

    bool RecordingFeed::settle (RecordingWriter& writer, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! payOwedSilence (writer))
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;

            // The recorder thread is writing the FIFO out; room comes back within milliseconds.
            juce::Thread::sleep (2);
        }

        return true;
    }
} // namespace kalo
