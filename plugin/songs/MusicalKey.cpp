/*
 * Converts between musical keys and their text. parseKey reads a note letter, an optional
 * accidental sign or word, and a mode word into a pitch class and mode. keyName writes a key back
 * out with one fixed spelling per pitch class. keysOf lists the keys of one mode, and
 * nearestTransposition gives the signed semitone shift between two tonics, wrapping into 0 … 11
 * through pitchClasses.
 */
#include "plugin/songs/MusicalKey.h"

#include <cstring>

namespace kalo
{
    namespace
    {
        const juce::StringArray majorWords { "maj", "major", "ma", "dur" };
        const juce::StringArray minorWords { "min", "minor", "mi", "moll" };

        constexpr int pitchClasses = 12;

        // Spelled by the fewer accidentals of the two signatures: Db major (5 flats) over C# major (7 sharps),
        // G# minor (5 sharps) over Ab minor (7 flats); F# major and Eb minor where both have six.
        constexpr const char* majorNames[pitchClasses] = { "C",  "Db", "D",  "Eb", "E",  "F",
                                                           "F#", "G",  "Ab", "A",  "Bb", "B" };
        constexpr const char* minorNames[pitchClasses] = { "C",  "C#", "D",  "Eb", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "Bb", "B" };
    } // namespace

    bool isModeWord (const juce::String& word)
    {
        const auto lower = word.toLowerCase();
        return lower == "m" || majorWords.contains (lower) || minorWords.contains (lower);
    }

    std::optional<MusicalKey> parseKey (const juce::String& text)
    {
        const auto t = text.trim();

        if (t.isEmpty())
            return std::nullopt;

        // letter - 'A' indexes this directly, after the upper-casing below lets "a" read like "A".
        static constexpr int letterPitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A … G
        const auto letter = juce::CharacterFunctions::toUpperCase (t[0]);

        if (letter < 'A' || letter > 'G')
            return std::nullopt;

        auto pitch = letterPitch[letter - 'A'];
        auto rest = t.substring (1);

        // The accidental: a sign, or a word after an optional space or hyphen.
        const auto sign = rest[0];

        // Only a sign right after the letter counts: "Bbm" gives 11 - 1 = 10 with rest "m". "B b"
        // keeps the space, so the b is read as a mode word and the key fails.
        if (sign == '#' || sign == 0x266f || sign == 'b' || sign == 0x266d)
        {
            pitch += sign == '#' || sign == 0x266f ? 1 : -1;
            rest = rest.substring (1);
        }
        else
        {
            const auto word = rest.trimCharactersAtStart (" -").toLowerCase();

            for (auto [name, step] : { std::pair { "sharp", 1 }, std::pair { "flat", -1 } })
            {
                if (word.startsWith (name))
                {
                    pitch += step;
                    // Trims rest itself rather than the lower-cased copy, so the word's length
                    // cuts cleanly: "C sharp minor" leaves " minor", read below as minor.
                    rest = rest.trimCharactersAtStart (" -").substring ((int) std::strlen (name));
                    break;
                }
            }
        }

        const auto mode = rest.trimCharactersAtStart (" -_").trimCharactersAtEnd (" .");
        const auto lower = mode.toLowerCase();
        // Wraps an accidental past the octave: "Cb" is 0 - 1 = -1, and (-1 + 12) % 12 = 11, the
        // same key as B.
        const auto pitchClass = (pitch + pitchClasses) % pitchClasses;

        // "M" alone is major and "m" minor, as chord symbols write them.
        if (mode.isEmpty() || mode == "M" || majorWords.contains (lower))
            return MusicalKey { pitchClass, false };

        if (mode == "m" || minorWords.contains (lower))
            return MusicalKey { pitchClass, true };

        return std::nullopt;
    }

    juce::String keyName (const MusicalKey& key)
    {
        // The double modulo names any pitch class, negative ones too: -1 gives ((-1 % 12) + 12) %
        // 12 = 11.
        const auto pitchClass = ((key.pitchClass % pitchClasses) + pitchClasses) % pitchClasses;
        return juce::String ((key.minor ? minorNames : majorNames)[pitchClass]) + (key.minor ? " minor" : " major");
    }

    std::array<MusicalKey, 12> keysOf (bool minor)
    {
        std::array<MusicalKey, 12> keys;

        for (int i = 0; i < pitchClasses; ++i)
            keys[(size_t) i] = MusicalKey { i, minor };

        return keys;
    }

    int nearestTransposition (const MusicalKey& from, const MusicalKey& to)
    {
        const auto up = (((to.pitchClass - from.pitchClass) % pitchClasses) + pitchClasses) % pitchClasses;
        // up is the upward distance 0 … 11, and from six on the downward way is taken. A (9) to C
        // (0) gives 3, so +3; C to G gives 7, so -5; C to F# gives 6, so -6.
        return up < pitchClasses / 2 ? up : up - pitchClasses;
    }
} // namespace kalo
