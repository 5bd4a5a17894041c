#include "plugin/fit/FitRenders.h"

namespace kalo
{
    FitRenders::FitRenders()
        : juce::Thread ("KALO fit")
    {
    }

    FitRenders::~FitRenders()
    {
        alive->store (false);

        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.clear();

            if (running != nullptr)
                running->fitter.cancel();
        }

        signalThreadShouldExit();
        wake.signal();

        // A cancelled fit ends within one block; the wait is only a bound should the disk hang.
        stopThread (10000);
    }

    std::shared_ptr<FitRenders::Job> FitRenders::find (const juce::File& target) const
    {
        // A render cancelled but not yet ended is no one's any more: the same copy asked for again renders anew.
        if (running != nullptr && running->fitter.getTarget() == target && ! running->fitter.isCancelled())
            return running;

        for (auto& job : queue)
            if (job->fitter.getTarget() == target)
                return job;

        return nullptr;
    }

    void FitRenders::render (const juce::File& original, const juce::File& target, FitSettings settings, Done done)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (auto job = find (target))
            {
                job->waiters.push_back (std::move (done));
                return;
            }

            auto job = std::make_shared<Job> (original, target, settings);
            job->waiters.push_back (std::move (done));
            queue.push_back (std::move (job));
        }

        // The thread starts with the first fit, so a window that never fits runs none.
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::low);

        wake.signal();
    }

    double FitRenders::progressOf (const juce::File& target) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto job = find (target))
            return job == running ? job->fitter.getProgress() : 0.0;

        return -1.0;
    }

    void FitRenders::cancel (const juce::File& target)
    {
        std::shared_ptr<Job> dropped;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (running != nullptr && running == find (target))
            {
                // The thread hears it within a block and reports the render as cancelled.
                running->fitter.cancel();
                return;
            }

            for (auto it = queue.begin(); it != queue.end(); ++it)
            {
                if ((*it)->fitter.getTarget() == target)
                {
                    dropped = *it;
                    queue.erase (it);
                    break;
                }
            }
        }

        // Heard later, as a running render's end is: never from within the caller's own call.
        if (dropped != nullptr)
            post (dropped, { TakeFitter::Outcome::cancelled, {} });
    }

    bool FitRenders::isBusy() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return running != nullptr || ! queue.empty();
    }

    void FitRenders::run()
    {
        while (! threadShouldExit())
        {
            std::shared_ptr<Job> job;

            {
                const std::lock_guard<std::mutex> guard (lock);

                if (! queue.empty())
                {
                    job = queue.front();
                    queue.pop_front();
                    running = job;
                }
            }

            if (job == nullptr)
            {
                wake.wait (-1);
                continue;
            }

            const auto result = job->fitter.run();

            {
                const std::lock_guard<std::mutex> guard (lock);
                running.reset();
            }

            post (job, result);
        }
    }

    void FitRenders::post (const std::shared_ptr<Job>& job, const TakeFitter::Result& result)
    {
        juce::MessageManager::callAsync (
            [this, aliveFlag = alive, job, result]
            {
                if (aliveFlag->load())
                    finish (job, result);
            });
    }

    void FitRenders::finish (const std::shared_ptr<Job>& job, const TakeFitter::Result& result)
    {
        // A waiter may ask for more renders or cancel others: it runs on a list of its own.
        const auto waiters = std::move (job->waiters);
        job->waiters.clear();

        for (auto& done : waiters)
            if (done)
                done (result);
    }
} // namespace kalo
