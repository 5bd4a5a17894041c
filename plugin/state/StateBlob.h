#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kalo
{
    /** Reads a juce::ValueTree from its binary form (juce::ValueTree::writeToStream), or returns an invalid
        tree when the bytes are not a well-formed tree.

        The framework's own reader trusts the counts and sizes it finds in the data, so a damaged or hostile
        blob can make it reserve gigabytes, loop for billions of rounds or recurse until the stack runs out.
        This reader builds the tree in a single pass and believes no count or size that the bytes actually
        there cannot back: every value has exactly the size its type needs, an array ends exactly where its
        size says, nesting is limited, and so is the number of properties of one tree, which costs the
        square of that number to build. Any fault refuses the whole blob. Bytes after the tree are ignored,
        as the framework does, since some hosts pad the state they hand back.
    */
    juce::ValueTree readValueTree (const void* data, size_t numBytes);
} // namespace kalo
