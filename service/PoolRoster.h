#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kalo
{
    /** Waits a short while for a thread that was told to stop and woken to finish, checking far more often
        than Thread::stopThread, which sleeps 2 ms between checks although a woken thread ends within
        microseconds. Returns false if it is still running; stopThread then does the patient wait. */
    inline bool waitBrieflyForExit (const juce::Thread& thread)
    {
        constexpr double patienceMs = 5.0;
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + patienceMs;

        while (thread.isThreadRunning())
        {
            if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
                return false;

            juce::Thread::yield();
        }

        return true;
    }

    /** Learns which threads a juce::ThreadPool runs, so that all of them can be told to stop at once.

        The pool's destructor tells its idle threads to stop one at a time and waits for each in turn,
        polling every couple of milliseconds, which made closing a plug-in wait for every thread's wake-up
        in a row. The pool does not hand out its threads, so at start-up one short job per thread notes the
        thread it runs on; the jobs wait for one another, which puts each on a different thread.
    */
    class PoolRoster
    {
    public:
        /** Queues one roll-call job per thread of the pool. Call once, right after the pool is made and
            before any other job is added, and call signalAllToExit() before the pool is destroyed. */
        void enrol (juce::ThreadPool& pool)
        {
            state->expected = pool.getNumThreads();

            for (int i = 0; i < state->expected; ++i)
                pool.addJob ([s = state] { s->rollCall(); });
        }

        /** Asks every pool thread to stop after its current job and wakes it, without waiting for any.
            Queued jobs that have not started will not run; the pool's destructor then finds its threads
            stopped or stopping. */
        void signalAllToExit()
        {
            // Threads not yet started are waited for briefly: a start-up takes microseconds, while a
            // thread the roster missed costs a poll of its own when the pool stops it.
            state->allPresent.wait (maxStartUpWaitMs);

            const juce::ScopedLock sl (state->lock);
            state->exiting = true;

            for (auto* thread : state->threads)
            {
                thread->signalThreadShouldExit();
                thread->notify();
            }

            state->allPresent.signal();
        }

        /** After signalAllToExit(), waits briefly for every thread it reached to finish its current job and end. */
        void waitBrieflyForAllToExit()
        {
            const juce::ScopedLock sl (state->lock);

            for (auto* thread : state->threads)
                if (! waitBrieflyForExit (*thread))
                    return;
        }

    private:
        static constexpr int maxStartUpWaitMs = 200;

        struct State
        {
            juce::CriticalSection lock;
            juce::Array<juce::Thread*> threads;
            int expected = 0;
            bool exiting = false;
            juce::WaitableEvent allPresent { true };

            void rollCall()
            {
                auto* thread = juce::Thread::getCurrentThread();

                if (thread == nullptr)
                    return;

                {
                    const juce::ScopedLock sl (lock);

                    if (exiting)
                    {
                        thread->signalThreadShouldExit();
                        return;
                    }

                    threads.addIfNotAlreadyThere (thread);

                    if (threads.size() >= expected)
                        allPresent.signal();
                }

                // Holding this thread until every thread has a roll-call job keeps two jobs off one thread.
                allPresent.wait (maxStartUpWaitMs);
            }
        };

        // Shared with the queued jobs, which may outlive a roster whose owner forgot to stop the pool first.
        std::shared_ptr<State> state = std::make_shared<State>();
    };
} // namespace kalo
