#include "service/AnswerReader.h"

#include "service/ClientConstants.h"

namespace kalo::answerReader
{
    bool nestsWithin (const juce::String& text, int maxDepth)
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
                if (c == '\\')
                {
                    if (p.isEmpty())
                        break;

                    ++p;
                }
                else if (c == quote)
                {
                    quote = 0;
                }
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
                --depth;
            }
        }

        return true;
    }

    std::optional<juce::var> parse (const void* data, size_t size, size_t maxBytes)
    {
        if (size > maxBytes)
            return std::nullopt;

        // The same conversion as reading a whole stream as text: UTF-8, or UTF-16 after its byte-order mark.
        const auto text = juce::String::createStringFromData (data, (int) size);

        if (! nestsWithin (text, answerLimits::maxDepth))
            return std::nullopt;

        return juce::JSON::parse (text);
    }
} // namespace kalo::answerReader
