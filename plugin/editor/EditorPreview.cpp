#include "plugin/editor/PluginEditor.h"

juce::File KaloEditor::fetchedMix() const
{
    for (auto* row : fileRows)
        if (row->isMix() && row->isOnDisk())
            return row->local;

    // A mix fetched earlier in the other format plays just as well.
    for (auto* row : fileRows)
        if (row->isMix())
            if (const auto other = processor.api.targetFor (row->song, row->take, row->file, ! processor.wav);
                other.existsAsFile())
                return other;

    return {};
}

bool KaloEditor::playBackingTrack (double transportSeconds)
{
    const auto mix = fetchedMix();

    if (mix == juce::File())
        return false;

    // The take starts takeStart seconds into the timeline, so that is where the mix's first sample plays.
    processor.previewPlayer.startBacking (mix, transportSeconds - processor.takeStart);
    return true;
}
