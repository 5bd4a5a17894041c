/*
 * Turns the search box text into a SongQuery and filters a prepared SearchableSongs with it.
 * SearchableSongs is built once per list: each song keeps its folded title and genre as one text,
 * and each take keeps its tempo and parsed key. SongQuery::parse splits the text into terms, reads
 * bpm: and key: terms as take filters, and folds the rest into words. A song matches when every
 * word is in its text and, if a filter is set, one of its takes meets every filter.
 */
#include "plugin/songs/SongSearch.h"

#include "plugin/songs/SongRecord.h"

namespace kalo
{
    namespace
    {
        // Base letters of U+00C0 … U+017F; '*' marks a letter that folds to two ('æ' → "ae"), '.' a sign
        // that is kept as it is.
        constexpr char latinBase[] = "aaaaaa*ceeeeiiiidnooooo.ouuuuy**"
                                     "aaaaaa*ceeeeiiiidnooooo.ouuuuy*y"
                                     "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkk"
                                     "llllllllllnnnnnnnnnoooooo**rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

        constexpr juce::juce_wchar firstFolded = 0xc0;
        // Keeps the table at exactly one byte per code point from U+00C0 up to U+017F, so
        // latinBase[c - firstFolded] stays in bounds.
        static_assert (sizeof (latinBase) - 1 == 0x180 - firstFolded, "one base letter per code point");

        const char* twoLetterFold (juce::juce_wchar c)
        {
            switch (c)
            {
                case 0xc6:
                case 0xe6:
                    return "ae";
                case 0xde:
                case 0xfe:
                    return "th";
                case 0xdf:
                    return "ss";
                case 0x132:
                case 0x133:
                    return "ij";
                case 0x152:
                case 0x153:
                    return "oe";
                default:
                    // A code point with no case here adds nothing to the folded text.
                    return "";
            }
        }

        bool isCombiningMark (juce::juce_wchar c) { return c >= 0x300 && c <= 0x36f; }

        const juce::String bpmPrefix ("bpm:");
        const juce::String keyPrefix ("key:");

        /** Splits on white space; double quotes (straight or curly) keep spaces inside one piece. */
        juce::StringArray splitTerms (const juce::String& text)
        {
            juce::StringArray terms;
            juce::String current;
            auto quoted = false;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();

                // Quote marks are dropped and only toggle the mode. Either curly quote opens or
                // closes, and a quote left open runs to the end. For example, key:"A minor" rock
                // gives the terms key:A minor and rock.
                if (c == '"' || c == 0x201c || c == 0x201d)
                    quoted = ! quoted;
                else if (quoted || ! juce::CharacterFunctions::isWhitespace (c))
                    current << juce::String::charToString (c);
                else
                {
                    // A run of white space adds empty pieces, which are removed at the end.
                    terms.add (current);
                    current.clear();
                }
            }

            terms.add (current);
            terms.removeEmptyStrings();
            return terms;
        }

        std::optional<double> parseTempo (const juce::String& text)
        {
            const auto t = text.trim();

            // Allows only digits and at most one dot, so signs, commas and exponents fail. "92."
            // passes and reads 92, while "." reads 0 and is then refused.
            if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
                return std::nullopt;

            const auto value = t.getDoubleValue();
            return value > 0.0 ? std::optional<double> (value) : std::nullopt;
        }

        /** "92" is 91.5 up to 92.5, as the take box rounds it; "90-100" is 89.5 up to 100.5. */
        std::optional<juce::Range<double>> parseTempoRange (const juce::String& text)
        {
            const auto dash = text.indexOfAnyOf (juce::String::fromUTF8 ("-\xe2\x80\x93"));
            const auto low = parseTempo (dash < 0 ? text : text.substring (0, dash));
            const auto high = parseTempo (dash < 0 ? text : text.substring (dash + 1));

            if (! low || ! high)
                return std::nullopt;

            // The ends may come in either order: "100-90" gives 89.5 … 100.5. A trailing dash, as
            // in "90-", leaves an empty high end and fails the whole range.
            return juce::Range<double> (juce::jmin (*low, *high) - 0.5, juce::jmax (*low, *high) + 0.5);
        }

        const juce::StringArray majorWords { "maj", "major", "ma", "dur" };
        const juce::StringArray minorWords { "min", "minor", "mi", "moll" };

        bool isModeWord (const juce::String& word)
        {
            const auto lower = word.toLowerCase();
            return lower == "m" || majorWords.contains (lower) || minorWords.contains (lower);
        }
    } // namespace

    //==============================================================================
    juce::String foldForSearch (const juce::String& text)
    {
        juce::String folded;
        folded.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            // Lower-casing here, on both the query words and the song text, lets matches use a
            // plain case-sensitive contains.
            const auto c = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());

            // Separate combining accents are dropped, so a letter written with one keeps only its
            // base letter.
            if (isCombiningMark (c))
                continue;

            if (c >= firstFolded && c < 0x180)
            {
                const auto base = latinBase[c - firstFolded];

                // Entries marked '*' take their letters from twoLetterFold, such as "ss" for
                // U+00DF. Entries marked '.' fall through and are kept unchanged.
                if (base == '*')
                {
                    folded << twoLetterFold (c);
                    continue;
                }

                if (base != '.')
                {
                    folded << juce::String::charToString ((juce::juce_wchar) base);
                    continue;
                }
            }

            folded << juce::String::charToString (c);
        }

        return folded;
    }

    std::optional<MusicalKey> parseKey (const juce::String& text)
    {
        const auto t = text.trim();

        if (t.isEmpty())
            return std::nullopt;

        static constexpr int letterPitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A … G
        const auto letter = juce::CharacterFunctions::toUpperCase (t[0]);

        if (letter < 'A' || letter > 'G')
            return std::nullopt;

        auto pitch = letterPitch[letter - 'A'];
        auto rest = t.substring (1);

        // The accidental: a sign, or a word after an optional space or hyphen.
        const auto sign = rest[0];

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
                    rest = rest.trimCharactersAtStart (" -").substring ((int) std::strlen (name));
                    break;
                }
            }
        }

        const auto mode = rest.trimCharactersAtStart (" -_").trimCharactersAtEnd (" .");
        const auto lower = mode.toLowerCase();
        // Wraps an accidental past the octave: "Cb" gives -1, which becomes 11.
        const auto pitchClass = (pitch + 12) % 12;

        // "M" alone is major and "m" minor, as chord symbols write them.
        if (mode.isEmpty() || mode == "M" || majorWords.contains (lower))
            return MusicalKey { pitchClass, false };

        if (mode == "m" || minorWords.contains (lower))
            return MusicalKey { pitchClass, true };

        return std::nullopt;
    }

    //==============================================================================
    SongQuery SongQuery::parse (const juce::String& text)
    {
        SongQuery query;
        const auto terms = splitTerms (text);

        for (int i = 0; i < terms.size(); ++i)
        {
            const auto& term = terms[i];

            if (term.startsWithIgnoreCase (bpmPrefix))
            {
                const auto value = term.substring (bpmPrefix.length());

                // A bare "bpm:" is ignored rather than making the query impossible.
                if (value.isEmpty())
                    continue;

                // A later bpm: term replaces an earlier range. Once any term fails to read,
                // impossible stays set.
                query.tempo = parseTempoRange (value);
                query.impossible = query.impossible || ! query.tempo;
            }
            else if (term.startsWithIgnoreCase (keyPrefix))
            {
                auto value = term.substring (keyPrefix.length());

                // key:A minor typed without quotes: the mode is the next word.
                if (i + 1 < terms.size() && isModeWord (terms[i + 1]))
                    value << " " << terms[++i];

                // The check comes after the join, so "key: minor" gives " minor". parseKey refuses
                // that, and the query becomes impossible.
                if (value.isEmpty())
                    continue;

                query.key = parseKey (value);
                query.impossible = query.impossible || ! query.key;
            }
            else
            {
                // Every other term is a word, folded the same way as the song text.
                query.words.add (foldForSearch (term));
            }
        }

        return query;
    }

    // A query that failed to parse counts as not empty even with no terms left.
    bool SongQuery::isEmpty() const noexcept { return words.isEmpty() && ! tempo && ! key && ! impossible; }

    bool SongQuery::takeMatches (const SearchableSongs::Take& take) const
    {
        // The range is half-open: with "92", a take at 91.5 matches and one at 92.5 does not. A
        // take with no tempo fails any tempo filter.
        if (tempo && (take.bpm <= 0.0 || take.bpm < tempo->getStart() || take.bpm >= tempo->getEnd()))
            return false;

        // A take whose key was missing or unreadable fails any key filter.
        return ! key || (take.key && *take.key == *key);
    }

    bool SongQuery::matches (const SearchableSongs::Song& song) const
    {
        if (impossible)
            return false;

        // Tests substrings of the folded text, so "beat" matches a title "Heartbeats". The newline
        // between title and genre keeps an unquoted word from spanning both.
        for (const auto& word : words)
            if (! song.text.contains (word))
                return false;

        if (! tempo && ! key)
            return true;

        // Tempo and key must hold for the same take. One take in the tempo range and another in
        // the key does not make a match.
        for (const auto& take : song.takes)
            if (takeMatches (take))
                return true;

        return false;
    }

    juce::Array<int> SongQuery::filter (const SearchableSongs& list) const
    {
        juce::Array<int> shown;
        shown.ensureStorageAllocated (list.size());

        for (int i = 0; i < list.size(); ++i)
            if (matches (list.songs[(size_t) i]))
                shown.add (i);

        return shown;
    }

    //==============================================================================
    SearchableSongs::SearchableSongs (const juce::var& list)
    {
        const auto* array = list.getArray();

        // Anything but an array gives an empty list.
        if (array == nullptr)
            return;

        songs.reserve ((size_t) array->size());

        for (const auto& item : *array)
        {
            const SongRecord record (item);
            // Every array item gets an entry, a non-record too, whose fields read empty. This
            // keeps indexes aligned with the array.
            auto& song = songs.emplace_back();
            song.text = foldForSearch (record.title()) + "\n" + foldForSearch (record.genre());

            for (int i = 0; i < record.numTakes(); ++i)
            {
                const auto take = record.take (i);
                // An empty or unreadable key becomes nullopt once here, not on every search.
                song.takes.push_back ({ take.bpm(), parseKey (take.key()) });
            }
        }
    }
} // namespace kalo
