/*
 * Walks a binary ValueTree before the framework parses it, rejecting bytes whose counts, sizes,
 * strings or nesting don't fit what is present. TreeChecker keeps one read position that only
 * moves forward; tree reads a type name, a property count, each property's name and value, then a
 * child count and each child, while value reads a size-prefixed var and descends only into arrays.
 * Each read is bounded by a limit: the whole buffer, or the end of the enclosing value.
 */
#include "plugin/StateBlob.h"

namespace kalo
{
    namespace
    {
        // Caps the recursion of both nested trees and nested arrays, so a deeply nested blob fails
        // instead of exhausting the stack.
        constexpr int maxDepth = 32;
        constexpr juce::uint8 arrayMarker = 7; // the framework's tag for a var holding an array

        class TreeChecker
        {
        public:
            TreeChecker (const void* data, size_t size)
                : bytes (static_cast<const juce::uint8*> (data))
                , end (size)
            {
            }

            bool isWellFormedTree() { return tree (0); }

        private:
            const juce::uint8* bytes;
            size_t end;
            size_t pos = 0;

            // Never underflows: every step checks its room before advancing, so pos stays at or
            // below the limit.
            size_t remaining (size_t limit) const { return limit - pos; }

            // Mirrors OutputStream::writeCompressedInt: a size byte (count | sign bit) then little-endian bytes.
            bool compressedInt (int& result, size_t limit)
            {
                if (remaining (limit) < 1)
                    return false;

                const auto sizeByte = bytes[pos++];
                const int numBytes = sizeByte & 0x7f;

                // A size byte of 0x82 followed by 0x10 0x00 gives two bytes holding 16, and with
                // the sign bit set, -16.
                if (numBytes > 4 || remaining (limit) < (size_t) numBytes)
                    return false;

                juce::uint32 value = 0;

                for (int i = 0; i < numBytes; ++i)
                    value |= (juce::uint32) bytes[pos++] << (8 * i);

                // Rejecting values above int's maximum keeps the cast and the negation from
                // wrapping.
                if (value > (juce::uint32) std::numeric_limits<int>::max())
                    return false;

                result = (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
                return true;
            }

            bool string (bool mustBeNonEmpty, size_t limit)
            {
                const auto start = pos;

                while (pos < limit && bytes[pos] != 0)
                    ++pos;

                if (pos == limit)
                    return false;

                ++pos; // the terminator
                // Requires at least one character before the terminator when a name must be
                // non-empty.
                return ! mustBeNonEmpty || pos - start > 1;
            }

            bool value (int depth, size_t limit)
            {
                int numBytes = 0;

                if (! compressedInt (numBytes, limit) || numBytes < 0 || (size_t) numBytes > remaining (limit))
                    return false;

                const auto valueEnd = pos + (size_t) numBytes;

                // The first byte is the type tag; only arrays are walked inside, and any other
                // type is skipped by its declared size.
                if (numBytes > 0 && bytes[pos++] == arrayMarker)
                {
                    int numItems = 0;

                    // Each item takes at least its own size byte, so more items than bytes left in
                    // the value cannot fit.
                    if (depth >= maxDepth || ! compressedInt (numItems, valueEnd) || numItems < 0
                        || (size_t) numItems > remaining (valueEnd))
                        return false;

                    for (int i = 0; i < numItems; ++i)
                        if (! value (depth + 1, valueEnd))
                            return false;
                }

                pos = valueEnd;
                return true;
            }

            bool tree (int depth)
            {
                if (depth >= maxDepth || ! string (true, end))
                    return false;

                int numProperties = 0;

                // Every property needs at least a one-character name, its terminator and a size byte.
                if (! compressedInt (numProperties, end) || numProperties < 0
                    || (size_t) numProperties > remaining (end) / 3)
                    return false;

                for (int i = 0; i < numProperties; ++i)
                    if (! string (true, end) || ! value (depth, end))
                        return false;

                int numChildren = 0;

                // Every child needs at least a one-character type, its terminator and two counts.
                if (! compressedInt (numChildren, end) || numChildren < 0 || (size_t) numChildren > remaining (end) / 4)
                    return false;

                for (int i = 0; i < numChildren; ++i)
                    if (! tree (depth + 1))
                        return false;

                return true;
            }
        };
    } // namespace

    juce::ValueTree readValueTree (const void* data, size_t numBytes)
    {
        if (data == nullptr || numBytes == 0 || ! TreeChecker (data, numBytes).isWellFormedTree())
            return {};

        juce::MemoryInputStream stream (data, numBytes, false);
        return juce::ValueTree::readFromStream (stream);
    }
} // namespace kalo
