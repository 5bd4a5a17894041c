/*
 * Tests how songs and takes are shown. Pure helpers build a song row's second line and a take box
 * item from JSON records. The editor is then checked against the demo library served by the test
 * service: song list, take box, files pane, which song and take get selected when the list
 * arrives, refresh, opening the song page, the tempo hint and the header's host status line. Where
 * a test needs different data, the songs reply is replaced with setFault before the editor opens,
 * so openReady loads that reply.
 */
#include "editor/EditorFixture.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    // Parses a UTF-8 literal as JSON so the cases can be written as raw string literals.
    juce::var parse (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

    //==============================================================================
    struct DetailCase
    {
        const char* song;
        const char* text;
    };

    inline void PrintTo (const DetailCase& c, std::ostream* os) { *os << c.song; }

    class SongDetailTest : public ::testing::TestWithParam<DetailCase>
    {
    };

    TEST_P (SongDetailTest, SecondLineOfARow)
    {
        EXPECT_EQ (kalo::SongColumn::songDetailText (kalo::SongRecord (parse (GetParam().song))),
                   juce::String::fromUTF8 (GetParam().text));
    }

    // "take" is singular only for exactly one, and a missing takes array counts as zero. Owner
    // access shows no suffix, while view, edit or no access at all adds "shared". An empty genre
    // still keeps its separator, leaving a leading space.
    INSTANTIATE_TEST_SUITE_P (
        Songs, SongDetailTest,
        ::testing::Values (
            DetailCase { R"({"genre":"Synthwave","access":"owner","takes":[{}]})", "Synthwave \xc2\xb7 1 take" },
            DetailCase { R"({"genre":"Pop","access":"owner","takes":[{},{}]})", "Pop \xc2\xb7 2 takes" },
            DetailCase { R"({"genre":"Pop","access":"owner","takes":[]})", "Pop \xc2\xb7 0 takes" },
            DetailCase { R"({"genre":"Pop","access":"owner"})", "Pop \xc2\xb7 0 takes" },
            DetailCase { R"({"genre":"","access":"owner","takes":[{}]})", " \xc2\xb7 1 take" },
            DetailCase { R"({"genre":"Folk","access":"view","takes":[{}]})", "Folk \xc2\xb7 1 take \xc2\xb7 shared" },
            DetailCase { R"({"genre":"Folk","access":"edit"})", "Folk \xc2\xb7 0 takes \xc2\xb7 shared" },
            DetailCase { R"({"genre":"Folk","takes":[{}]})", "Folk \xc2\xb7 1 take \xc2\xb7 shared" }));

    //==============================================================================
    struct TakeCase
    {
        const char* take;
        const char* label;
    };

    inline void PrintTo (const TakeCase& c, std::ostream* os) { *os << c.take; }

    class TakeLabelTest : public ::testing::TestWithParam<TakeCase>
    {
    };

    TEST_P (TakeLabelTest, TakeBoxItem)
    {
        EXPECT_EQ (kalo::TakePane::takeLabel (kalo::SongTake (parse (GetParam().take))),
                   juce::String::fromUTF8 (GetParam().label));
    }

    // Tempo is rounded to a whole number (127.5 shows 128, 92.4 shows 92). A zero or missing tempo
    // and an empty key are left out together with their separators. Numbers given as strings are
    // read as numbers.
    INSTANTIATE_TEST_SUITE_P (
        Takes, TakeLabelTest,
        ::testing::Values (
            TakeCase { R"({"number":1,"bpm":92.4,"key":"A minor"})", "Take 1  \xc2\xb7  92 BPM  \xc2\xb7  A minor" },
            TakeCase { R"({"number":3,"bpm":127.5,"key":""})", "Take 3  \xc2\xb7  128 BPM" },
            TakeCase { R"({"number":2,"bpm":0,"key":""})", "Take 2" }, TakeCase { R"({"number":4})", "Take 4" },
            TakeCase { R"({"number":5,"key":"G major"})", "Take 5  \xc2\xb7  G major" },
            TakeCase { R"({"number":"6","bpm":"92","key":"Am"})", "Take 6  \xc2\xb7  92 BPM  \xc2\xb7  Am" },
            // Fields of the wrong kind read as nothing, never as the framework's name for them.
            TakeCase { R"({"number":{"n":7},"bpm":[92],"key":{"k":"Am"}})", "Take " }));

    //==============================================================================
    TEST (SongRows, FieldsOfTheWrongKindShowNothingRatherThanTheFrameworksNameForThem)
    {
        // Title and genre of the first song are an object and an array. The accessible row names
        // below show both as empty, leaving only the take count after the comma.
        kalo::SongColumn column;
        column.setSongs (parse (R"([{"id":"a","title":{"t":"Night Drive"},"genre":["Pop"],"access":"owner",
                                     "takes":[{}]},
                                    {"id":"b","title":"Summer Rain","genre":"Folk","access":"owner","takes":[]}])"));

        auto* rows = column.songList.getModel();
        ASSERT_NE (rows, nullptr);
        ASSERT_EQ (rows->getNumRows(), 2);
        EXPECT_EQ (rows->getNameForRow (0), ", 1 take");
        EXPECT_EQ (rows->getNameForRow (1), "Summer Rain, Folk, 0 takes");
        EXPECT_EQ (kalo::SongColumn::songDetailText (column.songAt (0)), juce::String::fromUTF8 (" \xc2\xb7 1 take"));
    }

    //==============================================================================
    juce::StringArray takeItems (juce::ComboBox& box)
    {
        // Item text in box order, for comparing the whole take box at once.
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));

        return items;
    }

    TEST_F (EditorTest, ListShowsEverySongAndTheTakeBoxTheSelectedSongsTakes)
    {
        processor().song = demo::nightDriveId;
        // No take was saved, so the first take of the restored song is selected and stored in the
        // processor.
        auto& e = openReady();

        auto& list = child<juce::ListBox> (e, "songList");
        EXPECT_EQ (list.getModel()->getNumRows(), 6);
        EXPECT_EQ (e.getSongColumn().songAt (list.getSelectedRow()).id(), demo::nightDriveId);

        auto& takeBox = child<juce::ComboBox> (e, "takeBox");
        EXPECT_EQ (
            takeItems (takeBox),
            juce::StringArray (juce::String::fromUTF8 ("Take 1  \xc2\xb7  92 BPM  \xc2\xb7  A minor"), "Take 2"));
        EXPECT_EQ (takeBox.getSelectedItemIndex(), 0);
        EXPECT_EQ (processor().track, demo::nightDriveTake1);
    }

    TEST_F (EditorTest, ChoosingASongAndATakeStoresThemInTheProcessor)
    {
        auto& e = openReady();
        chooseSong (demo::openRoadId);
        EXPECT_EQ (processor().song, demo::openRoadId);
        EXPECT_EQ (processor().track, demo::openRoadTake1);
        // The files pane holds one row per file of the chosen take: five for Open Road's first
        // take.
        EXPECT_EQ (rows().size(), 5u);

        auto& takeBox = child<juce::ComboBox> (e, "takeBox");
        takeBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_EQ (processor().track, demo::openRoadTake2);
        EXPECT_EQ (e.currentTake().id(), demo::openRoadTake2);
        EXPECT_EQ (rows().size(), 1u) << "the files pane follows the take";

        chooseSong (demo::blankPageId);
        EXPECT_EQ (processor().song, demo::blankPageId);
        // Blank Page has no takes, so the box empties and the processor's track still names the
        // previous song's take.
        EXPECT_EQ (processor().track, demo::openRoadTake2) << "a song without takes leaves the take alone";
        EXPECT_EQ (takeBox.getNumItems(), 0);
        EXPECT_FALSE (e.currentTake().isValid());
        EXPECT_TRUE (rows().empty());
    }

    //==============================================================================
    struct RestoreCase
    {
        const char* savedSong;
        const char* savedTrack;
        const char* songsBody; // nullptr: the demo library
        // Row the list box should select, or -1 for none.
        int expectedRow;
        const char* expectedSong;
        const char* expectedTrack;
    };

    inline void PrintTo (const RestoreCase& c, std::ostream* os)
    {
        *os << "saved " << c.savedSong << " / " << c.savedTrack;
    }

    class RestoreTest : public EditorTest, public ::testing::WithParamInterface<RestoreCase>
    {
    };

    TEST_P (RestoreTest, SavedSongAndTakeAreSelectedWhenTheListArrives)
    {
        const auto c = GetParam();

        // Only cases with their own body replace the songs reply; the rest use the demo library.
        if (c.songsBody != nullptr)
            service->setFault ("GET", "/api/desktop/songs", { 200, c.songsBody });

        processor().song = c.savedSong;
        processor().track = c.savedTrack;
        auto& e = openReady();

        EXPECT_EQ (child<juce::ListBox> (e, "songList").getSelectedRow(), c.expectedRow);
        EXPECT_EQ (processor().song, c.expectedSong);
        EXPECT_EQ (processor().track, c.expectedTrack);
        EXPECT_EQ (e.currentTake().id(), c.expectedTrack);
    }

    // Two songs share the id "dup", and the later one has two takes that share the id "l1".
    const char* const duplicateSongs = R"([
        {"id":"a","title":"First","access":"owner","takes":[{"id":"a1","number":1}]},
        {"id":"dup","title":"Early copy","access":"owner","takes":[{"id":"e1","number":1}]},
        {"id":"dup","title":"Late copy","access":"owner","takes":[{"id":"l1","number":1},{"id":"l1","number":2}]}
    ])";

    // An unknown saved song falls back to row 0 and its first take, and so does a known song whose
    // saved take is gone. A duplicated song id resolves to the later copy at row 2, and an empty
    // saved selection picks the first song.
    INSTANTIATE_TEST_SUITE_P (Cases, RestoreTest,
                              ::testing::Values (RestoreCase { demo::openRoadId, demo::openRoadTake2, nullptr, 3,
                                                               demo::openRoadId, demo::openRoadTake2 },
                                                 RestoreCase { "gone", "gone-take", nullptr, 0, demo::nightDriveId,
                                                               demo::nightDriveTake1 },
                                                 RestoreCase { demo::nightDriveId, "gone-take", nullptr, 0,
                                                               demo::nightDriveId, demo::nightDriveTake1 },
                                                 RestoreCase { "dup", "l1", duplicateSongs, 2, "dup", "l1" },
                                                 RestoreCase { "", "", duplicateSongs, 0, "a", "a1" }));

    TEST_F (EditorTest, DuplicateTakeIdsPreselectTheLaterTake)
    {
        service->setFault ("GET", "/api/desktop/songs", { 200, duplicateSongs });
        processor().song = "dup";
        processor().track = "l1";
        auto& e = openReady();
        // Of the two takes with id "l1", the later one, at box index 1, is selected.
        EXPECT_EQ (child<juce::ComboBox> (e, "takeBox").getSelectedItemIndex(), 1);
    }

    TEST_F (EditorTest, EmptySongListSelectsNothingAndKeepsTheSavedSelection)
    {
        service->setFault ("GET", "/api/desktop/songs", { 200, "[]" });
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake2;
        auto& e = openReady();

        // The saved ids stay in the processor even though nothing can be selected, and the hint
        // falls back to the file instructions without a tempo warning.
        EXPECT_EQ (e.getSongColumn().getNumRows(), 0);
        EXPECT_EQ (child<juce::ListBox> (e, "songList").getSelectedRow(), -1);
        EXPECT_EQ (processor().song, demo::nightDriveId);
        EXPECT_EQ (processor().track, demo::nightDriveTake2);
        EXPECT_FALSE (e.currentSong().isValid());
        EXPECT_EQ (e.getTakePane().takeHint().text,
                   "Click a file to get it, then drag it onto a track. Files are saved in Music/KALO.");
        EXPECT_FALSE (e.getTakePane().takeHint().warnsAboutTempo);
    }

    TEST_F (EditorTest, RefreshKeepsTheSelectionAndAnEmptyAnswerClearsTheWindowOnly)
    {
        auto& e = openReady();
        chooseSong (demo::loveHateId);
        ASSERT_EQ (rows().size(), 4u);

        click ("refreshButton");
        // The second request to the songs endpoint is the refresh; pump then lets its reply be
        // applied before the selection is checked.
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("/api/desktop/songs").size() == 2; }));
        pump (100);
        EXPECT_EQ (e.currentSong().id(), demo::loveHateId);
        EXPECT_EQ (processor().track, demo::loveHateTake1);

        service->setFault ("GET", "/api/desktop/songs", { 200, "[]" });
        click ("refreshButton");
        // An empty reply clears the song and its files from the window, but the processor keeps
        // the song id.
        ASSERT_TRUE (runUntil ([&] { return e.getSongColumn().getNumRows() == 0; }));
        EXPECT_FALSE (e.currentSong().isValid());
        EXPECT_TRUE (rows().empty()) << "no rows of a song that is no longer listed";
        EXPECT_EQ (processor().song, demo::loveHateId);
    }

    TEST_F (EditorTest, OpenInStudioOpensTheSongPage)
    {
        processor().song = demo::bSideId;
        openReady();
        click ("studioButton");
        ASSERT_EQ (browserPages.size(), 1u);
        // The expected address shows the song id's spaces percent-encoded in the page path.
        EXPECT_EQ (browserPages[0].toString (true), juce::String (service->baseUrl() + "/song/b%20side%207"));
    }

    TEST_F (EditorTest, OpenInStudioWithoutASongDoesNothing)
    {
        service->setFault ("GET", "/api/desktop/songs", { 200, "[]" });
        openReady();
        click ("studioButton");
        EXPECT_TRUE (browserPages.empty());
    }

    //==============================================================================
    struct HintCase
    {
        double takeBpm;
        double dawBpm;
        const char* hint;
        bool warns;
    };

    inline void PrintTo (const HintCase& c, std::ostream* os) { *os << "take " << c.takeBpm << ", DAW " << c.dawBpm; }

    class TempoHintTest : public EditorTest, public ::testing::WithParamInterface<HintCase>
    {
    };

    TEST_P (TempoHintTest, HintComparesTheTakeWithTheDaw)
    {
        const auto c = GetParam();
        // One song with one take at the case's tempo, built as text so that a take tempo of 0 is
        // still written out.
        const auto body =
            "[{\"id\":\"s\",\"title\":\"S\",\"access\":\"owner\",\"takes\":[{\"id\":\"t\",\"number\":1,\"bpm\":"
            + juce::String (c.takeBpm) + "}]}]";
        service->setFault ("GET", "/api/desktop/songs", { 200, body.toStdString() });
        processor().bpm = c.dawBpm;
        auto& e = openReady();
        EXPECT_EQ (e.getTakePane().takeHint().text, c.hint);
        EXPECT_EQ (e.getTakePane().takeHint().warnsAboutTempo, c.warns) << "the warning is drawn in the warning colour";
    }

    // 120.4 in the DAW counts as matching a 120 take, while 119 draws the warning with both
    // numbers. A DAW tempo of 0 or a take tempo of 0 gives the file hint instead of a comparison.
    INSTANTIATE_TEST_SUITE_P (
        Tempos, TempoHintTest,
        ::testing::Values (
            HintCase { 120.0, 120.4, "Tempo matches your DAW.", false },
            // With the DAW's tempo unknown (as the header says) there is nothing to match: the files hint.
            HintCase { 120.0, 0.0, "Click a file to get it, then drag it onto a track. Files are saved in Music/KALO.",
                       false },
            HintCase { 120.0, 119.0, "This take is 120 BPM and your DAW is at 119. Set the DAW to 120 so it lines up.",
                       true },
            HintCase { 0.0, 119.0, "Click a file to get it, then drag it onto a track. Files are saved in Music/KALO.",
                       false }));

    TEST_F (EditorTest, DawStatusShowsTempoTransportAndPosition)
    {
        // openEditor, not openReady: the header text comes from the processor alone, so the song
        // list need not arrive.
        auto& e = openEditor();
        const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

        processor().bpm = 120.0;
        processor().positionSeconds = -1.0;
        // A whole tempo prints without decimals; stopped at position -1, no position part appears.
        EXPECT_EQ (e.getHeader().dawStatusText(), "DAW 120 BPM" + dot + "stopped");

        processor().bpm = 120.5;
        processor().playing = true;
        processor().positionSeconds = 12.34;
        // A fractional tempo keeps one decimal, and the position is shown to one decimal: 12.34
        // becomes 12.3.
        EXPECT_EQ (e.getHeader().dawStatusText(), "DAW 120.5 BPM" + dot + "playing" + dot + "12.3 s");

        processor().bpm = 0.0;
        processor().positionSeconds = 0.0;
        // A tempo of 0 reads as unknown, while a position of 0 is still printed as 0.0 s.
        EXPECT_EQ (e.getHeader().dawStatusText(), "DAW tempo unknown" + dot + "playing" + dot + "0.0 s");
    }
} // namespace kalo::test
