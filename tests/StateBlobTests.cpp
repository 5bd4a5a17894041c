/*
 * Checks kalo::readValueTree, which rebuilds a juce::ValueTree from a raw pointer and a byte
 * count, against the framework's own writer. Well-formed trees must read back equivalent, or give
 * identical bytes when written again: fixed trees, random trees, and text at every UTF-8 length
 * boundary. Truncated, randomly damaged, hostile, too deep, wrongly sized or 1025-property data
 * must come back invalid without reading past the buffer or crashing. Some blobs come from
 * juce::ValueTree::writeToStream. Others are built byte by byte, so a test can declare sizes and
 * counts the framework would never write.
 */
#include "plugin/state/StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    // Serialises with the framework itself, so every expectation is measured against the exact
    // bytes JUCE writes.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // One tree that holds each kind of var the tests care about: non-ASCII text, an int, an int64
    // too large for 32 bits, a double, a bool, a nested array, binary data and a child with its
    // own child. Tests use it both as a round-trip reference and as the source of truncated
    // prefixes.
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

        // The block starts with a zero byte, so its length comes from the size argument rather
        // than from a terminator.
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
    // isEquivalentTo compares properties and children recursively, so the whole structure must
    // match, not just the root.
    EXPECT_TRUE (read.isEquivalentTo (tree));
}

TEST (StateBlob, RejectsEmptyTruncatedAndHostileData)
{
    // A null pointer with a nonzero size must be refused without being read.
    EXPECT_FALSE (kalo::readValueTree (nullptr, 10).isValid());
    EXPECT_FALSE (kalo::readValueTree ("", 0).isValid());

    const auto blob = blobOf (richTree());

    // Every cut-off prefix is either refused or read without touching bytes beyond it.
    for (size_t size = 1; size < blob.getSize(); ++size)
    {
        // Each prefix is copied into an allocation of exactly its size, so any read beyond the
        // prefix goes outside that allocation, where a memory checker can see it.
        juce::HeapBlock<char> copy (size);
        std::memcpy (copy.get(), blob.getData(), size);
        const auto read = kalo::readValueTree (copy.get(), size);
        // A prefix may still read as some smaller valid tree; only reading it as the whole tree
        // would be wrong.
        EXPECT_FALSE (read.isEquivalentTo (richTree())) << size;
    }

    // Sizes are given explicitly because these literals hold zero bytes that would end a strlen;
    // the literal's implicit terminator is not counted.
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

    // Root plus 100 nested children is 101 levels, which the framework writes without complaint
    // but the reader must refuse.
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
    // A fixed seed makes every run damage the same bytes, so a failure can be reproduced.
    juce::Random random (7);

    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock damaged (blob);
        // One to four bytes are overwritten, each at a random index; a byte may receive the value
        // it already had.
        const int flips = 1 + random.nextInt (4);

        for (int i = 0; i < flips; ++i)
            damaged[(size_t) random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);

        // Whatever comes back must be usable.
        const auto read = kalo::readValueTree (damaged.getData(), damaged.getSize());
        (void) read.getNumProperties();
    }
}

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // The var's own binary form includes its type marker, so equal bytes mean equal type and equal
    // bits.
    juce::MemoryBlock bytesOf (const juce::var& value)
    {
        juce::MemoryOutputStream out;
        value.writeToStream (out);
        return out.getMemoryBlock();
    }

    /** "KALO" with one property "p" holding the given value bytes (its size, type and payload), no children. */
    Bytes treeWithValue (const Bytes& value)
    {
        Bytes bytes { 'K', 'A', 'L', 'O', 0, 0x01, 0x01, 'p', 0 };
        // The value bytes are appended exactly as given, so a test controls the declared size
        // separately from the payload that follows it.
        bytes.insert (bytes.end(), value.begin(), value.end());
        bytes.push_back (0);
        return bytes;
    }

    /** A compressed int as OutputStream::writeCompressedInt writes it. */
    Bytes compressedInt (int value)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt (value);
        const auto* data = static_cast<const juce::uint8*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }

    /** A property whose declared size is larger than its type's, hiding the given bytes from any reader that
        skips values by their declared size instead of reading them as the framework does. */
    Bytes treeHidingBehindABool (const Bytes& hidden)
    {
        Bytes bytes { 'K', 'A', 'L', 'O', 0, 0x01, 0x01, 'a', 0 };
        // The size covers the bool's type byte plus everything hidden after it. For the 16 hidden
        // bytes of hugeArray this is 17, which encodes in two bytes, so the blob is 9 + 2 + 1 + 16
        // + 1 = 29 bytes, as asserted below.
        const auto size = compressedInt (1 + (int) hidden.size());
        bytes.insert (bytes.end(), size.begin(), size.end());
        bytes.push_back (2); // true
        bytes.insert (bytes.end(), hidden.begin(), hidden.end());
        bytes.push_back (0); // no children, as the skipping reader sees it
        return bytes;
    }
} // namespace

TEST (StateBlob, ContentHiddenBehindAWrongSizeIsRefused)
{
    // Read as the framework does, these say: one child, holding an array of two billion items.
    const auto hugeArray =
        treeHidingBehindABool ({ 0x01, 0x01, 'c', 0, 0x01, 0x01, 'd', 0, 0x01, 0x06, 7, 0x04, 0xff, 0xff, 0xff, 0x7f });
    ASSERT_EQ (hugeArray.size(), 29u);

    // ... and 200,000 children nested in one another, each five bytes.
    Bytes nested { 0x01, 0x01 };

    // Two hundred thousand five-byte links make a million bytes of nesting. The reader must refuse
    // it, by limiting depth, without recursing that deep.
    for (int i = 0; i < 200000; ++i)
        nested.insert (nested.end(), { 'c', 0, 0, 0x01, 0x01 });

    nested.insert (nested.end(), { 'c', 0, 0, 0 });
    const auto deepNesting = treeHidingBehindABool (nested);

    for (const auto* bytes : { &hugeArray, &deepNesting })
        EXPECT_FALSE (kalo::readValueTree (bytes->data(), bytes->size()).isValid()) << bytes->size() << " bytes";
}

TEST (StateBlob, ATreeMayHold1024PropertiesButNoMore)
{
    // Building a tree of n properties takes time in proportion to n squared.
    for (const auto& [count, accepted] : { std::pair { 1024, true }, std::pair { 1025, false } })
    {
        juce::ValueTree tree ("KALO");

        for (int i = 0; i < count; ++i)
            tree.setProperty ("p" + juce::String (i), i, nullptr);

        const auto blob = blobOf (tree);
        // Only the property count differs between the two trees, so the limit is exactly 1024.
        EXPECT_EQ (kalo::readValueTree (blob.getData(), blob.getSize()).isValid(), accepted) << count;
    }
}

TEST (StateBlob, EachValueHasExactlyTheSizeOfItsType)
{
    struct Case
    {
        const char* what;
        Bytes value;
        bool accepted;
        juce::var expected;
    };

    const juce::uint8 minusAnEighth[] = { 0, 0, 0, 0, 0, 0, 0xc0, 0xbf };
    // The declared size of 9 is one type byte plus the eight bytes of the double.
    Bytes doubleValue { 0x01, 0x09, 4 };
    doubleValue.insert (doubleValue.end(), std::begin (minusAnEighth), std::end (minusAnEighth));

    // Known types must have exactly their own size, with nothing short or left over. A type the
    // reader does not know is accepted and reads as void, so its declared size decides how far to
    // skip.
    const Case cases[] = {
        { "void", { 0x00 }, true, juce::var() },
        { "int", { 0x01, 0x05, 1, 0x78, 0x56, 0x34, 0x12 }, true, 0x12345678 },
        { "negative int", { 0x01, 0x05, 1, 0xff, 0xff, 0xff, 0xff }, true, -1 },
        { "int one byte short", { 0x01, 0x04, 1, 0x78, 0x56, 0x34 }, false, {} },
        { "int one byte long", { 0x01, 0x06, 1, 0x78, 0x56, 0x34, 0x12, 0x00 }, false, {} },
        { "int64", { 0x01, 0x09, 6, 0, 0, 0, 0, 0, 1, 0, 0 }, true, (juce::int64) 1 << 40 },
        { "int64 one byte short", { 0x01, 0x08, 6, 0, 0, 0, 0, 0, 1, 0 }, false, {} },
        { "double", doubleValue, true, -0.125 },
        { "double one byte long", { 0x01, 0x0a, 4, 0, 0, 0, 0, 0, 0, 0xc0, 0xbf, 0 }, false, {} },
        { "true", { 0x01, 0x01, 2 }, true, true },
        { "false", { 0x01, 0x01, 3 }, true, false },
        { "true with a byte after it", { 0x01, 0x02, 2, 0 }, false, {} },
        { "string", { 0x01, 0x04, 5, 'a', 'b', 0 }, true, "ab" },
        { "empty string", { 0x01, 0x02, 5, 0 }, true, "" },
        { "string without its terminator", { 0x01, 0x03, 5, 'a', 'b' }, false, {} },
        { "string with a zero inside", { 0x01, 0x04, 5, 'a', 0, 0 }, false, {} },
        { "string that is not UTF-8", { 0x01, 0x04, 5, 0xff, 'a', 0 }, false, {} },
        { "string with a lone surrogate",
          { 0x01, 0x05, 5, 0xed, 0xa0, 0x80, 0 },
          true,
          juce::String::charToString (0xd800) },
        { "string with an overlong letter", { 0x01, 0x04, 5, 0xc1, 0x81, 0 }, false, {} },
        { "string with an overlong zero", { 0x01, 0x04, 5, 0xc0, 0x80, 0 }, false, {} },
        { "string with a letter where a continuation byte belongs", { 0x01, 0x05, 5, 0xe1, 'a', 'b', 0 }, false, {} },
        { "string cut inside a character", { 0x01, 0x04, 5, 0xe2, 0x82, 0 }, false, {} },
        { "string beyond U+10FFFF", { 0x01, 0x06, 5, 0xf4, 0x90, 0x80, 0x80, 0 }, false, {} },
        { "binary", { 0x01, 0x04, 8, 1, 2, 3 }, true, juce::MemoryBlock ("\x01\x02\x03", 3) },
        { "empty binary", { 0x01, 0x01, 8 }, true, juce::MemoryBlock() },
        { "array", { 0x01, 0x06, 7, 0x01, 0x01, 0x01, 0x01, 2 }, true, juce::Array<juce::var> { true } },
        { "array with a byte left over", { 0x01, 0x07, 7, 0x01, 0x01, 0x01, 0x01, 2, 0 }, false, {} },
        { "array whose item runs past its end", { 0x01, 0x05, 7, 0x01, 0x01, 0x01, 0x01, 2 }, false, {} },
        { "array counting more items than it holds", { 0x01, 0x03, 7, 0x01, 0x05 }, false, {} },
        { "a type this reader does not know", { 0x01, 0x03, 99, 0xaa, 0xbb }, true, juce::var() },
        { "a size beyond the data", { 0x01, 0x7f, 2 }, false, {} },
        { "a negative size", { 0x81, 0x01, 2 }, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case is wrapped in a one-property tree, so the reader sees the value exactly where
        // a real property would be.
        const auto bytes = treeWithValue (c.value);
        const auto tree = kalo::readValueTree (bytes.data(), bytes.size());

        // ASSERT ends the whole test at the first failing case; SCOPED_TRACE names that case in
        // the report.
        ASSERT_EQ (tree.isValid(), c.accepted);

        // Compared in the framework's binary form, which tells types apart (1 and 1.0, true and 1).
        if (c.accepted)
        {
            EXPECT_EQ (bytesOf (tree["p"]), bytesOf (c.expected));
        }
    }
}

TEST (StateBlob, EveryTextTheFrameworkWritesIsReadBack)
{
    // Each length of UTF-8 at both its ends, and the UTF-16 surrogates a juce::String keeps as they are, alone
    // or in pairs, in a tree's type, a property's name and a property's value.
    const juce::juce_wchar characters[] = { 0x01,   0x7f,   0x80,   0x7ff,  0x800,  0xd7ff,  0xd800,  0xdbff,
                                            0xdc00, 0xdfff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x1f3b5, 0x10ffff };

    for (auto character : characters)
    {
        const auto text = "a" + juce::String::charToString (character) + "z";
        // A high surrogate is followed by each character, so the result is a valid UTF-16 pair
        // only when the character is a low surrogate (0xdc00 to 0xdfff); otherwise it is a lone
        // surrogate.
        const auto pair = juce::String::charToString (0xd83c) + juce::String::charToString (character);

        juce::ValueTree tree (text);
        tree.setProperty (text, text, nullptr);
        tree.setProperty ("pair", pair, nullptr);
        tree.appendChild (juce::ValueTree (pair), nullptr);

        const auto blob = blobOf (tree);
        const auto read = kalo::readValueTree (blob.getData(), blob.getSize());

        ASSERT_TRUE (read.isValid()) << juce::String::toHexString ((int) character);
        // Comparing the bytes written again shows that the text in type names, property names and
        // values survived unchanged.
        EXPECT_EQ (blobOf (read), blob) << juce::String::toHexString ((int) character);
    }
}

TEST (StateBlob, UnknownChildrenAreReadAndBytesAfterTheTreeIgnored)
{
    juce::ValueTree root ("KALO");
    root.setProperty ("song", "s-1", nullptr);

    juce::ValueTree lyrics ("unsaved lyrics");
    lyrics.setProperty ("s-1", juce::String::fromUTF8 (u8"[Verse]\nL\u00e4nge"), nullptr);
    root.appendChild (lyrics, nullptr);

    auto blob = blobOf (root);
    // Eleven bytes: four zeros and the seven letters of "padding". The reader must stop at the end
    // of the tree and ignore them.
    blob.append ("\0\0\0\0padding", 11);

    const auto read = kalo::readValueTree (blob.getData(), blob.getSize());
    // The unfamiliar child type is kept with its property, not dropped.
    EXPECT_TRUE (read.isEquivalentTo (root));
}

TEST (StateBlob, RandomWellFormedTreesReadAsTheFrameworkWroteThem)
{
    // A fixed seed keeps the 300 random trees the same on every run.
    juce::Random random (2024);

    std::function<juce::var (int)> randomValue = [&] (int depth) -> juce::var
    {
        // The ninth choice, a nested array, is offered only below depth 3, which bounds how deep
        // arrays nest.
        switch (random.nextInt (depth < 3 ? 9 : 8))
        {
            case 0:
                return {};
            case 1:
                return random.nextInt();
            case 2:
                return random.nextInt64();
            case 3:
                // The spread runs from about 1e-20 to 1e19, with both signs, so doubles of many
                // exponents are written.
                return (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt (40) - 20);
            case 4:
                return random.nextBool();
            case 5:
            {
                juce::String text;

                for (int i = random.nextInt (12); --i >= 0;)
                    text << juce::String::charToString ((juce::juce_wchar) (1 + random.nextInt (0x2ffff)));

                return text;
            }
            case 6:
                // NaN never equals itself, so this value is checked by comparing bytes, not by
                // comparing values.
                return std::numeric_limits<double>::quiet_NaN();
            case 7:
            {
                juce::MemoryBlock block ((size_t) random.nextInt (20));
                random.fillBitsRandomly (block.getData(), block.getSize());
                return block;
            }
            default:
            {
                juce::Array<juce::var> items;

                for (int i = random.nextInt (5); --i >= 0;)
                    items.add (randomValue (depth + 1));

                return items;
            }
        }
    };

    std::function<juce::ValueTree (int)> randomTree = [&] (int depth)
    {
        // Type names T0 to T3 and property names p0 to p7 repeat, so a later setProperty can
        // replace an earlier one.
        juce::ValueTree tree (juce::String ("T") + juce::String (random.nextInt (4)));

        for (int i = random.nextInt (6); --i >= 0;)
            tree.setProperty (juce::String ("p") + juce::String (random.nextInt (8)), randomValue (depth), nullptr);

        // Children are added only above depth 4, which keeps every tree finite and small.
        for (int i = depth < 4 ? random.nextInt (3) : 0; --i >= 0;)
            tree.appendChild (randomTree (depth + 1), nullptr);

        return tree;
    };

    for (int round = 0; round < 300; ++round)
    {
        const auto blob = blobOf (randomTree (0));
        const auto read = kalo::readValueTree (blob.getData(), blob.getSize());

        // Written back, the tree gives the same bytes: every value kept its type and its exact bits.
        ASSERT_TRUE (read.isValid()) << round;
        EXPECT_EQ (blobOf (read), blob) << round;
    }
}
