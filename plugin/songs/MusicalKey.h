#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace kalo
{
    /** A musical key as a pitch class (C = 0 … B = 11) and a mode; enharmonic spellings are the same key. */
    struct MusicalKey
    {
        int pitchClass = 0;
        bool minor = false;

        bool operator== (const MusicalKey& other) const noexcept
        {
            return pitchClass == other.pitchClass && minor == other.minor;
        }

        bool operator!= (const MusicalKey& other) const noexcept { return ! (*this == other); }
    };

    /** Reads a key in the usual spellings: "A minor" as the service sends it, and as people type it: "Am",
        "A min", "a-moll"; "F#", "F♯ major", "Gb maj", "Bbm", "C sharp minor", "E flat". A note alone, or
        with "M", is major. */
    std::optional<MusicalKey> parseKey (const juce::String&);

    /** True for the words that name a mode on their own ("minor", "maj", "m" …), as they follow a note. */
    bool isModeWord (const juce::String&);

    /** "C major", "F# minor", "Eb minor": each key spelled as its signature has the fewest accidentals
        (on a tie, F# major), with the ASCII signs that every file system keeps in a name. */
    juce::String keyName (const MusicalKey&);

    /** The twelve keys of a mode, from C up to B. */
    std::array<MusicalKey, 12> keysOf (bool minor);

    /** The semitones that move a piece in one key to another by the shortest way, -6 … +5: a tritone is
        reached downwards, as a voice lowered by six semitones sounds less strained than one raised as far.
        Only the tonics count: the picker offers keys of the take's own mode. */
    int nearestTransposition (const MusicalKey& from, const MusicalKey& to);
} // namespace kalo
