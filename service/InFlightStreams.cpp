#include "service/InFlightStreams.h"

namespace kalo
{
    InFlightStreams::Registration::Registration (InFlightStreams& o, juce::WebInputStream& s)
        : owner (o)
        , stream (s)
    {
        const juce::ScopedLock sl (owner.lock);
        owner.streams.add (&stream);

        if (owner.cancelled.load())
            stream.cancel();
    }

    InFlightStreams::Registration::~Registration()
    {
        const juce::ScopedLock sl (owner.lock);
        owner.streams.removeFirstMatchingValue (&stream);
    }

    void InFlightStreams::cancelAll()
    {
        const juce::ScopedLock sl (lock);
        cancelled.store (true);
        cancelEvent.signal();

        for (auto* stream : streams)
            stream->cancel();
    }

    bool InFlightStreams::isCancelled() const { return cancelled.load(); }

    bool InFlightStreams::waitForCancel (int milliseconds) const
    {
        return cancelEvent.wait (milliseconds) || cancelled.load();
    }
} // namespace kalo
