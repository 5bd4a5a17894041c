// libFuzzer target for the reader of the service's answers.
//
// Input: the first byte picks the size limit (high bit set: the body's own size minus the low 4 bits, so
// bodies just over and at the limit are both tried; else the limit of ordinary answers); the rest is the
// answer body as it came over the network.
//
// Checked on every input, against a reference walk of the text that follows the JSON parser's own rules
// step for step (using the parser's character helpers) and records how deep it nests before it ends or
// fails:
//   - an accepted body is within the size limit, and the parser never goes deeper than the nesting limit
//     on it, nor reads past its end, whether it parses or fails part way;
//   - a refused body is over the size limit or unsafe to parse by the reader's own walk;
//   - a body that is strictly valid JSON (an object or an array, as a service sends it), within both
//     limits, is accepted: nothing good is turned away (texts only this parser takes for JSON, such as
//     "[-]", may be refused);
//   - wherever it is safe to run the parser itself, the reference agrees with it on success and depth.

#include "service/AnswerReader.h"
#include "service/ClientConstants.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    [[noreturn]] void fail (const char* what, const juce::String& detail)
    {
        std::fprintf (stderr, "answer fuzzer: %s\n%s\n", what, detail.substring (0, 2000).toRawUTF8());
        std::abort();
    }

#define ANSWER_CHECK(condition, detail)                                                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
            fail (#condition, detail);                                                                                 \
    } while (false)

    // Far deeper than any limit, shallow enough for the reference's own recursion.
    constexpr int referenceDepthCap = 5000;

    // Deep enough to see the limits crossed, shallow enough to run the real parser without risk.
    constexpr int safeParserDepth = 2000;

    /** The JSON parser's grammar and character handling, walked with a depth count. It stops at the cap
        (reporting the cap) instead of recursing further itself. */
    class ReferenceWalk
    {
    public:
        explicit ReferenceWalk (const juce::String& text)
            : p (text.getCharPointer())
        {
            // The parser's entry point: an object or an array, or nothing at all.
            skipWhitespace();

            if (matchIf ('{'))
                object (1);
            else if (matchIf ('['))
                array (1);
            else if (*p != 0)
                failed = true;
        }

        bool ok() const { return ! failed; }
        int maxDepth() const { return deepest; }

        /** True when the parser would have read past the terminating NUL (the walk stops there instead). */
        bool readsPastEnd() const { return pastEnd; }

    private:
        juce::String::CharPointerType p;
        bool failed = false;
        bool pastEnd = false;
        int deepest = 0;

        void skipWhitespace() { p = p.findEndOfWhitespace(); }
        juce::juce_wchar readChar() { return p.getAndAdvance(); }

        bool matchIf (char c)
        {
            if (*p == (juce::juce_wchar) c)
            {
                ++p;
                return true;
            }

            return false;
        }

        bool matchString (const char* t)
        {
            while (*t != 0)
                if (! matchIf (*t++))
                    return false;

            return true;
        }

        bool enter (int depth)
        {
            deepest = juce::jmax (deepest, depth);

            if (depth >= referenceDepthCap)
                failed = true;

            return ! failed;
        }

        /** Returns false (with failed set) on a syntax error. The string's text is not needed. */
        bool string (juce::juce_wchar quote, bool& empty)
        {
            empty = true;

            for (;;)
            {
                auto c = readChar();

                if (c == quote)
                    return true;

                if (c == '\\')
                {
                    c = readChar();

                    if (c == 'u')
                    {
                        c = 0;

                        for (int i = 4; --i >= 0;)
                        {
                            const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());

                            if (digit < 0)
                                return ! (failed = true);

                            c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digit);
                        }
                    }
                }

                if (c == 0)
                    return ! (failed = true);

                empty = false;
            }
        }

        bool number()
        {
            const auto start = p;

            // The parser takes this character as a digit unseen, even the terminating NUL. (A malformed
            // sequence that merely decodes to 0 is stepped over like any other character.)
            if (p.isEmpty())
            {
                pastEnd = true;
                return ! (failed = true);
            }

            readChar();

            for (;;)
            {
                const auto last = p;
                const auto c = readChar();

                if (c >= '0' && c <= '9')
                    continue;

                if (c == 'e' || c == 'E' || c == '.')
                {
                    p = start;
                    juce::CharacterFunctions::readDoubleValue (p);
                    return true;
                }

                if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
                {
                    p = last;
                    return true;
                }

                return ! (failed = true);
            }
        }

        bool any (int depth)
        {
            skipWhitespace();
            const auto start = p;
            bool empty = false;

            switch (readChar())
            {
                case '{':
                    return object (depth + 1);
                case '[':
                    return array (depth + 1);
                case '"':
                    return string ('"', empty);
                case '\'':
                    return string ('\'', empty);
                case '-':
                    skipWhitespace();
                    return number();
                case '0':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9':
                    p = start;
                    return number();
                case 't':
                    if (matchString ("rue"))
                        return true;
                    break;
                case 'f':
                    if (matchString ("alse"))
                        return true;
                    break;
                case 'n':
                    if (matchString ("ull"))
                        return true;
                    break;
                default:
                    break;
            }

            return ! (failed = true);
        }

        bool object (int depth)
        {
            if (! enter (depth))
                return false;

            for (;;)
            {
                skipWhitespace();
                const auto c = readChar();

                if (c == '}')
                    return true;

                if (c != '"')
                    return ! (failed = true);

                bool emptyName = false;

                if (! string ('"', emptyName) || emptyName)
                    return ! (failed = true);

                skipWhitespace();

                if (readChar() != ':' || ! any (depth))
                    return ! (failed = true);

                skipWhitespace();

                if (matchIf (','))
                    continue;

                if (matchIf ('}'))
                    return true;

                return ! (failed = true);
            }
        }

        bool array (int depth)
        {
            if (! enter (depth))
                return false;

            for (;;)
            {
                skipWhitespace();

                if (matchIf (']'))
                    return true;

                if (*p == 0 || ! any (depth))
                    return ! (failed = true);

                skipWhitespace();

                if (matchIf (','))
                    continue;

                if (matchIf (']'))
                    return true;

                return ! (failed = true);
            }
        }
    };

    /** How deep a parsed value's arrays and objects nest, measured without recursion. */
    int depthOf (const juce::var& root)
    {
        std::vector<std::pair<const juce::var*, int>> pending { { &root, 0 } };
        int deepest = 0;

        while (! pending.empty())
        {
            const auto [value, depth] = pending.back();
            pending.pop_back();

            if (auto* array = value->getArray())
            {
                deepest = juce::jmax (deepest, depth + 1);

                for (const auto& item : *array)
                    pending.emplace_back (&item, depth + 1);
            }
            else if (auto* object = value->getDynamicObject())
            {
                deepest = juce::jmax (deepest, depth + 1);

                for (const auto& property : object->getProperties())
                    pending.emplace_back (&property.value, depth + 1);
            }
        }

        return deepest;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto choice = data[0];
    const auto* body = data + 1;
    const auto bodySize = size - 1;
    const auto maxBytes = (choice & 0x80) != 0 ? bodySize - juce::jmin (bodySize, (size_t) (choice & 0x0f))
                                               : kalo::answerLimits::otherBytes;

    const auto answer = kalo::answerReader::parse (body, bodySize, maxBytes);

    // The text exactly as the reader and the parser see it.
    const auto text = kalo::answerReader::toText (body, bodySize);
    const ReferenceWalk walk (text);
    const auto depthLimit = kalo::answerLimits::maxDepth;

    if (answer.has_value())
    {
        ANSWER_CHECK (bodySize <= maxBytes, text);
        ANSWER_CHECK (walk.maxDepth() <= depthLimit,
                      "the parser went " + juce::String (walk.maxDepth()) + " deep:\n" + text);
        ANSWER_CHECK (! walk.readsPastEnd(), "the parser read past the end:\n" + text);
        ANSWER_CHECK (depthOf (*answer) <= depthLimit, text);
    }
    else
    {
        ANSWER_CHECK (bodySize > maxBytes || ! kalo::answerReader::isSafeToParse (text, depthLimit), text);
    }

    if (walk.ok() && walk.maxDepth() <= depthLimit && bodySize <= maxBytes
        && nlohmann::json::accept (text.toStdString()))
        ANSWER_CHECK (answer.has_value(), "valid JSON within the limits was refused:\n" + text);

    if (walk.maxDepth() <= safeParserDepth && ! walk.readsPastEnd())
    {
        juce::var parsed;
        const auto result = juce::JSON::parse (text, parsed);
        ANSWER_CHECK (result.wasOk() == walk.ok(), "the reference and the parser disagree:\n" + text);

        // Not equal: a repeated key keeps only its last value, which may be the shallower one.
        if (result.wasOk())
            ANSWER_CHECK (depthOf (parsed) <= walk.maxDepth(), "depths disagree:\n" + text);
    }

    return 0;
}
