#pragma once

#include "service/PoolRoster.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

namespace kalo
{
    /** The worker threads that every client in a process shares, held through juce::SharedResourcePointer.

        A host with a plug-in on each of many tracks would otherwise run a pool for each of them, nearly
        always idle. The threads start with the first job, not with the first client, so a host that only
        scans or opens the plug-in starts none. Each job carries the client it belongs to, so that a client
        going away can drop its own queued jobs without touching anyone else's.
    */
    class WorkerPool final
    {
    public:
        WorkerPool() = default;

        /** Only ever destroyed with the last client, whose jobs have ended (or outlived its wait). */
        ~WorkerPool();

        /** Runs the job on a worker thread; the pool starts here if it has not yet. */
        void add (const void* owner, std::function<void()> job);

        /** Drops the owner's jobs that have not started, without waiting for its running ones. A dropped job
            is destroyed here, on the calling thread, without running. */
        void dropQueued (const void* owner);

        /** At most this many jobs run at once, among all the clients of the process. */
        static constexpr int numThreads = 4;

    private:
        std::mutex startLock;
        PoolRoster roster;
        std::unique_ptr<juce::ThreadPool> pool; // made with the first job

        juce::ThreadPool* started();
    };
} // namespace kalo
