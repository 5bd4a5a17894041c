/*
 * Drives the message thread for tests: runUntil pumps the dispatch loop in 5 ms slices until the
 * condition holds or the deadline passes, and pump runs it once.
 */
#include "support/MessageLoop.h"

namespace kalo::test
{
    bool runUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace kalo::test
