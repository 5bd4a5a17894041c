/*
 * Checks how LyricsFormat::textToSections splits text into named sections. Each table case is
 * parsed with its lines joined by LF, by CR LF and by CR, and again with a final LF added. Every
 * time it must give the same names and texts, with no error. The cases expect these rules. A
 * heading is a line that is a bracketed name once trimmed, and a name that is blank inside gives
 * "Section". Lines before the first heading form a "Verse". Trailing whitespace goes. Blank lines
 * at a section's start and end vanish, while inner ones stay. The last tests look at the section
 * objects themselves.
 */
#include "LyricsTestHelpers.h"

#include <gtest/gtest.h>

using namespace lyrics_test;

namespace
{
    struct ParseCase
    {
        const char* label;
        std::vector<std::string> lines;
        std::vector<Section> expected;
    };

    std::ostream& operator<< (std::ostream& out, const ParseCase& c) { return out << c.label; }

    // Lines are joined with LF here; the line break tests below join the same lines with CR LF and CR.
    const ParseCase parseCases[] = {
        { "WorkedExample",
          { "", "Hello there", "[Chorus]", "", "  la la   ", "", "la", "", "[ ]", "[]" },
          { { "Verse", "Hello there" }, { "Chorus", "  la la\n\nla" }, { "Section", "[]" } } },
        { "EmptyText", {}, {} },
        { "BlankLinesOnly", { "", "   ", "\t", "", "" }, {} },
        { "NoHeadingIsOneVerse", { "first line", "  second line" }, { { "Verse", "first line\n  second line" } } },
        { "BlankLinesBeforeLyricsAreSkipped", { "", " ", "words" }, { { "Verse", "words" } } },
        { "BlankLinesUnderHeadingAndAtEndVanish", { "[A]", "", "  ", "x", "", "\t", "" }, { { "A", "x" } } },
        { "BlankLinesBetweenLyricsStay", { "[A]", "x", " \t ", "", "y" }, { { "A", "x\n\n\ny" } } },
        { "TrailingWhitespaceGoesLeadingStays", { "[A]", "\t x \t ", "  y  " }, { { "A", "\t x\n  y" } } },
        { "HeadingAfterHeadingLeavesEmptyText", { "[A]", "[B]", "b" }, { { "A", "" }, { "B", "b" } } },
        { "SameNameTwiceGivesTwoSections", { "[A]", "1", "[A]", "2" }, { { "A", "1" }, { "A", "2" } } },
        { "VerseBeforeFirstHeading", { "a", "", "[B]" }, { { "Verse", "a" }, { "B", "" } } },
        { "EmptyBracketsAreALyricLine", { "[]" }, { { "Verse", "[]" } } },
        { "TextAfterHeadingIsALyricLine", { "[Chorus] again" }, { { "Verse", "[Chorus] again" } } },
        { "SpacesInsideBrackets", { "[ Chorus ]" }, { { "Chorus", "" } } },
        { "SpacesAroundHeading", { "  [Chorus]  " }, { { "Chorus", "" } } },
        { "BlankHeadingIsSection", { "[ ]", "x", "[\t]" }, { { "Section", "x" }, { "Section", "" } } },
        { "NestedBrackets", { "[[x]]" }, { { "[x]", "" } } },
        { "ShortestHeading", { "[x]" }, { { "x", "" } } },
        { "HalfBracketedLinesAreLyrics",
          { "[A]", "[Chorus", "Chorus]", "a [b] c" },
          { { "A", "[Chorus\nChorus]\na [b] c" } } },
        { "NamesAreCaseSensitiveAndKeepInnerSpaces",
          { "[verse  1]", "[Verse 1]" },
          { { "verse  1", "" }, { "Verse 1", "" } } },
        { "MultiByteText", { "[Refrain ♪ 雪]", "  Ça va 🎵  " }, { { "Refrain ♪ 雪", "  Ça va 🎵" } } },
    };

    class ParseTest : public testing::TestWithParam<ParseCase>
    {
    };

    // In WorkedExample the leading blank line is skipped and "Hello there" becomes the Verse. The
    // blank after [Chorus] is dropped, "  la la   " loses only its trailing spaces, and the inner
    // blank line stays while the last one goes. "[ ]" opens a section named Section, and "[]" is
    // not a heading, so it is that section's text.
    TEST_P (ParseTest, LineFeeds)
    {
        auto& c = GetParam();
        EXPECT_EQ (parse (join (c.lines, "\n")).sections, c.expected);
    }

    TEST_P (ParseTest, WindowsLineBreaks)
    {
        auto& c = GetParam();
        EXPECT_EQ (parse (join (c.lines, "\r\n")).sections, c.expected);
    }

    TEST_P (ParseTest, OldMacLineBreaks)
    {
        auto& c = GetParam();
        EXPECT_EQ (parse (join (c.lines, "\r")).sections, c.expected);
    }

    TEST_P (ParseTest, FinalLineBreakChangesNothing)
    {
        auto& c = GetParam();
        // For EmptyText this parses a lone "\n", which must still give no sections.
        EXPECT_EQ (parse (join (c.lines, "\n") + "\n").sections, c.expected);
    }

    TEST_P (ParseTest, WithinLimits) { EXPECT_EQ (parse (join (GetParam().lines, "\n")).error, ""); }

    INSTANTIATE_TEST_SUITE_P (Lyrics, ParseTest, testing::ValuesIn (parseCases),
                              [] (const testing::TestParamInfo<ParseCase>& caseInfo)
                              { return std::string (caseInfo.param.label); });

    // The later "\n\r" is an LF followed by a lone CR, which likewise leaves one empty line
    // between y and z.
    TEST (LyricsLineBreaks, MixedBreaksSplitLikeSeparateLines)
    {
        // "\r\r\n" is a lone CR followed by a CR LF: one empty line between x and y.
        EXPECT_EQ (parse (std::string ("[A]\r\nx\r\r\ny\n\rz")).sections,
                   (std::vector<Section> { { "A", "x\n\ny\n\nz" } }));
    }

    // Both the order and the names of the properties are checked, and the id must be a string even
    // when the parser makes it up.
    TEST (LyricsSectionObjects, HoldIdNameAndTextStringsInThatOrder)
    {
        auto parsed = parse (std::string ("[Chorus]\nla"));
        ASSERT_EQ (parsed.list.size(), 1);

        auto* object = parsed.list[0].getDynamicObject();
        ASSERT_NE (object, nullptr);

        auto& properties = object->getProperties();
        ASSERT_EQ (properties.size(), 3);
        EXPECT_EQ (properties.getName (0).toString(), "id");
        EXPECT_EQ (properties.getName (1).toString(), "name");
        EXPECT_EQ (properties.getName (2).toString(), "text");

        for (int i = 0; i < properties.size(); ++i)
            EXPECT_TRUE (properties.getValueAt (i).isString()) << properties.getName (i).toString();
    }

    // Text without sections must still give an array, empty rather than void.
    TEST (LyricsSectionObjects, EmptyTextGivesAnEmptyArray)
    {
        auto parsed = parse (std::string ("\n\n"));
        EXPECT_TRUE (parsed.list.isArray());
        EXPECT_EQ (parsed.list.size(), 0);
    }
} // namespace
