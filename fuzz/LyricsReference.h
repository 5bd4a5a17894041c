#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A slow, literal model of the lyrics text rules, working on code points, that the fuzzer holds the real
    conversions against.
*/
namespace lyrics_reference
{
    struct Section
    {
        std::u32string name;
        std::u32string text;
    };

    /** The sections of a text: names and texts, without ids. */
    std::vector<Section> readSections (const std::u32string& text);

    /** The message for the first limit the sections break, or an empty string. */
    juce::String limitMessage (const std::vector<Section>& sections);

    /** For each name in order, the id taken from `previous`, or an empty string where a new id is due. */
    std::vector<juce::String> expectedIds (const juce::StringArray& names, const juce::var& previous);

    std::u32string toCodePoints (const juce::String& text);
    juce::String fromCodePoints (const std::u32string& text);
} // namespace lyrics_reference
