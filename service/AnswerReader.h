#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kalo
{
    /** The one reader for the bytes of an answer: everything the service sends back is parsed here.

        The JSON parser recurses once per nesting level, so a hostile answer of a few hundred kilobytes of
        "[" would overflow the stack of whichever thread parses it; the nesting is therefore measured first,
        without recursion, reading the text exactly as the parser will (and the same walk catches the one
        text that makes the parser read past its end).
    */
    namespace answerReader
    {
        /** The body as text, converted as the parser's callers read any stream: UTF-8 (Windows-1252 when
            it is not valid UTF-8), or UTF-16 after its byte-order mark. Text reads end at the first NUL;
            the parser passes one only in the case isSafeToParse refuses. */
        juce::String toText (const void* data, size_t size);

        /** True when the parser can read the text safely: its arrays and objects nest at most maxDepth
            levels deep, and it does not end in a minus sign (with nothing but white space after it), which
            makes the parser take the terminating NUL as a digit and read on past the end.

            Brackets inside strings (in either kind of quotes, with backslash escapes) do not count, nor
            does the character that the parser takes unseen after a minus sign, nor anything after the
            first complete value, which the parser never reads.
        */
        bool isSafeToParse (const juce::String& text, int maxDepth);

        /** Parses an answer body.

            Returns nothing when the body is larger than maxBytes, nests deeper than the answer limit or
            would make the parser read past its end: such a body is never parsed. Otherwise returns the parsed JSON,
           which is void when the body is empty or not JSON (the service answers some errors with a web page).
        */
        std::optional<juce::var> parse (const void* data, size_t size, size_t maxBytes);
    } // namespace answerReader
} // namespace kalo
