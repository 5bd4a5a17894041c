#include "service/AnswerReader.h"

#include "service/ClientConstants.h"

#include <cstring>

namespace kalo::answerReader
{
    juce::String toText (const void* data, size_t size)
    {
        // The conversion looks one byte past a body that is nothing but a UTF-8 byte-order mark.
        if (size == 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
            return {};

        return juce::String::createStringFromData (data, (int) size);
    }

    bool isSafeToParse (const juce::String& text, int maxDepth)
    {
        // The same character walk as the parser's: a string opens at either quote and closes at the same
        // one, a backslash takes the next character with it. Where this walk and the parser could part
        // ways, the parser stops with a syntax error, so it never goes deeper than counted here.
        int depth = 0;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\' && ! p.isEmpty())
                    p.getAndAdvance();
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxDepth)
                    return false;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                // The parser reads one value and stops; whatever follows is never parsed.
                if (--depth == 0)
                    return true;
            }
            else if (c == '-')
            {
                // The parser takes the character after a minus sign (and any white space) as the number's
                // first digit without looking at it: that one is no bracket or quote to it, and at the end
                // of the text it is the terminating NUL, which the parser would read past.
                p = p.findEndOfWhitespace();

                if (p.isEmpty())
                    return false;

                p.getAndAdvance();
            }
        }

        return true;
    }

    std::optional<juce::var> parse (const void* data, size_t size, size_t maxBytes)
    {
        if (size > maxBytes)
            return std::nullopt;

        const auto text = toText (data, size);

        if (! isSafeToParse (text, answerLimits::maxDepth))
            return std::nullopt;

        return juce::JSON::parse (text);
    }
} // namespace kalo::answerReader
