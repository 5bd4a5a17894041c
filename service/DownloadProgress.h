#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kalo
{
    /** Passes a download's progress on a few times a second instead of once per read, so that a fast
        download does not flood the message thread. The first step and the step that completes an announced
        length always go through, so a listener sees where it starts and that it reached the end. */
    class ProgressThrottle
    {
    public:
        using Listener = std::function<void (juce::int64 received, juce::int64 total)>;

        static constexpr double intervalMs = 200.0;

        explicit ProgressThrottle (Listener listenerToUse)
            : listener (std::move (listenerToUse))
        {
        }

        /** total is the announced length, or -1 when the answer gives none. */
        void update (juce::int64 received, juce::int64 total)
        {
            if (! listener)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto complete = total >= 0 && received >= total;

            if (! complete && lastReport >= 0.0 && now - lastReport < intervalMs)
                return;

            lastReport = now;
            listener (received, total);
        }

    private:
        Listener listener;
        double lastReport = -1.0;
    };
} // namespace kalo
