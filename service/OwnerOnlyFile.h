#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** Creates the folder (and its parents) and makes it accessible to its owner only.
        Returns false when the folder could not be created. */
    bool createOwnerOnlyDirectory (const juce::File& dir);

    /** Replaces the file's content with the UTF-8 text, without a byte-order mark or line break.

        The text goes into a temporary file in the same folder that is owner-only from its first byte,
        is flushed to disk (unless flushToDisk is false) and then renamed over the target, so the target is
        never readable by others nor half written. Returns false when any step failed; no temporary file is
        left behind.
    */
    bool replaceWithOwnerOnlyText (const juce::File& target, const juce::String& text, bool flushToDisk = true);
} // namespace kalo
