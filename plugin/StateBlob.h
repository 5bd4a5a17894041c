#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kalo
{
    /** Reads a juce::ValueTree from its binary form, or returns an invalid tree when the bytes are not
        a well-formed tree.

        The framework's reader trusts the counts it finds in the data, so a damaged or hostile blob can
        make it reserve gigabytes or loop for billions of rounds. The bytes are walked first, checking
        every count and size against what is actually there, and only then handed to the framework.
    */
    juce::ValueTree readValueTree (const void* data, size_t numBytes);
} // namespace kalo
