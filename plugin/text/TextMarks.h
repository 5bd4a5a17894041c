#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** The one-character ellipsis every unfinished text ends with ("Saving…"). */
    inline const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** Joins the parts of a status line: two spaces, a middle dot, two spaces. */
    inline const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

    /** Joins the short parts of a song row's second line, where the list is narrow: one space either side. */
    inline const juce::String narrowSeparator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace kalo
