#pragma once

#include "plugin/fit/TakeFitter.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <vector>

namespace kalo
{
    /** The fitted copies an editor window renders, side by side on threads of their own at low priority, as
        many at once as the machine has cores, in the order they were asked for.

        At low priority, because the stretcher keeps a core busy for seconds per minute of audio and the DAW's
        own audio must never starve; on threads of their own, because the network's workers must stay free for
        downloads while a long take renders. A copy asked for while it is queued or rendering joins that render
        instead of starting a second one. Cancelling a render stops it within one of the fitter's blocks and
        leaves no file; the destructor cancels everything and joins the thread, and no callback arrives after.
        Everything but the thread's own work happens on the message thread.
    */
    class FitRenders final
    {
    public:
        /** At most `renders` at once; by default one per core. */
        explicit FitRenders (int renders = juce::SystemStats::getNumCpus());
        ~FitRenders();

        using Done = std::function<void (const TakeFitter::Result&)>;

        /** Renders target from original, or joins the render of target already asked for; done hears the
            outcome on the message thread (cancelled too), unless this goes first. */
        void render (const juce::File& original, const juce::File& target, FitSettings, Done done);

        /** How far the render of target is, 0 … 1 (0 while it waits its turn); below 0 when none is asked for. */
        double progressOf (const juce::File& target) const;

        /** Stops the render of target, queued or running, and removes its partial copy. */
        void cancel (const juce::File& target);

        /** True while a render is queued or running. */
        bool isBusy() const;

    private:
        struct Job
        {
            Job (const juce::File& original, const juce::File& target, FitSettings settings)
                : fitter (original, target, settings)
            {
            }

            TakeFitter fitter;
            std::vector<Done> waiters; // touched only on the message thread
        };

        class Worker;

        void work (Worker&);
        std::shared_ptr<Job> find (const juce::File& target) const;
        bool isRunning (const std::shared_ptr<Job>&) const;
        void post (const std::shared_ptr<Job>&, const TakeFitter::Result&);
        void finish (const std::shared_ptr<Job>&, const TakeFitter::Result&);

        mutable std::mutex lock;
        std::deque<std::shared_ptr<Job>> queue; // waiting their turn, the first asked for first
        std::vector<std::shared_ptr<Job>> running;
        const int maxRenders;
        std::vector<std::unique_ptr<Worker>> workers; // started as renders are asked for, up to maxRenders
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
        std::condition_variable wake;
        bool quitting = false;

        JUCE_DECLARE_NON_COPYABLE (FitRenders)
    };
} // namespace kalo
