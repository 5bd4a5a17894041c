#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kalo
{
    /** Tries something again after a pause that doubles with every failure, from the first pause up to the
        longest; a success starts it from the first pause again.

        The attempt runs on the message thread and only starts work that answers later (a request on the
        client's pool), so neither the waiting nor the trying ever holds up the window.
    */
    class BackOffRetry final : private juce::Timer
    {
    public:
        BackOffRetry (std::function<void()> attemptToMake, int firstPauseMs, int longestPauseMs)
            : attempt (std::move (attemptToMake))
            , firstMs (firstPauseMs)
            , longestMs (longestPauseMs)
            , nextMs (firstPauseMs)
        {
        }

        ~BackOffRetry() override { stopTimer(); }

        /** The last attempt (or the first try) failed: the next one comes after the next pause. A failure
            while a pause is already under way does not make it longer. */
        void failed()
        {
            if (isTimerRunning())
                return;

            startTimer (nextMs);
            nextMs = juce::jmin (longestMs, nextMs * 2);
        }

        /** It worked, or there is nothing to try any more: no attempt is waiting, and the pauses start over. */
        void stop()
        {
            stopTimer();
            nextMs = firstMs;
        }

        /** Makes the attempt now instead of after the pause; the pause it would have waited stays used up. */
        void tryNow()
        {
            stopTimer();
            attempt();
        }

        bool isWaiting() const { return isTimerRunning(); }

        /** The pause before the attempt after the next failure. */
        int nextPauseMs() const noexcept { return nextMs; }

    private:
        void timerCallback() override
        {
            stopTimer();
            attempt();
        }

        std::function<void()> attempt;
        const int firstMs, longestMs;
        int nextMs;

        JUCE_DECLARE_NON_COPYABLE (BackOffRetry)
    };
} // namespace kalo
