/*
 * Checks that a PoolRoster enrolled with a juce::ThreadPool stops every pool thread together while
 * the pool still exists, and that a pool destroyed right after the signal still goes away.
 * threadsOf learns which threads a pool owns by keeping one blocking job on each of them at once,
 * and allStopWithin then polls those threads against a single deadline.
 */
#include "service/PoolRoster.h"

#include <gtest/gtest.h>

namespace
{
    /** Runs one job per pool thread, all at the same time, and returns the threads they ran on. */
    juce::Array<juce::Thread*> threadsOf (juce::ThreadPool& pool)
    {
        juce::CriticalSection lock;
        juce::Array<juce::Thread*> threads;
        // Manual reset, so one signal releases every waiting job and the caller alike.
        juce::WaitableEvent allRunning (true);
        const auto numThreads = pool.getNumThreads();

        for (int i = 0; i < numThreads; ++i)
            pool.addJob (
                [&]
                {
                    {
                        const juce::ScopedLock sl (lock);
                        threads.addIfNotAlreadyThere (juce::Thread::getCurrentThread());

                        if (threads.size() == numThreads)
                            allRunning.signal();
                    }

                    // Holding each thread here until all have checked in keeps any thread from
                    // taking two jobs; the 10 s cap bounds a hang.
                    allRunning.wait (10000);
                });

        allRunning.wait (10000);

        // Jobs running or queued must reach zero so every thread is idle in the pool before the
        // roster is signalled.
        while (pool.getNumJobs() > 0)
            juce::Thread::sleep (1);

        return threads;
    }

    bool allStopWithin (const juce::Array<juce::Thread*>& threads, int milliseconds)
    {
        // One deadline for the whole list, so the total wait stays near milliseconds however many
        // threads there are.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        for (auto* thread : threads)
        {
            while (thread->isThreadRunning())
            {
                if (juce::Time::getMillisecondCounter() > giveUpAt)
                    return false;

                juce::Thread::sleep (1);
            }
        }

        return true;
    }
} // namespace

// Without the roster an idle pool thread sleeps on until the pool's destructor stops it, one thread at a time.
TEST (PoolRoster, StopsEveryThreadOfThePoolAtOnceWithoutThePool)
{
    juce::ThreadPool pool (4);
    kalo::PoolRoster roster;
    roster.enrol (pool);

    const auto threads = threadsOf (pool);
    ASSERT_EQ (threads.size(), 4);

    roster.signalAllToExit();
    roster.waitBrieflyForAllToExit();

    EXPECT_TRUE (allStopWithin (threads, 5000));
}

TEST (PoolRoster, APoolDestroyedAtOnceStillStops)
{
    for (int i = 0; i < 20; ++i)
    {
        juce::ThreadPool pool (4);
        // Declared after the pool, the roster is destroyed first on each pass, straight after the
        // signal.
        kalo::PoolRoster roster;
        roster.enrol (pool);
        roster.signalAllToExit();
    }
}
