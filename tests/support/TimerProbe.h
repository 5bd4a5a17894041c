#pragma once

#include "plugin/editor/HeaderPanel.h"
#include "plugin/editor/LyricsPane.h"
#include "plugin/editor/RecordPanel.h"

namespace kalo::test
{
    /** Whether a panel's own timer runs: tests check that none does while nothing on screen moves. */
    struct TimerProbe
    {
        static bool isTicking (const HeaderPanel& p) { return static_cast<const juce::Timer&> (p).isTimerRunning(); }
        static bool isTicking (const RecordPanel& p) { return static_cast<const juce::Timer&> (p).isTimerRunning(); }
        static bool isTicking (const LyricsPane& p) { return static_cast<const juce::Timer&> (p).isTimerRunning(); }
    };
} // namespace kalo::test
