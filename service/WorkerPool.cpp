/*
 * Shares one juce::ThreadPool, made on first use under a mutex, and tags each job with an opaque
 * owner pointer so that one owner's queued jobs can be removed. add wraps the function in an
 * OwnedJob, and started makes the pool and enrols it with the roster the first time. dropQueued
 * picks that owner's jobs through a JobsOf selector. The destructor has the roster signal every
 * thread before the pool is destroyed.
 */
#include "service/WorkerPool.h"

namespace kalo
{
    namespace
    {
        class OwnedJob final : public juce::ThreadPoolJob
        {
        public:
            // The owner pointer is only ever compared, never dereferenced.
            OwnedJob (const void* o, std::function<void()> j)
                : juce::ThreadPoolJob ("KALO")
                , owner (o)
                , job (std::move (j))
            {
            }

            JobStatus runJob() override
            {
                job();
                // Each job runs once. addJob is passed true, so the pool deletes it after it
                // finishes.
                return jobHasFinished;
            }

            const void* const owner;

        private:
            std::function<void()> job;
        };

        class JobsOf final : public juce::ThreadPool::JobSelector
        {
        public:
            explicit JobsOf (const void* o)
                : owner (o)
            {
            }

            bool isJobSuitable (juce::ThreadPoolJob* job) override
            {
                // The dynamic_cast makes jobs of any other kind never match.
                auto* owned = dynamic_cast<OwnedJob*> (job);
                return owned != nullptr && owned->owner == owner;
            }

        private:
            const void* owner;
        };
    } // namespace

    WorkerPool::~WorkerPool()
    {
        // No job was ever added, so no pool and no threads exist.
        if (pool == nullptr)
            return;

        // Every thread is told at once and the pool then finds them stopped, instead of stopping one after another.
        roster.signalAllToExit();
        roster.waitBrieflyForAllToExit();
        pool.reset();
    }

    juce::ThreadPool* WorkerPool::started()
    {
        // The lock keeps two clients adding at the same moment from making two pools.
        const std::lock_guard<std::mutex> guard (startLock);

        if (pool == nullptr)
        {
            pool = std::make_unique<juce::ThreadPool> (numThreads); // threads named "Pool"
            roster.enrol (*pool);
        }

        return pool.get();
    }

    void WorkerPool::add (const void* owner, std::function<void()> job)
    {
        started()->addJob (new OwnedJob (owner, std::move (job)), true);
    }

    void WorkerPool::dropQueued (const void* owner)
    {
        juce::ThreadPool* running = nullptr;

        {
            const std::lock_guard<std::mutex> guard (startLock);
            // Only the pointer is read under the lock. In this file, pool is reset only by the
            // destructor.
            running = pool.get();
        }

        if (running == nullptr)
            return;

        // A time-out of 0 removes what has not started and waits for nothing that has.
        JobsOf selector (owner);
        running->removeAllJobs (false, 0, &selector);
    }
} // namespace kalo
