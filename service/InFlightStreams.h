#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kalo
{
    /** Keeps track of the network streams the client's jobs are using: it breaks off a stream whose
        deadline has passed, and every stream at once when the client is destroyed, instead of waiting for
        the network's own time-outs. One thread watches the deadlines of every client in the process. */
    class InFlightStreams
    {
    public:
        InFlightStreams();
        ~InFlightStreams();

        /** Registers a stream for the lifetime of this object; a stream registered after cancelAll()
            is cancelled straight away. */
        class Registration
        {
        public:
            /** With a time-out above 0 the stream is broken off that many milliseconds from now, unless
                the deadline is moved or dropped first. */
            Registration (InFlightStreams& owner, std::function<void()> cancelStream, int timeoutMs);
            ~Registration();

            /** Starts the time-out again from now (the exchange is making progress). */
            void restartDeadline();

            /** No deadline from now on (the network's own stall detection still applies). */
            void dropDeadline();

            /** True once the deadline passed and the stream was broken off for it. */
            bool hasTimedOut() const { return timedOut.load(); }

        private:
            friend class InFlightStreams;

            InFlightStreams& owner;
            std::function<void()> cancelStream; // breaks the stream off; safe from any thread
            const int timeoutMs;
            std::atomic<double> deadline { 0.0 }; // high-resolution milliseconds; 0 means none
            std::atomic<bool> timedOut { false };

            JUCE_DECLARE_NON_COPYABLE (Registration)
        };

        /** Cancels every registered stream and every one registered from now on; wakes waiting jobs. */
        void cancelAll();

        bool isCancelled() const;

        /** Waits up to the given time, returning early (with true) once cancelAll() was called. */
        bool waitForCancel (int milliseconds) const;

    private:
        class Watchdog;

        /** Breaks off streams whose deadline has passed; returns the nearest deadline still ahead (0: none). */
        double cancelOverdue();

        juce::CriticalSection lock;
        juce::Array<Registration*> registrations;
        std::atomic<bool> cancelled { false };
        juce::WaitableEvent cancelEvent { true };
        juce::SharedResourcePointer<Watchdog> watchdog;

        JUCE_DECLARE_NON_COPYABLE (InFlightStreams)
    };
} // namespace kalo
