#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** Keeps track of the network streams the client's jobs are using, so that the client can break
        off every one of them at once when it is destroyed, instead of waiting for their time-outs. */
    class InFlightStreams
    {
    public:
        /** Registers a stream for the lifetime of this object; a stream registered after cancelAll()
            is cancelled straight away. */
        class Registration
        {
        public:
            Registration (InFlightStreams& owner, juce::WebInputStream& stream);
            ~Registration();

        private:
            InFlightStreams& owner;
            juce::WebInputStream& stream;

            JUCE_DECLARE_NON_COPYABLE (Registration)
        };

        /** Cancels every registered stream and every one registered from now on; wakes waiting jobs. */
        void cancelAll();

        bool isCancelled() const;

        /** Waits up to the given time, returning early (with true) once cancelAll() was called. */
        bool waitForCancel (int milliseconds) const;

    private:
        juce::CriticalSection lock;
        juce::Array<juce::WebInputStream*> streams;
        std::atomic<bool> cancelled { false };
        juce::WaitableEvent cancelEvent { true };
    };
} // namespace kalo
