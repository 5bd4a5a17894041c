#include "plugin/StateBlob.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::ValueTree richTree()
    {
        juce::ValueTree root ("KALO");
        root.setProperty ("song", juce::String::fromUTF8 (u8"S\u00f6ng \u6f22"), nullptr);
        root.setProperty ("n", 42, nullptr);
        root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
        root.setProperty ("d", -0.125, nullptr);
        root.setProperty ("flag", false, nullptr);

        juce::Array<juce::var> nested;
        nested.add (1, "two", juce::var (juce::Array<juce::var> { 3.0, true }));
        root.setProperty ("list", nested, nullptr);

        juce::MemoryBlock binary ("\x00\x01\x02", 3);
        root.setProperty ("bin", binary, nullptr);

        juce::ValueTree child ("CHILD");
        child.setProperty ("x", 1, nullptr);
        child.appendChild (juce::ValueTree ("GRANDCHILD"), nullptr);
        root.appendChild (child, nullptr);
        return root;
    }
} // namespace

TEST (StateBlob, ReadsWellFormedTreesLikeTheFramework)
{
    const auto tree = richTree();
    const auto blob = blobOf (tree);
    const auto read = kalo::readValueTree (blob.getData(), blob.getSize());

    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (tree));
}

TEST (StateBlob, RejectsEmptyTruncatedAndHostileData)
{
    EXPECT_FALSE (kalo::readValueTree (nullptr, 10).isValid());
    EXPECT_FALSE (kalo::readValueTree ("", 0).isValid());

    const auto blob = blobOf (richTree());

    // Every cut-off prefix is either refused or read without touching bytes beyond it.
    for (size_t size = 1; size < blob.getSize(); ++size)
    {
        juce::HeapBlock<char> copy (size);
        std::memcpy (copy.get(), blob.getData(), size);
        const auto read = kalo::readValueTree (copy.get(), size);
        EXPECT_FALSE (read.isEquivalentTo (richTree())) << size;
    }

    const std::pair<const char*, size_t> hostile[] = {
        { "KALO\0\x04\xff\xff\xff\x7f", 10 },            // two billion properties
        { "KALO\0\0\x04\xff\xff\xff\x7f", 11 },          // two billion children
        { "KALO\0\x01\x01p\0\x04\xff\xff\xff\x7f", 14 }, // a value claiming 2 GB
        { "KALO\0\x01\x01p\0\x01\x05\x08\0", 13 },       // binary value longer than the data
        { "KALO\0\x81\x05", 7 },                         // negative count
        { "KALO\0\x05\x01\x01\x01\x01\x01", 11 },        // a count of more than four bytes
        { "KALO", 4 },                                   // no terminator
    };

    for (const auto& [bytes, size] : hostile)
        EXPECT_FALSE (kalo::readValueTree (bytes, size).isValid()) << juce::String::toHexString (bytes, (int) size);
}

TEST (StateBlob, DeeplyNestedDataIsRefused)
{
    juce::ValueTree root ("KALO");
    auto current = root;

    for (int i = 0; i < 100; ++i)
    {
        juce::ValueTree child ("C");
        current.appendChild (child, nullptr);
        current = child;
    }

    const auto blob = blobOf (root);
    EXPECT_FALSE (kalo::readValueTree (blob.getData(), blob.getSize()).isValid());
}

TEST (StateBlob, RandomDamageNeverCrashes)
{
    const auto blob = blobOf (richTree());
    juce::Random random (7);

    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock damaged (blob);
        const int flips = 1 + random.nextInt (4);

        for (int i = 0; i < flips; ++i)
            damaged[(size_t) random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);

        // Whatever comes back must be usable.
        const auto read = kalo::readValueTree (damaged.getData(), damaged.getSize());
        (void) read.getNumProperties();
    }
}
