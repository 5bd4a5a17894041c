#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** Where a take lands on its song's take: the service places takes by whole milliseconds, so the take's
        file starts earlier or later by what is left of the millisecond, and lands within a sample of where
        it was sung. */
    struct TakePlacement
    {
        int offsetMs = 0;
        int shift = 0; // samples of silence in front of the audio (positive), or samples of it left out (negative)

        /** The placement of a take whose first sample belongs at this many seconds into the take. Real-time safe. */
        static TakePlacement at (double seconds, double sampleRate) noexcept
        {
            TakePlacement placement;

            // Whole milliseconds that fit an int, however far apart the two positions are.
            placement.offsetMs = juce::roundToInt (juce::jlimit (-2.0e9, 2.0e9, seconds * 1000.0));
            const auto rest = juce::jlimit (-0.0005, 0.0005, seconds - placement.offsetMs / 1000.0);
            placement.shift = juce::roundToInt (rest * sampleRate);
            return placement;
        }
    };
} // namespace kalo
