/*
 * Checks the size limits LyricsFormat::textToSections enforces and which error it reports when
 * several are broken: at most 30 sections, names of 60 characters and texts of 4000 characters,
 * counted in characters rather than UTF-8 bytes. Each case writes its sections as "[name]" blocks
 * and parses them. It expects the exact error message, empty within limits, and every section back
 * unchanged, so an error drops nothing. The section count wins over any other problem, then the
 * first offending section in order, and within a section its name is checked before its text.
 */
#include "LyricsTestHelpers.h"

#include <gtest/gtest.h>

using namespace lyrics_test;

namespace
{
    const std::string tooManySections = "A song can have 30 sections at most.";
    const std::string nameTooLong = "Section names can be 60 characters at most.";

    std::string textTooLong (const std::string& name) { return "[" + name + "] is too long: 4000 characters at most."; }

    /** `count` characters of one to four bytes each, so that a byte count would overshoot every limit. */
    std::string chars (int count)
    {
        // These characters take 2, 3, 4 and 1 bytes, 2.5 on average: chars (61) is 15 whole cycles
        // plus "é", which makes 152 bytes for 61 characters.
        static const char* const cycle[] = { "é", "雪", "🎵", "a" };
        std::string s;

        for (int i = 0; i < count; ++i)
            s += cycle[i % 4];

        return s;
    }

    /** A section text of exactly `count` characters, line feeds included: lines of 99 characters. */
    std::string textOfLength (int count)
    {
        static const char* const cycle[] = { "é", "雪", "🎵", "a" };
        std::string s;

        for (int i = 0; i < count; ++i)
            s += (i % 100 == 99 && i != count - 1) ? "\n" : cycle[i % 4];

        return s;
    }

    std::vector<Section> numberedSections (int count, const std::string& text = "la")
    {
        std::vector<Section> sections;

        for (int i = 0; i < count; ++i)
            sections.push_back ({ "Teil " + std::to_string (i + 1) + " ♪", text });

        return sections;
    }

    // Takes the list by value and returns the changed copy, so several cases can derive from one
    // numberedSections result.
    std::vector<Section> with (std::vector<Section> sections, size_t index, Section replacement)
    {
        sections[index] = std::move (replacement);
        return sections;
    }

    struct LimitCase
    {
        const char* label;
        std::vector<Section> sections;
        std::string expectedError;
    };

    std::ostream& operator<< (std::ostream& out, const LimitCase& c) { return out << c.label; }

    const LimitCase limitCases[] = {
        { "NameOf60Characters", { { chars (60), "la" } }, "" },
        { "NameOf61Characters", { { chars (61), "la" } }, nameTooLong },
        { "TextOf4000Characters", { { "Chorus", textOfLength (4000) } }, "" },
        { "TextOf4001Characters", { { "Chorus", textOfLength (4001) } }, textTooLong ("Chorus") },
        { "TextTooLongNamesItsSection",
          { { "Intro", "la" }, { "Refrain 雪", textOfLength (4001) } },
          textTooLong ("Refrain 雪") },
        { "ThirtySections", numberedSections (30), "" },
        { "ThirtyOneSections", numberedSections (31), tooManySections },
        { "ThirtyOneSectionsWinOverLongName", with (numberedSections (31), 3, { chars (61), "la" }), tooManySections },
        { "ThirtyOneSectionsWinOverLongText", with (numberedSections (31), 0, { "Chorus", textOfLength (4001) }),
          tooManySections },
        { "FirstTextTooLongBeforeSecondNameTooLong",
          { { "Chorus", textOfLength (4001) }, { chars (61), "la" } },
          textTooLong ("Chorus") },
        { "FirstNameTooLongBeforeSecondTextTooLong",
          { { chars (61), "la" }, { "Chorus", textOfLength (4001) } },
          nameTooLong },
        { "NameTooLongWinsOverItsOwnTextTooLong", { { chars (61), textOfLength (4001) } }, nameTooLong },
        { "LargestValidSong", numberedSections (30, textOfLength (4000)), "" },
    };

    class LimitTest : public testing::TestWithParam<LimitCase>
    {
    };

    TEST_P (LimitTest, ReportsTheRightProblemAndKeepsTheWholeList)
    {
        auto& c = GetParam();
        std::vector<std::string> blocks;

        for (auto& section : c.sections)
            blocks.push_back ("[" + section.name + "]\n" + section.text);

        auto parsed = parse (join (blocks, "\n"));

        EXPECT_EQ (parsed.error, c.expectedError);
        // Sections must come back whole even when an error is reported.
        EXPECT_EQ (parsed.sections, c.sections);
    }

    INSTANTIATE_TEST_SUITE_P (Lyrics, LimitTest, testing::ValuesIn (limitCases),
                              [] (const testing::TestParamInfo<LimitCase>& caseInfo)
                              { return std::string (caseInfo.param.label); });

    TEST (LyricsLimits, TestTextsHaveTheLengthsTheySay)
    {
        // Guards the builders the limit cases rely on: lengths in characters, well above in bytes.
        EXPECT_EQ (utf8 (chars (61)).length(), 61);
        EXPECT_GT (chars (61).size(), 61u * 2);
        EXPECT_EQ (utf8 (textOfLength (4001)).length(), 4001);
        EXPECT_GT (textOfLength (4001).size(), 4001u * 2);
    }

    TEST (LyricsLimits, ErrorIsLeftEmptyWhenWithinLimits)
    {
        juce::String error;
        LyricsFormat::textToSections ("[A]\nla", {}, error);
        EXPECT_TRUE (error.isEmpty());
    }
} // namespace
