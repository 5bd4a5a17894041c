#pragma once

#include <juce_events/juce_events.h>

namespace kalo::test
{
    /** Holds a recorder thread inside a time slice of its own until released, as a disk that stalls
        holds up the thread writing to it: nothing in the thread's FIFOs is written meanwhile. */
    class StalledDisk final : private juce::TimeSliceClient
    {
    public:
        explicit StalledDisk (juce::TimeSliceThread& t)
            : thread (t)
        {
            thread.addTimeSliceClient (this);
        }

        ~StalledDisk() override
        {
            release();
            thread.removeTimeSliceClient (this);
        }

        void release() { released.signal(); }

    private:
        int useTimeSlice() override
        {
            released.wait (20000);
            return 1000;
        }

        juce::TimeSliceThread& thread;
        juce::WaitableEvent released { true };
    };
} // namespace kalo::test
