// libFuzzer target for the saved state that a host hands back to the plug-in.
//
// Input: the bytes of a state blob, exactly as setStateInformation receives them.
//
// Checked on every input: the reader stays inside the bytes, allocates in proportion to them and nests only so
// deep (AddressSanitizer and libFuzzer's memory limit catch any slip). Whatever the reader accepts, the
// framework's own reader makes the same tree of: written back, both give the same bytes. Only accepted bytes go
// to the framework's reader, which on anything else may reserve gigabytes.

#include "plugin/lyrics/PendingLyrics.h"
#include "plugin/state/StateBlob.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto tree = kalo::readValueTree (data, size);

    if (! tree.isValid())
        return 0;

    const auto reference = juce::ValueTree::readFromData (data, size);

    if (bytesOf (tree) != bytesOf (reference))
    {
        std::fprintf (stderr, "state fuzzer: the tree read differs from the framework's\nours:   %s\ntheirs: %s\n",
                      bytesOf (tree).toBase64Encoding().toRawUTF8(),
                      bytesOf (reference).toBase64Encoding().toRawUTF8());
        std::abort();
    }

    // What the processor takes from an accepted tree.
    (void) tree["song"].toString();
    (void) tree["track"].toString();
    (void) (double) tree.getProperty ("takeStart", 0.0);
    (void) (bool) tree.getProperty ("wav", true);

    // However many texts the tree lists, only a bounded number comes back.
    PendingLyrics pending;
    pending.restoreFrom (tree.getChildWithName (PendingLyrics::stateType));

    if (pending.size() > PendingLyrics::maxRestored)
    {
        std::fprintf (stderr, "state fuzzer: %d pending lyrics texts restored\n", pending.size());
        std::abort();
    }

    return 0;
}
