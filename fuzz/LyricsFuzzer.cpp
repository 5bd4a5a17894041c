// libFuzzer target for the lyrics text conversions.
//
// Input: the first byte picks how the previous section list is made (low 3 bits) and how often the text or
// its last line is repeated (high 5 bits), to reach the length and section limits; the rest is the lyrics
// text as UTF-8, where bytes that are not valid UTF-8 stand for the Latin-1 character of the same value.
//
// Checked on every input: the sections match a literal model of the text rules, the limit message is the
// right one, names are never empty, texts never start or end with a line feed, every id is non-empty, ids
// come from the previous list exactly where the model says and are otherwise well-formed new ids, and a
// parse -> print -> parse round trip keeps every name and text.

#include "LyricsReference.h"
#include "plugin/lyrics/LyricsFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
    // Repeating the text stops at these sizes: well past the limits, small enough to keep runs fast (the
    // model's id matching is quadratic in the number of sections).
    constexpr size_t maxCodePoints = 6000;
    constexpr size_t maxHeadingMarks = 120;

    [[noreturn]] void fail (const char* what, const juce::String& detail)
    {
        std::fprintf (stderr, "lyrics fuzzer: %s\n%s\n", what, detail.toRawUTF8());
        std::abort();
    }

#define LYRICS_CHECK(condition, detail)                                                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
            fail (#condition, detail);                                                                                 \
    } while (false)

    /** Decodes strict UTF-8; any byte that does not start a valid sequence is taken as a Latin-1 character.
        NUL bytes are dropped, as a text cannot hold them. */
    std::u32string decode (const uint8_t* data, size_t size)
    {
        static constexpr char32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        std::u32string text;

        for (size_t i = 0; i < size;)
        {
            const auto lead = data[i];
            const size_t extra = (lead >= 0xc2 && lead <= 0xdf)   ? 1
                                 : (lead >= 0xe0 && lead <= 0xef) ? 2
                                 : (lead >= 0xf0 && lead <= 0xf4) ? 3
                                                                  : 0;
            char32_t c = lead & (0x3fu >> extra);
            bool valid = extra > 0 && i + extra < size;

            for (size_t k = 1; valid && k <= extra; ++k)
            {
                valid = (data[i + k] & 0xc0) == 0x80;
                c = (c << 6) | (data[i + k] & 0x3fu);
            }

            valid = valid && c >= smallest[extra] && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);

            if (valid)
                i += extra + 1;
            else
                c = data[i++];

            if (c != 0)
                text += c;
        }

        return text;
    }

    /** A small deterministic generator, seeded from the input, for shaping the previous list. */
    struct Dice
    {
        explicit Dice (const uint8_t* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
                state = (state ^ data[i]) * 1099511628211ull;
        }

        uint32_t next (uint32_t bound)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return bound == 0 ? 0 : (uint32_t) (state % bound);
        }

        uint64_t state = 14695981039346656037ull;
    };

    juce::var sectionObject (const juce::var& id, const juce::var& name)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("id", id);
        object->setProperty ("name", name);
        object->setProperty ("text", "");
        return juce::var (object.get());
    }

    /** A previous list built from the parsed names: kept, emptied, renamed, duplicated, dropped or shuffled
        entries, with stray non-section values in between. Ids are "P<n>" so they never look like new ids. */
    juce::var makePrevious (int mode, const juce::StringArray& names, Dice& dice)
    {
        if (mode == 0)
            return {};

        if (mode == 1)
            return juce::var (names.joinIntoString ("\n"));

        if (mode == 2)
            return sectionObject ("P0", names.isEmpty() ? juce::String ("Verse") : names[0]);

        juce::Array<juce::var> list;
        const int entries = names.size() + (int) dice.next (3);
        int counter = 0;

        for (int i = 0; i < entries; ++i)
        {
            auto name = juce::var (i < names.size() ? names[i] : juce::String ("Extra"));
            auto id = juce::var ("P" + juce::String (counter++));

            switch (dice.next (mode == 3 ? 1 : 9))
            {
                case 1:
                    id = juce::String();
                    break;
                case 2:
                    name = names.isEmpty() ? juce::String ("Verse") : names[(int) dice.next ((uint32_t) names.size())];
                    break;
                case 3:
                    name = name.toString().toLowerCase();
                    break;
                case 4:
                    continue;
                case 5:
                    list.add (juce::var ((int) dice.next (100)));
                    break;
                case 6:
                    id = juce::var ((int) dice.next (1000) + 1000);
                    break;
                case 7:
                    list.add (sectionObject ("P" + juce::String (counter++), name));
                    break;
                default:
                    break;
            }

            list.add (sectionObject (id, name));
        }

        if (mode >= 6)
            for (int i = list.size() - 1; i > 0; --i)
                list.swap (i, (int) dice.next ((uint32_t) i + 1));

        return list;
    }

    bool isNewId (const juce::String& id)
    {
        if (id.length() != 36)
            return false;

        for (int i = 0; i < 36; ++i)
        {
            const auto c = id[i];
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;

            if (dash ? c != '-' : ! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }

        return id[14] == '4' && juce::String ("89ab").containsChar (id[19]);
    }

    juce::StringArray idsIn (const juce::var& list)
    {
        juce::StringArray ids;

        if (auto* array = list.getArray())
            for (auto& item : *array)
                ids.add (item["id"].toString());

        return ids;
    }

    juce::String describe (const juce::var& list) { return juce::JSON::toString (list, true); }

    /** Checks one result of textToSections against the model and the list's own invariants, and returns its
        names. */
    juce::StringArray checkSections (const juce::var& list, const juce::String& error,
                                     const std::vector<lyrics_reference::Section>& expected)
    {
        LYRICS_CHECK (list.isArray(), describe (list));
        LYRICS_CHECK (list.size() == (int) expected.size(), describe (list));
        LYRICS_CHECK (error == lyrics_reference::limitMessage (expected), error + "\n" + describe (list));

        juce::StringArray names;

        for (int i = 0; i < list.size(); ++i)
        {
            auto* object = list[i].getDynamicObject();
            LYRICS_CHECK (object != nullptr, describe (list));

            auto& properties = object->getProperties();
            LYRICS_CHECK (properties.size() == 3 && properties.getName (0).toString() == "id"
                              && properties.getName (1).toString() == "name"
                              && properties.getName (2).toString() == "text",
                          describe (list[i]));

            const auto id = list[i]["id"].toString();
            const auto name = list[i]["name"].toString();
            const auto text = list[i]["text"].toString();

            LYRICS_CHECK (id.isNotEmpty(), describe (list[i]));
            LYRICS_CHECK (name.isNotEmpty(), describe (list[i]));
            LYRICS_CHECK (name == name.trim() && ! name.containsAnyOf ("\r\n"), describe (list[i]));
            LYRICS_CHECK (! text.startsWithChar ('\n') && ! text.endsWithChar ('\n'), describe (list[i]));
            LYRICS_CHECK (! text.containsChar ('\r'), describe (list[i]));
            LYRICS_CHECK (name == lyrics_reference::fromCodePoints (expected[(size_t) i].name),
                          name + " vs " + lyrics_reference::fromCodePoints (expected[(size_t) i].name));
            LYRICS_CHECK (text == lyrics_reference::fromCodePoints (expected[(size_t) i].text),
                          text + "\nvs\n" + lyrics_reference::fromCodePoints (expected[(size_t) i].text));

            names.add (name);
        }

        return names;
    }

    void checkIds (const juce::var& list, const juce::var& previous)
    {
        juce::StringArray names;

        for (int i = 0; i < list.size(); ++i)
            names.add (list[i]["name"].toString());

        const auto expected = lyrics_reference::expectedIds (names, previous);
        std::set<juce::String> previousIds;

        if (auto* array = previous.getArray())
            for (auto& item : *array)
                previousIds.insert (item["id"].toString());

        std::set<juce::String> newIds;

        for (int i = 0; i < list.size(); ++i)
        {
            const auto id = list[i]["id"].toString();
            const auto detail = [&]
            {
                return "section " + juce::String (i) + ": " + id + " expected " + expected[(size_t) i] + "\n"
                       + describe (previous);
            };

            if (expected[(size_t) i].isNotEmpty())
            {
                LYRICS_CHECK (id == expected[(size_t) i], detail());
            }
            else
            {
                LYRICS_CHECK (isNewId (id), detail());
                LYRICS_CHECK (previousIds.count (id) == 0, detail());
                LYRICS_CHECK (newIds.insert (id).second, detail());
            }
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto flags = data[0];
    auto codePoints = decode (data + 1, size - 1);

    if (const auto repeats = (size_t) (flags >> 3); repeats > 0 && ! codePoints.empty())
    {
        // An even count repeats the whole text, an odd one repeats its last line eight times as often.
        const auto lastLine = codePoints.find_last_of (U"\r\n");
        const bool wholeText = repeats % 2 == 0 || lastLine == std::u32string::npos;
        const auto once = wholeText ? codePoints : codePoints.substr (lastLine + 1);
        const auto copies = wholeText ? repeats : repeats * 8;
        const auto marksOnce = (size_t) std::count (once.begin(), once.end(), U'[');

        for (size_t r = 0, marks = marksOnce;
             r < copies && codePoints.size() + once.size() + 1 <= maxCodePoints && marks + marksOnce <= maxHeadingMarks;
             ++r, marks += marksOnce)
            codePoints += U"\n" + once;
    }

    const auto text = lyrics_reference::fromCodePoints (codePoints);
    const auto expected = lyrics_reference::readSections (lyrics_reference::toCodePoints (text));

    // Without a previous list: every id is new.
    juce::String error;
    const auto first = LyricsFormat::textToSections (text, {}, error);
    const auto names = checkSections (first, error, expected);
    checkIds (first, {});

    // Print and read back: the same names and texts, and the text prints the same again.
    const auto printed = LyricsFormat::sectionsToText (first);
    juce::String reprintedError;
    const auto reread = LyricsFormat::textToSections (printed, first, reprintedError);
    checkSections (reread, reprintedError, expected);
    LYRICS_CHECK (idsIn (reread) == idsIn (first), printed);
    LYRICS_CHECK (LyricsFormat::sectionsToText (reread) == printed, printed);

    // With a previous list shaped from the names.
    Dice dice (data, size);
    const auto previous = makePrevious (flags & 7, names, dice);
    juce::String secondError;
    const auto second = LyricsFormat::textToSections (text, previous, secondError);
    checkSections (second, secondError, expected);
    checkIds (second, previous);

    // Printing any value at all must not fail.
    LyricsFormat::sectionsToText (previous);

    return 0;
}
