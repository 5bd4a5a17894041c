/*
 * Tests song search at three levels. The first level is the pure functions that fold text for
 * comparison and read musical key spellings. The second is the query parser and filter, run over
 * the demo library as the client fetches it. The third is the editor's search field driving the
 * visible song list. Each case table feeds a gtest parameterized suite and has its own PrintTo so
 * failures name the case. Editor tests type into the field, then pump the message loop or runUntil
 * before reading the song column, because the list updates through it. The last test swaps in a
 * pass-through list model to see which rows a keystroke repaints.
 */
#include "editor/EditorFixture.h"
#include "plugin/songs/SongSearch.h"
#include "support/DesktopWindows.h"

#include <set>

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    //==============================================================================
    struct FoldCase
    {
        // Raw UTF-8 bytes; both fields go through fromUTF8 before use, so the escapes are read as
        // UTF-8 whatever the compiler's narrow encoding is.
        const char* text;
        const char* folded;
    };

    // gtest calls this to name a parameter in its output; the expected folded form is printed
    // rather than the raw input bytes.
    inline void PrintTo (const FoldCase& c, std::ostream* os) { *os << c.folded; }

    class FoldTest : public ::testing::TestWithParam<FoldCase>
    {
    };

    TEST_P (FoldTest, CaseAndAccentsFallAway)
    {
        // Both sides are converted to juce::String, so the comparison is of strings and not of
        // char pointers.
        EXPECT_EQ (kalo::foldForSearch (juce::String::fromUTF8 (GetParam().text)),
                   juce::String::fromUTF8 (GetParam().folded));
    }

    // Literals are split after a hex escape wherever the next character is a hex digit (e, d, 3),
    // since a C++ hex escape would otherwise swallow it. The expected outputs show that one
    // accented character may fold to two letters ("strasse", "aether"), that a trailing combining
    // mark is dropped, and that the last case is left exactly as it was.
    INSTANTIATE_TEST_SUITE_P (
        Texts, FoldTest,
        ::testing::Values (FoldCase { "Night Drive", "night drive" }, FoldCase { "Beyonc\xc3\xa9", "beyonce" },
                           FoldCase { "BEYONC\xc3\x89", "beyonce" },
                           FoldCase { "Stra\xc3\x9f"
                                      "e",
                                      "strasse" },
                           FoldCase { "\xc3\x86ther", "aether" },
                           FoldCase { "\xc5\x81\xc3\xb3"
                                      "d\xc5\xba",
                                      "lodz" },
                           FoldCase { "Dvo\xc5\x99\xc3\xa1k", "dvorak" },
                           FoldCase { "Cafe\xcc\x81", "cafe" }, // a combining accent, as macOS spells names
                           FoldCase { "2\xc3\x97"
                                      "3",
                                      "2\xc3\x97"
                                      "3" }));

    //==============================================================================
    struct KeyCase
    {
        const char* text;
        int pitchClass; // -1: not a key
        // Checked only when pitchClass is non-negative. Pitch classes count semitones up from C,
        // so C is 0, F# is 6, A is 9 and B is 11.
        bool minor;
    };

    inline void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.text; }

    class KeySpellingTest : public ::testing::TestWithParam<KeyCase>
    {
    };

    TEST_P (KeySpellingTest, UsualSpellingsOfMajorAndMinor)
    {
        const auto c = GetParam();
        const auto key = kalo::parseKey (juce::String::fromUTF8 (c.text));

        // A negative pitchClass means parseKey must reject the text; minor is not looked at then.
        if (c.pitchClass < 0)
        {
            EXPECT_FALSE (key.has_value());
            return;
        }

        // ASSERT rather than EXPECT, so a missing key ends the test before key-> is dereferenced.
        ASSERT_TRUE (key.has_value());
        EXPECT_EQ (key->pitchClass, c.pitchClass);
        EXPECT_EQ (key->minor, c.minor);
    }

    // The case of a trailing m decides the mode: "Am" and "am" are minor, "AM" is major. Sharps
    // and flats give the same pitch class ("F#" and "Gb major" are both 6), and a flat below C
    // wraps round: "Cb" is 0 - 1, which wraps to 11. "H", a mode name, an empty string and "minor"
    // alone are all rejected.
    INSTANTIATE_TEST_SUITE_P (
        Spellings, KeySpellingTest,
        ::testing::Values (KeyCase { "Am", 9, true }, KeyCase { "A minor", 9, true }, KeyCase { "a min", 9, true },
                           KeyCase { "Amin", 9, true }, KeyCase { "A-moll", 9, true }, KeyCase { "am", 9, true },
                           KeyCase { "A", 9, false }, KeyCase { "AM", 9, false }, KeyCase { "A major", 9, false },
                           KeyCase { "Amaj", 9, false }, KeyCase { "C", 0, false }, KeyCase { "F#", 6, false },
                           KeyCase { "Gb major", 6, false }, KeyCase { "F\xe2\x99\xaf m", 6, true },
                           KeyCase { "Bbm", 10, true }, KeyCase { "B\xe2\x99\xad minor", 10, true },
                           KeyCase { "bm", 11, true }, KeyCase { "C sharp minor", 1, true },
                           KeyCase { "E flat", 3, false }, KeyCase { "Cb", 11, false }, KeyCase { "H", -1, false },
                           KeyCase { "A dorian", -1, false }, KeyCase { "", -1, false },
                           KeyCase { "minor", -1, false }));

    //==============================================================================
    struct QueryCase
    {
        const char* query;
        // Song ids in the order the library lists them, since the test compares order as well as
        // membership.
        std::vector<const char*> expected;
    };

    // Quoted so that an empty query still shows up in the output.
    inline void PrintTo (const QueryCase& c, std::ostream* os) { *os << "\"" << c.query << "\""; }

    /** The demo library as the client receives it from the local service. */
    class DemoLibrarySearchTest : public ClientTest, public ::testing::WithParamInterface<QueryCase>
    {
    protected:
        // SetUp signs in before asking for songs, and await blocks until the callback delivers,
        // keeping its JSON. The size assertion pins the six-song demo library that every expected
        // list below is written against; failing it skips the test body.
        void SetUp() override
        {
            ClientTest::SetUp();
            signIn();
            songs = await ([&] (auto cb) { client().songs (cb); }).json;
            ASSERT_EQ (songs.size(), 6);
        }

        // The JSON array as received; filter returns indices into it, not copies of songs.
        juce::var songs;
    };

    TEST_P (DemoLibrarySearchTest, QueriesFindTheirSongsInLibraryOrder)
    {
        const auto [query, expected] = GetParam();
        // parse turns the text into terms, and filter applies them to a searchable view of the
        // same array, giving row indices.
        const auto shown =
            kalo::SongQuery::parse (juce::String::fromUTF8 (query)).filter (kalo::SearchableSongs (songs));

        std::vector<std::string> ids;

        // Each index is mapped back to its song's id in the order filter returned them, so a
        // reordering fails the comparison.
        for (auto index : shown)
            ids.push_back (songs[index]["id"].toString().toStdString());

        EXPECT_EQ (ids, std::vector<std::string> (expected.begin(), expected.end())) << "query: " << query;
    }

    using Query = QueryCase;

    // An empty query and a bare "bpm:" both return all six songs, while "bpm:fast" and "bpm:0"
    // return none. A quoted phrase needs its words in order. A single tempo matches the take's
    // rounded value: 92.4 rounds to 92, so both "bpm:92" and "BPM:92.4" find Night Drive, but
    // "bpm:93" does not. "key:A" means A major and so misses an A minor take. Open Road has a G
    // take and a 76 BPM D take but no take that is both, so "bpm:76 key:G" finds nothing.
    INSTANTIATE_TEST_SUITE_P (
        Queries, DemoLibrarySearchTest,
        ::testing::Values (
            // Words, in the title or the genre, every word somewhere.
            Query { "",
                    { demo::nightDriveId, demo::loveHateId, demo::summerRainId, demo::openRoadId, demo::blankPageId,
                      demo::bSideId } },
            Query { "drive", { demo::nightDriveId } }, Query { "NIGHT drive", { demo::nightDriveId } },
            Query { "synthwave", { demo::nightDriveId } }, Query { "road country", { demo::openRoadId } },
            Query { "road pop", {} }, Query { "hate", { demo::loveHateId } }, Query { "lo-fi", { demo::blankPageId } },
            Query { "\"night drive\"", { demo::nightDriveId } }, Query { "\"drive night\"", {} },
            // Accents, in the query as in the library.
            Query { "n\xc3\xaf"
                    "ght",
                    { demo::nightDriveId } },
            Query { "SYNTHW\xc3\x84VE", { demo::nightDriveId } }, Query { "R\xc3\xa0in", { demo::summerRainId } },
            // Tempo: as the take box rounds it, or a range either way round.
            Query { "bpm:92", { demo::nightDriveId } }, Query { "BPM:92.4", { demo::nightDriveId } },
            Query { "bpm:93", {} }, Query { "bpm:90-100", { demo::nightDriveId } },
            Query { "bpm:100-90", { demo::nightDriveId } },
            Query { "bpm:76-110", { demo::nightDriveId, demo::summerRainId, demo::openRoadId, demo::bSideId } },
            Query { "bpm:fast", {} }, Query { "bpm:0", {} },
            Query { "bpm:",
                    { demo::nightDriveId, demo::loveHateId, demo::summerRainId, demo::openRoadId, demo::blankPageId,
                      demo::bSideId } },
            // Key, in its usual spellings.
            Query { "key:Am", { demo::nightDriveId } }, Query { "key:am", { demo::nightDriveId } },
            Query { "key:\"A minor\"", { demo::nightDriveId } }, Query { "key:A minor", { demo::nightDriveId } },
            Query { "key:\xe2\x80\x9c"
                    "a min\xe2\x80\x9d",
                    { demo::nightDriveId } },
            Query { "key:A", {} }, Query { "key:Fm", { demo::loveHateId } }, Query { "key:G", { demo::openRoadId } },
            Query { "key:Gmaj", { demo::openRoadId } }, Query { "key:Em", { demo::bSideId } },
            Query { "key:dorian", {} },
            // Tempo and key hold for the same take; words narrow further.
            Query { "bpm:76 key:D", { demo::openRoadId } }, Query { "bpm:76 key:G", {} },
            Query { "night key:Am bpm:92", { demo::nightDriveId } }, Query { "road key:Am", {} },
            // Nothing found.
            Query { "zzz", {} }));

    //==============================================================================
    class SearchFieldTest : public EditorTest
    {
    protected:
        // The true flag sends the field's change message, so the editor reacts as if the user had
        // typed. pump lets the filtering run on the message loop before the caller reads the list.
        void type (const juce::String& text)
        {
            auto& field = child<juce::TextEditor> (*editor, "searchField");
            field.setText (text, true);
            pump (30);
        }

        // Titles in row order of the song column, which holds only the rows the current filter
        // lets through.
        juce::StringArray listed()
        {
            juce::StringArray titles;

            for (int i = 0; i < editor->getSongColumn().getNumRows(); ++i)
                titles.add (editor->getSongColumn().songAt (i).title());

            return titles;
        }

        // -1 when the list box has no selected row.
        int highlightedRow() { return child<juce::ListBox> (*editor, "songList").getSelectedRow(); }
    };

    TEST_F (SearchFieldTest, TypingFiltersTheListAndTheSelectedSongStaysSelectedWhileItMatches)
    {
        // Set before opening so the restored selection is Open Road, row 3 of the six unfiltered
        // songs.
        processor().song = demo::openRoadId;
        openReady();
        EXPECT_EQ (listed().size(), 6);
        EXPECT_EQ (highlightedRow(), 3);
        // A SafePointer turns null if the row is deleted, so the later comparison shows whether
        // the files pane was rebuilt.
        juce::Component::SafePointer<FileRow> firstRow (rows().front());

        // "o" keeps the four songs whose title or genre contains it; Open Road's highlight moves
        // from row 3 to row 2 of that shorter list.
        type ("o");
        EXPECT_EQ (listed(), juce::StringArray ("Love:/Hate? <Live>", "Summer Rain", "Open Road", "Blank Page"));
        EXPECT_EQ (highlightedRow(), 2);

        type ("road");
        EXPECT_EQ (listed(), juce::StringArray ("Open Road"));
        EXPECT_EQ (highlightedRow(), 0);

        // Hidden by the search, the song stays chosen: the files pane is untouched, the list highlights nothing.
        type ("drive");
        EXPECT_EQ (listed(), juce::StringArray ("Night Drive"));
        EXPECT_EQ (highlightedRow(), -1);
        // The processor keeps Open Road even though the list can no longer show it.
        EXPECT_EQ (processor().song, demo::openRoadId);
        EXPECT_EQ (firstRow.getComponent(), rows().front()) << "the file rows were not rebuilt";

        // Choosing from the filtered list selects that song.
        child<juce::ListBox> (*editor, "songList").selectRow (0);
        // Row 0 of the filtered list is Night Drive, and selecting it stores that song.
        EXPECT_EQ (processor().song, demo::nightDriveId);
    }

    TEST_F (SearchFieldTest, AFilterThatMatchesNothingSaysSoAndEscapeBringsEverySongBack)
    {
        processor().song = demo::summerRainId;
        openReady();

        type ("bpm:200");
        EXPECT_TRUE (listed().isEmpty());
        // With nothing to show, the list is hidden and the label takes its exact bounds, quoting
        // the query back.
        EXPECT_FALSE (isShown ("songList"));
        ASSERT_TRUE (isShown ("noMatchLabel"));
        EXPECT_EQ (boundsIn (*editor, "noMatchLabel"), boundsIn (*editor, "songList")) << "in the list's place";
        EXPECT_TRUE (child<juce::Label> (*editor, "noMatchLabel").getText().contains ("bpm:200"));

        auto& field = child<juce::TextEditor> (*editor, "searchField");
        // Escape on the field clears the search. runUntil waits for the full six-song list, since
        // the refill happens through the message loop.
        field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (runUntil ([&] { return listed().size() == 6; }));
        EXPECT_TRUE (field.isEmpty());
        EXPECT_TRUE (isShown ("songList"));
        EXPECT_FALSE (isShown ("noMatchLabel"));
        // The highlight comes back on the saved song, Summer Rain, once its row is visible again.
        EXPECT_EQ (editor->getSongColumn().songAt (highlightedRow()).id(), demo::summerRainId);
    }

    TEST_F (SearchFieldTest, ARefreshKeepsTheFilter)
    {
        openReady();
        type ("key:Em");
        EXPECT_EQ (listed(), juce::StringArray ("B-Side Sketch"));

        click ("refreshButton");
        // The long pump gives the refetch time to arrive; the same query is then applied to the
        // new list.
        pump (200);
        EXPECT_EQ (listed(), juce::StringArray ("B-Side Sketch")) << "the new list is filtered the same way";
        EXPECT_FALSE (isShown ("noMatchLabel"));
    }

    TEST_F (SearchFieldTest, ASongListThatChangedIsSearchedAsItIsNow)
    {
        openReady();
        // Matches nothing in the demo library, so the list starts empty.
        type (juce::String::fromUTF8 ("z\xc3\xa9phyr bpm:140"));
        EXPECT_TRUE (listed().isEmpty());

        // The library now holds one other song: the search must read it, not the texts kept from the old list.
        service->setFault ("GET", "/api/desktop/songs",
                           { 200, R"([{"id":"zephyr","title":"Z\u00e9phyr","genre":"Ambient","access":"owner",)"
                                  R"("takes":[{"id":"z-take-1","number":1,"bpm":140,"key":"C#m","files":[]}]}])" });
        // The refetch receives the one-song reply set above.
        click ("refreshButton");
        // Waiting for exactly the new song shows the kept query was re-run over the fetched texts:
        // the accent-folded title word and bpm:140 both match.
        ASSERT_TRUE (
            runUntil ([&] { return listed() == juce::StringArray (juce::String::fromUTF8 ("Z\xc3\xa9phyr")); }));
        EXPECT_TRUE (isShown ("songList"));

        // The take's key is stored as "C#m", yet "key:Dbm" finds it, because both spellings give
        // pitch class 1, minor.
        type ("ambient key:Dbm");
        EXPECT_EQ (listed(), juce::StringArray (juce::String::fromUTF8 ("Z\xc3\xa9phyr")));

        type ("road");
        EXPECT_TRUE (listed().isEmpty()) << "the songs of the old list are gone";
    }

    TEST_F (SearchFieldTest, ArrowKeysMoveThroughTheFilteredList)
    {
        processor().song = demo::nightDriveId;
        openReady();
        type ("bpm:76-110");
        ASSERT_EQ (listed().size(), 4);

        auto& list = child<juce::ListBox> (*editor, "songList");
        // Arrow keys step through filtered rows only. From Night Drive, one step down reaches
        // Summer Rain, skipping Love/Hate, which is next in the library but outside 76 to 110 BPM.
        list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        EXPECT_EQ (processor().song, demo::summerRainId);
        list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        EXPECT_EQ (processor().song, demo::openRoadId);
        list.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_EQ (processor().song, demo::summerRainId);
    }

    //==============================================================================
    /** Stands in for the song list's own model, passing every call on and noting the rows painted. */
    class PaintedRows final : public juce::ListBoxModel
    {
    public:
        // Takes over the list by keeping a reference to its current model and installing itself.
        // The list must already have a model, since getModel is dereferenced.
        PaintedRows (juce::ListBox& listToWatch, KaloEditor&)
            : list (listToWatch)
            , model (*listToWatch.getModel())
        {
            list.setModel (this);
        }

        // Puts the original model back, so this object must be destroyed while the list still
        // exists.
        ~PaintedRows() override { list.setModel (&model); }

        int getNumRows() override { return model.getNumRows(); }

        // Notes the row and counts the call, then lets the real model draw it so the list looks
        // unchanged.
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
        {
            rows.insert (row);
            ++calls;
            model.paintListBoxItem (row, g, width, height, selected);
        }

        void selectedRowsChanged (int row) override { model.selectedRowsChanged (row); }
        juce::String getNameForRow (int row) override { return model.getNameForRow (row); }

        // Distinct rows painted, kept ordered so begin and rbegin give the lowest and highest.
        std::set<int> rows;
        // Counts every paint, including repeats of the same row.
        int calls = 0;

    private:
        juce::ListBox& list;
        juce::ListBoxModel& model;
    };

    /** A library longer than the list's window: "Song 1" … "Song 80" after the demo songs. */
    class LongListSearchTest : public SearchFieldTest
    {
    protected:
        LongListSearchTest()
        {
            // Eighty owner songs with genre "Test" follow the six demo songs, so a search for "s"
            // matches far more rows than the list window can show.
            for (int i = 1; i <= 80; ++i)
            {
                local::Song song;
                song.id = "song-" + std::to_string (i);
                song.title = "Song " + std::to_string (i);
                song.genre = "Test";
                song.access = "owner";
                options.extraSongs.push_back (song);
            }
        }
    };

    TEST_F (LongListSearchTest, AKeystrokeRepaintsOnlyTheRowsInView)
    {
        openReady();
        // Puts the editor in a real window; without one the list is never painted and the waits
        // below would time out.
        DesktopWindow window (*editor);
        auto& list = child<juce::ListBox> (*editor, "songList");
        PaintedRows painted (list, *editor);

        ASSERT_TRUE (runUntil ([&] { return painted.calls > 0; })) << "the list is drawn on screen";
        pump (100);
        // Cleared after the first paint has settled, so only the repaint caused by the keystroke
        // is measured.
        painted.rows.clear();
        painted.calls = 0;

        auto& field = child<juce::TextEditor> (*editor, "searchField");
        // Sent as a key press rather than setText, to go through the same path as typing.
        field.keyPressed (juce::KeyPress ('s', {}, 's'));
        ASSERT_EQ (field.getText(), "s");
        ASSERT_TRUE (runUntil ([&] { return painted.calls > 0; })) << "the keystroke repaints the list";
        pump (100);

        const auto* viewport = list.getViewport();
        const auto firstInView = viewport->getViewPositionY() / list.getRowHeight();
        // Rows fully or partly visible. For example, with 20 px rows, view top 40 and view height
        // 200, the first row is 40 / 20 = 2 and the last is (40 + 200 - 1) / 20 = 11; without the
        // -1 it would be 12, a row that starts exactly at the bottom edge.
        const auto lastInView = (viewport->getViewPositionY() + viewport->getViewHeight() - 1) / list.getRowHeight();
        ASSERT_GT (editor->getSongColumn().getNumRows(), lastInView + 1)
            << "more songs match than the list has room for";

        // Every painted row lies inside the view, and no more distinct rows were painted than fit
        // in it.
        EXPECT_GE (*painted.rows.begin(), firstInView);
        EXPECT_LE (*painted.rows.rbegin(), lastInView);
        EXPECT_LE ((int) painted.rows.size(), lastInView - firstInView + 1);
    }
} // namespace kalo::test
