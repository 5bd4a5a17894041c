#include "plugin/state/StateBlob.h"

#include <cstring>
#include <limits>

namespace kalo
{
    namespace
    {
        // Trees and arrays together may nest this deep. The state this plug-in saves is a few levels deep;
        // every level costs a stack frame here.
        constexpr int maxDepth = 32;

        // The framework looks a property's name up among those already set, so building a tree costs the square
        // of its property count: a 1 MB blob of 150,000 properties froze the caller for 17 s. The trees this
        // plug-in saves hold a handful.
        constexpr int maxPropertiesPerTree = 1024;

        // The framework's tags for the type of a stored var, and the size of each fixed-size payload.
        enum Marker : juce::uint8
        {
            intMarker = 1,
            trueMarker = 2,
            falseMarker = 3,
            doubleMarker = 4,
            stringMarker = 5,
            int64Marker = 6,
            arrayMarker = 7,
            binaryMarker = 8
        };

        constexpr size_t intSize = 4;
        constexpr size_t int64Size = 8;

        /** Walks the bytes once, building the tree as it goes. Each read checks that the bytes it needs are
            there before it touches them; the first fault ends the walk and the whole blob is refused. */
        class TreeReader
        {
        public:
            TreeReader (const void* data, size_t size)
                : bytes (static_cast<const juce::uint8*> (data))
                , end (size)
            {
            }

            juce::ValueTree read()
            {
                juce::ValueTree tree;
                return readTree (0, tree) ? tree : juce::ValueTree();
            }

        private:
            const juce::uint8* bytes;
            size_t end;
            size_t pos = 0;

            size_t remaining (size_t limit) const { return limit - pos; }

            // OutputStream::writeCompressedInt: a size byte (number of bytes | sign bit), then little-endian bytes.
            bool readCompressedInt (int& result, size_t limit)
            {
                if (remaining (limit) < 1)
                    return false;

                const auto sizeByte = bytes[pos++];
                const auto numBytes = (size_t) (sizeByte & 0x7f);

                if (numBytes > 4 || remaining (limit) < numBytes)
                    return false;

                juce::uint32 magnitude = 0;

                for (size_t i = 0; i < numBytes; ++i)
                    magnitude |= (juce::uint32) bytes[pos++] << (8 * i);

                if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
                    return false;

                result = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
                return true;
            }

            /** A count of items that each take at least one byte, so it can never exceed what is left. */
            bool readCount (int& count, size_t limit)
            {
                return readCompressedInt (count, limit) && count >= 0 && (size_t) count <= remaining (limit);
            }

            /** Text as the framework writes it: each code point from U+0001 to U+10FFFF in its shortest UTF-8
                form. That includes U+D800 to U+DFFF: a juce::String keeps a lone UTF-16 surrogate (from UTF-16
                or UTF-32 text, or a character made from its number) as that code point and writes it in three
                bytes like any other, and the plug-in must read back what it saved. The framework's own check
                of UTF-8 changed between versions and matches neither way what it writes: JUCE 7's takes
                overlong forms, which it never writes, and JUCE 8's refuses those surrogates but takes any byte
                where a continuation byte belongs. A project saved by a build on one may open in the other. */
            static bool isValidText (const juce::uint8* text, size_t numBytes)
            {
                for (size_t i = 0; i < numBytes;)
                {
                    const auto lead = text[i++];

                    if (lead < 0x80)
                    {
                        if (lead == 0)
                            return false;

                        continue;
                    }

                    size_t numContinuations = 0;
                    juce::uint32 codePoint = 0, smallest = 0;

                    if (lead >= 0xc0 && lead < 0xe0)
                    {
                        numContinuations = 1;
                        codePoint = lead & 0x1fu;
                        smallest = 0x80;
                    }
                    else if (lead >= 0xe0 && lead < 0xf0)
                    {
                        numContinuations = 2;
                        codePoint = lead & 0x0fu;
                        smallest = 0x800;
                    }
                    else if (lead >= 0xf0 && lead < 0xf8)
                    {
                        numContinuations = 3;
                        codePoint = lead & 0x07u;
                        smallest = 0x10000;
                    }
                    else
                    {
                        return false;
                    }

                    if (numBytes - i < numContinuations)
                        return false;

                    for (size_t k = 0; k < numContinuations; ++k)
                    {
                        const auto next = text[i++];

                        if ((next & 0xc0) != 0x80)
                            return false;

                        codePoint = (codePoint << 6) | (next & 0x3fu);
                    }

                    if (codePoint < smallest || codePoint > 0x10ffff)
                        return false;
                }

                return true;
            }

            /** Text that isValidText accepted. Not through String::fromUTF8, which asserts in a debug build of
                JUCE 8 on the surrogates accepted above. */
            static juce::String textOf (const juce::uint8* text, size_t numBytes)
            {
                const auto* start = reinterpret_cast<const char*> (text);
                return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + numBytes));
            }

            /** A type or property name: non-empty UTF-8 up to a terminating zero byte. */
            bool readName (juce::Identifier& name)
            {
                const auto start = pos;
                const auto* terminator = std::memchr (bytes + start, 0, end - start);

                if (terminator == nullptr)
                    return false;

                const auto length = (size_t) (static_cast<const juce::uint8*> (terminator) - (bytes + start));
                pos = start + length + 1;

                if (length == 0 || ! isValidText (bytes + start, length))
                    return false;

                name = textOf (bytes + start, length);
                return true;
            }

            juce::uint64 readLittleEndian (size_t numBytes)
            {
                juce::uint64 value = 0;

                for (size_t i = 0; i < numBytes; ++i)
                    value |= (juce::uint64) bytes[pos++] << (8 * i);

                return value;
            }

            /** var::writeToStream: the payload size, then (unless it is 0, a void var) a type marker and the payload.
             */
            bool readVar (int depth, size_t limit, juce::var& result)
            {
                int size = 0;

                if (! readCompressedInt (size, limit) || size < 0 || (size_t) size > remaining (limit))
                    return false;

                if (size == 0)
                {
                    result = juce::var();
                    return true;
                }

                const auto valueEnd = pos + (size_t) size;
                const auto marker = bytes[pos++];
                const auto payload = valueEnd - pos;

                switch (marker)
                {
                    case intMarker:
                        if (payload != intSize)
                            return false;

                        result = (int) (juce::uint32) readLittleEndian (intSize);
                        return true;

                    case int64Marker:
                        if (payload != int64Size)
                            return false;

                        result = (juce::int64) readLittleEndian (int64Size);
                        return true;

                    case doubleMarker:
                    {
                        if (payload != int64Size)
                            return false;

                        const auto bits = readLittleEndian (int64Size);
                        double value = 0.0;
                        std::memcpy (&value, &bits, sizeof (value));
                        result = value;
                        return true;
                    }

                    case trueMarker:
                    case falseMarker:
                        if (payload != 0)
                            return false;

                        result = marker == trueMarker;
                        return true;

                    case stringMarker:
                    {
                        // UTF-8 with exactly one zero byte, the last.
                        const auto* text = bytes + pos;

                        if (payload == 0 || text[payload - 1] != 0 || ! isValidText (text, payload - 1))
                            return false;

                        result = textOf (text, payload - 1);
                        pos = valueEnd;
                        return true;
                    }

                    case binaryMarker:
                        result = juce::MemoryBlock (bytes + pos, payload);
                        pos = valueEnd;
                        return true;

                    case arrayMarker:
                        return readArray (depth + 1, valueEnd, result);

                    default:
                        // A type this reader does not know (or "undefined"): the framework reads it as void.
                        result = juce::var();
                        pos = valueEnd;
                        return true;
                }
            }

            bool readArray (int depth, size_t arrayEnd, juce::var& result)
            {
                int numItems = 0;

                if (depth >= maxDepth || ! readCount (numItems, arrayEnd))
                    return false;

                juce::Array<juce::var> items;

                for (int i = 0; i < numItems; ++i)
                {
                    juce::var item;

                    if (! readVar (depth, arrayEnd, item))
                        return false;

                    items.add (std::move (item));
                }

                // Bytes left inside an array would be read as whatever follows it by the framework.
                if (pos != arrayEnd)
                    return false;

                result = std::move (items);
                return true;
            }

            bool readTree (int depth, juce::ValueTree& result)
            {
                juce::Identifier type;

                if (depth >= maxDepth || ! readName (type))
                    return false;

                juce::ValueTree tree (type);
                int numProperties = 0;

                if (! readCount (numProperties, end) || numProperties > maxPropertiesPerTree)
                    return false;

                for (int i = 0; i < numProperties; ++i)
                {
                    juce::Identifier name;
                    juce::var value;

                    if (! readName (name) || ! readVar (depth, end, value))
                        return false;

                    tree.setProperty (name, value, nullptr);
                }

                int numChildren = 0;

                if (! readCount (numChildren, end))
                    return false;

                for (int i = 0; i < numChildren; ++i)
                {
                    juce::ValueTree child;

                    if (! readTree (depth + 1, child))
                        return false;

                    tree.appendChild (child, nullptr);
                }

                result = tree;
                return true;
            }
        };
    } // namespace

    juce::ValueTree readValueTree (const void* data, size_t numBytes)
    {
        if (data == nullptr || numBytes == 0)
            return {};

        return TreeReader (data, numBytes).read();
    }
} // namespace kalo
