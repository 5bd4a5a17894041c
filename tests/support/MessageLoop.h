#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kalo::test
{
    /** Runs the message loop until the condition holds or the time-out passes; returns the condition.
        The time-out only guards against a hang: tests never depend on how fast things happen. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 20000);

    /** Runs the message loop for a while, letting any posted callbacks arrive. */
    void pump (int milliseconds);
} // namespace kalo::test
