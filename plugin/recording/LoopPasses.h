#pragma once

#include "plugin/recording/TakeFile.h"
#include "plugin/recording/TakePlacement.h"

#include <memory>
#include <optional>
#include <vector>

namespace kalo
{
    /** Where a pass of a take begins: the DAW looped (or jumped) there while the take was recorded. */
    struct PassStart
    {
        juce::int64 sample = 0; // in the take as recorded, from its first block
        double seconds = 0.0;   // where the DAW was when the pass began
    };

    /** One pass of a take, cut out as a take of its own and placed by its own start. */
    struct Pass
    {
        std::unique_ptr<TakeFile> file;
        TakePlacement placement;
        juce::int64 frames = 0;
    };

    /** Cuts a take recorded over a DAW loop into its passes, each a WAV file of its own in the folder, named
        after the stem. The take's file holds the recording from its first pass's placement on (shifted by
        firstPlacement.shift); every later pass is placed at its own start less placementBase (the take start
        and the recording delay), to the sample. Passes shorter than minSeconds are left out.

        Returns nothing when a pass could not be read or written: the take then stays as it was. */
    std::optional<std::vector<Pass>> cutPasses (const juce::File& take, const std::vector<PassStart>& starts,
                                                const TakePlacement& firstPlacement, double placementBase,
                                                double minSeconds, const juce::File& folder, const juce::String& stem);
} // namespace kalo
