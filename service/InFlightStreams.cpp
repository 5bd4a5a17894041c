#include "service/InFlightStreams.h"

namespace kalo
{
    namespace
    {
        double now() { return juce::Time::getMillisecondCounterHiRes(); }
    } // namespace

    /** Sleeps until the nearest deadline of any client in the process and breaks off whatever is overdue.
        It starts with the first deadline, so a process whose clients never talk to the service never starts
        it, and it stops with the last client. */
    class InFlightStreams::Watchdog final : private juce::Thread
    {
    public:
        Watchdog()
            : juce::Thread ("KALO deadlines")
        {
        }

        ~Watchdog() override { stopThread (2000); }

        /** Call without holding the owner's lock: the watchdog takes it while holding its own. */
        void watch (InFlightStreams& owner)
        {
            {
                const juce::ScopedLock sl (lock);
                owners.addIfNotAlreadyThere (&owner);
            }

            startThread();
            notify();
        }

        /** Once this returns, the owner is never looked at again. */
        void forget (InFlightStreams& owner)
        {
            const juce::ScopedLock sl (lock);
            owners.removeFirstMatchingValue (&owner);
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                double nearest = 0.0;

                {
                    const juce::ScopedLock sl (lock);

                    for (auto* owner : owners)
                    {
                        const auto next = owner->cancelOverdue();

                        if (next > 0.0 && (nearest <= 0.0 || next < nearest))
                            nearest = next;
                    }
                }

                wait (nearest > 0.0 ? juce::jmax (1, (int) std::ceil (nearest - now())) : -1);
            }
        }

        juce::CriticalSection lock;
        juce::Array<InFlightStreams*> owners;
    };

    //==============================================================================
    InFlightStreams::Registration::Registration (InFlightStreams& o, std::function<void()> cancel, int timeout)
        : owner (o)
        , cancelStream (std::move (cancel))
        , timeoutMs (timeout)
    {
        if (timeoutMs > 0)
            deadline.store (now() + timeoutMs);

        {
            const juce::ScopedLock sl (owner.lock);
            owner.registrations.add (this);

            if (owner.cancelled.load())
            {
                cancelStream();
                return;
            }
        }

        if (timeoutMs > 0)
            owner.watchdog->watch (owner);
    }

    InFlightStreams::Registration::~Registration()
    {
        const juce::ScopedLock sl (owner.lock);
        owner.registrations.removeFirstMatchingValue (this);
    }

    void InFlightStreams::Registration::restartDeadline()
    {
        // Only ever later than before, so the watchdog, at worst, wakes early and sleeps again.
        if (timeoutMs > 0 && deadline.load() > 0.0)
            deadline.store (now() + timeoutMs);
    }

    void InFlightStreams::Registration::dropDeadline() { deadline.store (0.0); }

    //==============================================================================
    InFlightStreams::InFlightStreams() = default;

    InFlightStreams::~InFlightStreams() { watchdog->forget (*this); }

    double InFlightStreams::cancelOverdue()
    {
        const juce::ScopedLock sl (lock);
        const auto time = now();
        double nearest = 0.0;

        for (auto* r : registrations)
        {
            const auto d = r->deadline.load();

            if (d <= 0.0)
                continue;

            if (d <= time)
            {
                r->deadline.store (0.0);
                r->timedOut.store (true);
                r->cancelStream();
            }
            else if (nearest <= 0.0 || d < nearest)
            {
                nearest = d;
            }
        }

        return nearest;
    }

    void InFlightStreams::cancelAll()
    {
        const juce::ScopedLock sl (lock);
        cancelled.store (true);
        cancelEvent.signal();

        for (auto* r : registrations)
            r->cancelStream();
    }

    bool InFlightStreams::isCancelled() const { return cancelled.load(); }

    bool InFlightStreams::waitForCancel (int milliseconds) const
    {
        return cancelEvent.wait (milliseconds) || cancelled.load();
    }
} // namespace kalo
