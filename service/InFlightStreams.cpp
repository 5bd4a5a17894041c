#include "service/InFlightStreams.h"

namespace kalo
{
    namespace
    {
        double now() { return juce::Time::getMillisecondCounterHiRes(); }
    } // namespace

    /** Sleeps until the nearest deadline and breaks off whatever is overdue. It starts with the first
        deadline, so a client that never talks to the service never starts it. */
    class InFlightStreams::Watchdog final : private juce::Thread
    {
    public:
        explicit Watchdog (InFlightStreams& o)
            : juce::Thread ("KALO deadlines")
            , owner (o)
        {
            startThread();
        }

        ~Watchdog() override { stopThread (2000); }

        void wake() { notify(); }

        void signalStop()
        {
            signalThreadShouldExit();
            notify();
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                const auto next = owner.cancelOverdue();
                wait (next > 0.0 ? juce::jmax (1, (int) std::ceil (next - now())) : -1);
            }
        }

        InFlightStreams& owner;
    };

    //==============================================================================
    InFlightStreams::Registration::Registration (InFlightStreams& o, std::function<void()> cancel, int timeout)
        : owner (o)
        , cancelStream (std::move (cancel))
        , timeoutMs (timeout)
    {
        if (timeoutMs > 0)
            deadline.store (now() + timeoutMs);

        const juce::ScopedLock sl (owner.lock);
        owner.registrations.add (this);

        if (owner.cancelled.load())
        {
            cancelStream();
            return;
        }

        if (timeoutMs > 0)
        {
            if (owner.watchdog == nullptr)
                owner.watchdog = std::make_unique<Watchdog> (owner);
            else
                owner.watchdog->wake();
        }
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

    InFlightStreams::~InFlightStreams()
    {
        {
            const juce::ScopedLock sl (lock);

            if (watchdog != nullptr)
                watchdog->signalStop();
        }

        watchdog.reset();
    }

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

        // Asked to stop now, waited for only when this object goes, so it stops alongside the pool.
        if (watchdog != nullptr)
            watchdog->signalStop();
    }

    bool InFlightStreams::isCancelled() const { return cancelled.load(); }

    bool InFlightStreams::waitForCancel (int milliseconds) const
    {
        return cancelEvent.wait (milliseconds) || cancelled.load();
    }
} // namespace kalo
