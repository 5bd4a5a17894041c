/*
 * Checks how LyricsFormat::textToSections gives each parsed section an id when a previous section
 * list is passed in. Each table case turns its headings into "[heading]" lines, parses them
 * against the previous list and compares the ids one by one. Where newId appears, the parser must
 * make up an id, which is checked for its shape and for not repeating within the same result.
 * Further tests cover the verse that comes before any heading, new ids across many parses, and the
 * shape check the table relies on.
 */
#include "LyricsTestHelpers.h"

#include <gtest/gtest.h>

#include <set>

using namespace lyrics_test;

namespace
{
    // A marker that is never compared with a real id: where expectedIds holds it, the test checks
    // the shape and uniqueness instead of equality.
    const std::string newId = "(new)";

    struct IdCase
    {
        const char* label;
        juce::var previous;
        std::vector<std::string> headings;
        std::vector<std::string> expectedIds; // newId where a fresh id is expected
    };

    std::ostream& operator<< (std::ostream& out, const IdCase& c) { return out << c.label; }

    // A previous list of a number, a string, a void and an object with a name but no id; the case
    // using it expects a new id even for "D", whose name the last element shares.
    juce::var nonObjects()
    {
        juce::Array<juce::var> list;
        list.add (5);
        list.add ("A");
        list.add (juce::var());

        juce::DynamicObject::Ptr noId (new juce::DynamicObject());
        noId->setProperty ("name", "D");
        list.add (juce::var (noId.get()));
        return list;
    }

    // The cases expect name matches to claim ids before positions do. In WorkedExample, Chorus,
    // Verse 1 and Verse 2 take P2, P1 and P3 by name, so Bridge at position 2 cannot take P3 and
    // gets a new id, as does Outro past the list's end. An empty id still uses up its match but
    // yields a new id, and 42 is read as "42".
    const IdCase idCases[] = {
        { "WorkedExample",
          sectionList ({ { "P1", "Verse 1" }, { "P2", "Chorus" }, { "P3", "Verse 2" } }),
          { "Chorus", "Verse 1", "Bridge", "Verse 2", "Outro" },
          { "P2", "P1", "P3", newId, newId } },
        { "UnchangedHeadingsKeepTheirIds",
          sectionList ({ { "P1", "A" }, { "P2", "B" } }),
          { "A", "B" },
          { "P1", "P2" } },
        { "RenamedSectionKeepsIdByPosition",
          sectionList ({ { "P1", "A" }, { "P2", "B" } }),
          { "A", "C" },
          { "P1", "P2" } },
        { "NameMatchIsCaseSensitive",
          sectionList ({ { "P1", "Verse" }, { "P2", "chorus" } }),
          { "Chorus", "Verse" },
          { "P1", "P2" } },
        { "SecondOfSameNameGetsNewId", sectionList ({ { "P1", "Chorus" } }), { "Chorus", "Chorus" }, { "P1", newId } },
        { "SecondOfSameNameTakesIdByPosition",
          sectionList ({ { "P1", "Chorus" }, { "P2", "Verse" } }),
          { "Chorus", "Chorus" },
          { "P1", "P2" } },
        { "SameNamesMatchInOrder", sectionList ({ { "P1", "A" }, { "P2", "A" } }), { "A", "A" }, { "P1", "P2" } },
        { "NameMatchedIdIsNotTakenAgainByPosition",
          sectionList ({ { "P1", "A" }, { "P2", "B" } }),
          { "B", "C" },
          { "P2", newId } },
        { "EmptyIdIsSkippedForALaterNameMatch",
          sectionList ({ { "", "Chorus" }, { "P2", "Chorus" } }),
          { "Chorus" },
          { "P2" } },
        { "EmptyIdByNameUsesUpThePosition",
          sectionList ({ { "", "Chorus" }, { "P2", "X" } }),
          { "Chorus", "Y" },
          { newId, "P2" } },
        { "EmptyIdByPositionGivesNewId", sectionList ({ { "", "A" } }), { "B" }, { newId } },
        { "IdsAreReadAsStrings", sectionList ({ { 42, "A" } }), { "A" }, { "42" } },
        { "ElementsThatAreNotSectionsGiveNoIds", nonObjects(), { "A", "B", "C", "D" }, { newId, newId, newId, newId } },
        { "NoPrevious", juce::var(), { "A", "B" }, { newId, newId } },
        { "PreviousIsAString", juce::var ("A"), { "A" }, { newId } },
        { "PreviousIsASingleObject", sectionList ({ { "P1", "A" } })[0], { "A" }, { newId } },
        { "PreviousIsANumber", juce::var (1), { "A" }, { newId } },
    };

    class IdTest : public testing::TestWithParam<IdCase>
    {
    };

    TEST_P (IdTest, AssignsKnownAndNewIds)
    {
        auto& c = GetParam();
        std::vector<std::string> lines;

        for (auto& heading : c.headings)
            lines.push_back ("[" + heading + "]");

        auto ids = idsOf (parse (join (lines, "\n"), c.previous).list);
        ASSERT_EQ (ids.size(), c.expectedIds.size());

        std::set<std::string> newIds;

        for (size_t i = 0; i < ids.size(); ++i)
        {
            SCOPED_TRACE ("section " + std::to_string (i) + " [" + c.headings[i] + "]");

            if (c.expectedIds[i] == newId)
            {
                EXPECT_TRUE (isNewSectionId (ids[i])) << ids[i];
                // The second member of insert's result is false for a value already in the set, so
                // two new ids that coincide in one result fail here.
                EXPECT_TRUE (newIds.insert (ids[i]).second) << "repeated id " << ids[i];
            }
            else
            {
                EXPECT_EQ (ids[i], c.expectedIds[i]);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Lyrics, IdTest, testing::ValuesIn (idCases),
                              [] (const testing::TestParamInfo<IdCase>& caseInfo)
                              { return std::string (caseInfo.param.label); });

    // Text with no heading parses as one section named Verse, which takes P1 by that name rather
    // than P9 by position 0.
    TEST (LyricsIds, SectionBeforeFirstHeadingMatchesAPreviousVerse)
    {
        auto parsed = parse (std::string ("just lines"), sectionList ({ { "P9", "Intro" }, { "P1", "Verse" } }));
        EXPECT_EQ (idsOf (parsed.list), std::vector<std::string> { "P1" });
    }

    // Four parses of the same 30 headings give 120 ids, and each must have the new-id shape and
    // differ from all the others, so repeated parses never reuse an id.
    TEST (LyricsIds, NewIdsAreVersion4UuidsAndDiffer)
    {
        std::vector<std::string> lines;

        for (int i = 0; i < 30; ++i)
            lines.push_back ("[Part " + std::to_string (i) + "]");

        const auto text = join (lines, "\n");
        std::set<std::string> seen;

        for (int round = 0; round < 4; ++round)
        {
            for (auto& id : idsOf (parse (text).list))
            {
                EXPECT_TRUE (isNewSectionId (id)) << id;
                EXPECT_TRUE (seen.insert (id).second) << "repeated id " << id;
            }
        }
    }

    TEST (LyricsIds, ShapeCheckRejectsNearMisses)
    {
        // Guards the helper the other id tests rely on.
        EXPECT_TRUE (isNewSectionId ("3f2b8c1e-9a0d-4e5f-b6a7-0c1d2e3f4a5b"));
        // Each near miss breaks one rule: uppercase hex, a version digit 3 at index 14, a variant
        // character c at index 19, and a missing hyphen at index 8 padded back to 36 characters.
        // The last near miss is only 35 long.
        EXPECT_FALSE (isNewSectionId ("3F2B8C1E-9A0D-4E5F-B6A7-0C1D2E3F4A5B"));
        EXPECT_FALSE (isNewSectionId ("3f2b8c1e-9a0d-3e5f-b6a7-0c1d2e3f4a5b"));
        EXPECT_FALSE (isNewSectionId ("3f2b8c1e-9a0d-4e5f-c6a7-0c1d2e3f4a5b"));
        EXPECT_FALSE (isNewSectionId ("3f2b8c1e9a0d-4e5f-b6a7-0c1d2e3f4a5b0"));
        EXPECT_FALSE (isNewSectionId ("3f2b8c1e-9a0d-4e5f-b6a7-0c1d2e3f4a5"));
    }
} // namespace
