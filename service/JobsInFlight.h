#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kalo
{
    /** Counts jobs of one kind from the moment they are handed to a pool until they have ended, so that
        their owner can wait for them before it goes. */
    class JobsInFlight final
    {
    public:
        /** Held by a job (captured by its closure) for as long as it exists: it counts as in flight until the
            last copy goes, whether the job ran or was dropped unstarted. */
        using Ticket = std::shared_ptr<void>;

        static Ticket start (const std::shared_ptr<JobsInFlight>& jobs)
        {
            {
                const std::lock_guard<std::mutex> guard (jobs->lock);
                ++jobs->count;
            }

            return Ticket (nullptr, [jobs] (void*) { jobs->end(); });
        }

        /** Waits up to timeoutMs for every job counted so far to end; true when none is left. */
        bool waitForAll (int timeoutMs)
        {
            std::unique_lock<std::mutex> guard (lock);
            return ended.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return count == 0; });
        }

    private:
        void end()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                --count;
            }

            ended.notify_all();
        }

        std::mutex lock;
        std::condition_variable ended;
        int count = 0;
    };
} // namespace kalo
