#pragma once

#include "plugin/fit/TakeFitter.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kalo
{
    /** The fitted copies an editor window renders, one at a time on a thread of their own.

        One at a time, because the stretcher keeps a core busy for seconds per minute of audio and the DAW's
        own audio must never starve; on a thread of its own, because the network's workers must stay free for
        downloads while a long take renders. A copy asked for while it is queued or rendering joins that render
        instead of starting a second one. Cancelling a render stops it within one of the fitter's blocks and
        leaves no file; the destructor cancels everything and joins the thread, and no callback arrives after.
        Everything but the thread's own work happens on the message thread.
    */
    class FitRenders final : private juce::Thread
    {
    public:
        FitRenders();
        ~FitRenders() override;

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

        void run() override;
        std::shared_ptr<Job> find (const juce::File& target) const;
        void post (const std::shared_ptr<Job>&, const TakeFitter::Result&);
        void finish (const std::shared_ptr<Job>&, const TakeFitter::Result&);

        mutable std::mutex lock;
        std::deque<std::shared_ptr<Job>> queue; // the job running stays at the front until it ends
        std::shared_ptr<Job> running;
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
        juce::WaitableEvent wake;

        JUCE_DECLARE_NON_COPYABLE (FitRenders)
    };
} // namespace kalo
