#pragma once

#include <juce_core/juce_core.h>

/** The lyrics text that the user edits and the section list that the service stores.

    In the text a line such as "[Verse 1]" starts a section and the lines below it are the section's text.
    The section list is an array of objects with the string properties "id", "name" and "text".
    Both conversions are pure: they read and write nothing but their arguments.
*/
struct LyricsFormat
{
    /** Reads the sections of a lyrics text.

        Sections keep the ids of matching sections in `previous` (matched by name first, then by position);
        the others get a new random id. A `previous` that is not an array means there are no known ids.

        The whole list is returned even when a limit is broken (more than 30 sections, a name over
        60 characters or a text over 4000 characters); the problem is then described in `error`, which
        callers pass empty and which stays empty when the text is within all limits.
    */
    static juce::var textToSections (const juce::String& text, const juce::var& previous, juce::String& error);

    /** Writes a section list as lyrics text: a "[name]" heading line above each section's text, with one
        empty line between sections. A value that is not an array gives an empty text.
    */
    static juce::String sectionsToText (const juce::var& sections);
};
