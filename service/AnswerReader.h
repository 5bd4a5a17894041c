#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kalo
{
    /** The one reader for the bytes of an answer: everything the service sends back is parsed here.

        The JSON parser recurses once per nesting level, so a hostile answer of a few hundred kilobytes of
        "[" would overflow the stack of whichever thread parses it; the nesting is therefore measured first,
        without recursion, reading the text exactly as the parser will.
    */
    namespace answerReader
    {
        /** True when the text's arrays and objects nest at most maxDepth levels deep. Brackets inside
            strings (in either kind of quotes, with backslash escapes) do not count. */
        bool nestsWithin (const juce::String& text, int maxDepth);

        /** Parses an answer body.

            Returns nothing when the body is larger than maxBytes or nests deeper than the answer limit:
            such a body is never parsed. Otherwise returns the parsed JSON, which is void when the body is
            empty or not JSON (the service answers some errors with a web page).
        */
        std::optional<juce::var> parse (const void* data, size_t size, size_t maxBytes);
    } // namespace answerReader
} // namespace kalo
