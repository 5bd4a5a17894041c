#include "plugin/fit/FitRenders.h"

#include <algorithm>

namespace kalo
{
    /** One of the threads renders run on. */
    class FitRenders::Worker final : public juce::Thread
    {
    public:
        explicit Worker (FitRenders& o)
            : juce::Thread ("KALO fit")
            , owner (o)
        {
        }

        void run() override { owner.work (*this); }

    private:
        FitRenders& owner;
    };

    FitRenders::FitRenders (int renders)
        : maxRenders (juce::jmax (1, renders))
    {
    }

    FitRenders::~FitRenders()
    {
        alive->store (false);

        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.clear();
            quitting = true;

            for (auto& job : running)
                job->fitter.cancel();
        }

        wake.notify_all();

        // A cancelled fit ends within one block; the wait is only a bound should the disk hang.
        for (auto& worker : workers)
            worker->stopThread (10000);
    }

    bool FitRenders::isRunning (const std::shared_ptr<Job>& job) const
    {
        return std::find (running.begin(), running.end(), job) != running.end();
    }

    std::shared_ptr<FitRenders::Job> FitRenders::find (const juce::File& target) const
    {
        // A render cancelled but not yet ended is no one's any more: the same copy asked for again renders anew.
        for (auto& job : running)
            if (job->fitter.getTarget() == target && ! job->fitter.isCancelled())
                return job;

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

            // Threads start as renders are asked for, so a window that never fits runs none.
            if ((int) workers.size() < maxRenders && (int) (queue.size() + running.size()) > (int) workers.size())
            {
                workers.push_back (std::make_unique<Worker> (*this));
                workers.back()->startThread (juce::Thread::Priority::low);
            }
        }

        wake.notify_one();
    }

    double FitRenders::progressOf (const juce::File& target) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto job = find (target))
            return isRunning (job) ? job->fitter.getProgress() : 0.0;

        return -1.0;
    }

    void FitRenders::cancel (const juce::File& target)
    {
        std::shared_ptr<Job> dropped;

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (const auto job = find (target); job != nullptr && isRunning (job))
            {
                // Its thread hears it within a block and reports the render as cancelled.
                job->fitter.cancel();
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
        return ! running.empty() || ! queue.empty();
    }

    void FitRenders::work (Worker& worker)
    {
        while (! worker.threadShouldExit())
        {
            std::shared_ptr<Job> job;

            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return quitting || ! queue.empty(); });

                if (quitting)
                    return;

                job = queue.front();
                queue.pop_front();
                running.push_back (job);
            }

            const auto result = job->fitter.run();

            {
                const std::lock_guard<std::mutex> guard (lock);
                running.erase (std::find (running.begin(), running.end(), job));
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
