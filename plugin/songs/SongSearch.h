#pragma once

#include "plugin/songs/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kalo
{
    /** Text as a search compares it: lower case, without accents ("Beyoncé" and "BEYONCE" read "beyonce"). */
    juce::String foldForSearch (const juce::String&);

    /** A song list with what the search compares read out once, when the list arrives: each song's title and
        genre folded, each take's tempo and key parsed. Folding every title again on every keystroke made typing
        in a library of thousands of songs lag; filtering against these costs a substring search per song.
        Its entries follow the list's order, so a match is also an index into the list.
    */
    class SearchableSongs final
    {
    public:
        SearchableSongs() = default;
        explicit SearchableSongs (const juce::var& songs);

        int size() const noexcept { return (int) songs.size(); }

    private:
        friend class SongQuery;

        struct Take
        {
            double bpm = 0.0;
            std::optional<MusicalKey> key;
        };

        struct Song
        {
            juce::String text; // the folded title and genre, a line apart so that no word spans the two
            std::vector<Take> takes;
        };

        std::vector<Song> songs;
    };

    /** What the user typed above the song list, taken apart once and matched against every song.

        Words match the song's title or genre (each word must appear in one of them). "bpm:92" matches a
        take whose tempo rounds to 92, "bpm:90-100" a take from 90 to 100; "key:Am" or key:"A minor" a take
        in that key. Tempo and key must hold for the same take. A half-typed "bpm:" or "key:" is ignored
        until it has a value; a value that is no tempo or key matches nothing.
    */
    class SongQuery
    {
    public:
        static SongQuery parse (const juce::String& text);

        /** True when nothing was typed that filters: every song matches. */
        bool isEmpty() const noexcept;

        /** The indices in the song list of the songs that match, in order. */
        juce::Array<int> filter (const SearchableSongs&) const;

    private:
        bool matches (const SearchableSongs::Song&) const;
        bool takeMatches (const SearchableSongs::Take&) const;

        juce::StringArray words;
        std::optional<juce::Range<double>> tempo;
        std::optional<MusicalKey> key;
        bool impossible = false;
    };
} // namespace kalo
