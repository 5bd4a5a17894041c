/*
 * Checks LyricsFormat::sectionsToText, which writes each section as "[name]" on its own line
 * followed by its text, with a blank line between sections. Missing or non-text properties are
 * expected to be written as text, and anything but a non-empty list gives empty text. Printing and
 * parsing must agree. A printed list parses back to the same names and texts. When read with the
 * list it came from, it also keeps the same ids.
 */
#include "LyricsTestHelpers.h"

#include <gtest/gtest.h>

using namespace lyrics_test;

namespace
{
    juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object.get());
    }

    TEST (LyricsToText, WorkedExampleGetsWrittenHeadings)
    {
        auto parsed = parse (std::string ("\nHello there\n[Chorus]\n\n  la la   \n\nla\n\n[ ]\n[]"));

        EXPECT_EQ (print (parsed.list), "[Verse]\nHello there\n\n[Chorus]\n  la la\n\nla\n\n[Section]\n[]");
    }

    TEST (LyricsToText, EmptyLastSectionEndsWithOneLineFeed)
    {
        juce::Array<juce::var> list;
        list.add (objectWith ({ { "id", "P1" }, { "name", "A" }, { "text", "a" } }));
        list.add (objectWith ({ { "id", "P2" }, { "name", "B" }, { "text", "" } }));

        // The empty last section prints as "[B]" plus one line feed, and parsing that text gives
        // back both sections.
        const auto text = print (list);
        EXPECT_EQ (text, "[A]\na\n\n[B]\n");
        EXPECT_EQ (parse (text).sections, namesAndTexts (list));
    }

    TEST (LyricsToText, MissingPropertiesReadAsEmpty)
    {
        juce::Array<juce::var> list;
        list.add (objectWith ({ { "name", "A" } }));
        list.add (objectWith ({ { "text", "t" } }));
        list.add (7);

        // Reads as "[A]\n", the blank-line separator, "[]\nt", the separator and "[]\n": the
        // element 7 prints like a section with no name and no text.
        EXPECT_EQ (print (list), "[A]\n\n\n[]\nt\n\n[]\n");
    }

    TEST (LyricsToText, NonTextValuesAreWrittenAsText)
    {
        juce::Array<juce::var> list;
        list.add (objectWith ({ { "name", 2 }, { "text", 3.5 } }));

        EXPECT_EQ (print (list), "[2]\n3.5");
    }

    TEST (LyricsToText, AnythingButAListGivesEmptyText)
    {
        for (auto& value : { juce::var(), juce::var ("[A]\nla"), juce::var (3), objectWith ({ { "name", "A" } }),
                             juce::var (juce::Array<juce::var>()) })
            EXPECT_EQ (print (value), "") << juce::JSON::toString (value, true);
    }

    struct RoundTripCase
    {
        const char* label;
        std::string text;
    };

    std::ostream& operator<< (std::ostream& out, const RoundTripCase& c) { return out << c.label; }

    class RoundTripTest : public testing::TestWithParam<RoundTripCase>
    {
    };

    // The printed text must also be a fixed point: printing the reparsed list gives the same text
    // again.
    TEST_P (RoundTripTest, ParsePrintParseKeepsNamesAndTexts)
    {
        auto first = parse (GetParam().text);
        const auto printed = print (first.list);
        auto second = parse (printed);

        EXPECT_EQ (second.sections, first.sections) << "printed as:\n" << printed;
        EXPECT_EQ (print (second.list), printed);
    }

    TEST_P (RoundTripTest, ReparsingWithTheLoadedListKeepsEveryId)
    {
        // What the editor does: show a loaded list as text, then read the text back with that list.
        auto loaded = parse (GetParam().text);
        // Passing the loaded list as previous must give each section its own id back, by name or
        // by position.
        auto saved = parse (LyricsFormat::sectionsToText (loaded.list), loaded.list);

        EXPECT_EQ (idsOf (saved.list), idsOf (loaded.list));
    }

    const RoundTripCase roundTripCases[] = {
        { "WorkedExample", "\nHello there\n[Chorus]\n\n  la la   \n\nla\n\n[ ]\n[]" },
        { "MixedLineBreaksAndRepeatedName", "[A]\r\n  x\r\n\r\n\r\ny\r[B]\r[A]\r\nsame name" },
        { "NoHeading", "just one verse\n\twith a tab" },
        { "BracketLines", "[[x]]\n[x]\n[]\n[ y ] z\n  [  ]  \n]\n[" },
        { "MultiByteAndTrailingBlankLines", "[Refrain ♪ 雪]\n  Ça va 🎵  \n\n\n\n[Leer]\n\n\n" },
        { "EmptySections", "[A]\n[B]\n[C]\n\n[D]\n" },
        { "EmptyText", "" },
    };

    INSTANTIATE_TEST_SUITE_P (Lyrics, RoundTripTest, testing::ValuesIn (roundTripCases),
                              [] (const testing::TestParamInfo<RoundTripCase>& caseInfo)
                              { return std::string (caseInfo.param.label); });
} // namespace
