#include "editor/LyricsFixture.h"

#include "plugin/StateBlob.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        const juce::String unsavedLine (juce::String::fromUTF8 ("Unsaved changes  \xc2\xb7  \xe2\x8c\x98S saves"));
        const juce::String dirtyTab (juce::String::fromUTF8 ("Lyrics \xe2\x80\xa2"));

        juce::MemoryBlock stateOf (KaloProcessor& p)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            return block;
        }

        juce::ValueTree pendingChildOf (const juce::MemoryBlock& blob)
        {
            return kalo::readValueTree (blob.getData(), blob.getSize()).getChildWithName (PendingLyrics::stateType);
        }
    } // namespace

    TEST_F (LyricsTest, ClosingTheWindowSavesUnsavedLyricsInTheBackground)
    {
        openLyrics (demo::nightDriveId);
        const juce::String mine ("[Verse 1]\nWritten just before closing");
        type (mine);
        closeEditor();

        ASSERT_TRUE (runUntil ([&] { return processor().unsavedLyrics.size() == 0; }));
        EXPECT_EQ (KaloEditor::sectionsToText (stored (demo::nightDriveId)["sections"]), mine);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), mine);
        EXPECT_FALSE (editor->lyricsDirty());
        EXPECT_EQ (statusText(), "");
    }

    TEST_F (LyricsTest, ABackgroundSaveThatMeetsAConflictBringsTheTextBackOnReopening)
    {
        openLyrics (demo::nightDriveId);
        changeElsewhere (demo::nightDriveId, "[Verse 1]\nFrom the browser");
        service->clearRequests();

        const juce::String mine ("[Verse 1]\nFrom the plug-in");
        type (mine);
        closeEditor();

        ASSERT_TRUE (runUntil ([&] { return requestsTo ("PUT", demo::nightDriveId, "lyrics").size() == 1; }));
        pump (300);
        EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), mine);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), mine);
        EXPECT_TRUE (editor->lyricsDirty());
        EXPECT_EQ (buttonText ("lyricsTab"), dirtyTab);
        EXPECT_EQ (statusText(), unsavedLine);
        EXPECT_TRUE (buttonEnabled ("saveButton"));
    }

    TEST_F (LyricsTest, PendingLyricsTravelWithTheProjectUntilTheyAreSaved)
    {
        openLyrics (demo::loveHateId);
        const juce::String mine ("[Chorus]\nTyped on the train, offline");

        // The service cannot store anything while the DAW project is saved and closed.
        kalo::local::Fault down;
        down.status = 503;
        down.body = R"({"error":"Down for a moment."})";
        service->setFault ("PUT", pathOf (demo::loveHateId, "lyrics").toStdString(), down);

        type (mine);
        closeEditor();
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("PUT", demo::loveHateId, "lyrics").size() == 1; }));
        pump (300);

        const auto blob = stateOf (processor());
        const auto child = pendingChildOf (blob);
        ASSERT_TRUE (child.isValid()) << "the strict reader must accept the project's pending lyrics";
        EXPECT_EQ (child.getNumChildren(), 1);

        // The DAW opens the project again in a new plug-in instance.
        proc.reset();
        service->clearFaults();
        processor().setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor().unsavedLyrics.get (demo::loveHateId), mine);

        openLyrics (demo::loveHateId);
        EXPECT_EQ (text().getText(), mine);
        EXPECT_TRUE (editor->lyricsDirty());

        click ("saveButton");
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
        EXPECT_EQ (processor().unsavedLyrics.size(), 0);
        EXPECT_FALSE (pendingChildOf (stateOf (processor())).isValid());
        EXPECT_EQ (juce::ValueTree::readFromData (stateOf (processor()).getData(), stateOf (processor()).getSize())
                       .getNumChildren(),
                   0);
    }

    TEST_F (LyricsTest, APendingTextEqualToTheStoredOneIsDroppedQuietly)
    {
        const auto storedText = KaloEditor::sectionsToText (stored (demo::nightDriveId)["sections"]);
        processor().unsavedLyrics.set (demo::nightDriveId, storedText);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), storedText);
        EXPECT_FALSE (editor->lyricsDirty());
        EXPECT_EQ (statusText(), "");
        EXPECT_EQ (processor().unsavedLyrics.size(), 0);
    }

    TEST (PendingLyricsState, RestoringKeepsNewerTextsAndSkipsWhatIsNotAText)
    {
        PendingLyrics saved;
        saved.set ("song-a", "[Verse]\nfrom the project");
        saved.set ("song-b", "[Verse]\nalso from the project");
        auto child = saved.toState();

        // Entries this version does not know are left alone.
        child.appendChild (juce::ValueTree ("lyrics", { { "song", 42 }, { "text", "a number for a song id" } }),
                           nullptr);
        child.appendChild (juce::ValueTree ("lyrics", { { "song", "" }, { "text", "no song" } }), nullptr);
        child.appendChild (juce::ValueTree ("lyrics", { { "song", "song-c" } }), nullptr);
        child.appendChild (juce::ValueTree ("somethingElse", { { "song", "song-d" }, { "text", "x" } }), nullptr);

        PendingLyrics live;
        live.set ("SONG-A", "[Verse]\ntyped since"); // ids are compared without case
        live.restoreFrom (child);

        EXPECT_EQ (live.get ("song-a"), "[Verse]\ntyped since");
        EXPECT_EQ (live.get ("song-b"), "[Verse]\nalso from the project");
        EXPECT_EQ (live.size(), 2);

        // Another type of tree is not ours.
        PendingLyrics other;
        other.restoreFrom (juce::ValueTree ("notLyrics"));
        other.restoreFrom ({});
        EXPECT_EQ (other.size(), 0);
        EXPECT_FALSE (other.toState().isValid());

        // Only the text that was saved is removed by its answer.
        live.removeIfUnchanged ("song-b", "an older text");
        EXPECT_EQ (live.size(), 2);
        live.removeIfUnchanged ("Song-B", "[Verse]\nalso from the project");
        EXPECT_EQ (live.size(), 1);
    }

    //==============================================================================
    struct SwitchCase
    {
        const char* name;
        const char* method;
        const char* tail;
    };

    inline void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

    class LyricsSwitchTest : public LyricsTest, public ::testing::WithParamInterface<SwitchCase>
    {
    };

    TEST_P (LyricsSwitchTest, AnotherSongMidRequestClearsTheFlagsAndDropsTheLateAnswer)
    {
        const auto& c = GetParam();
        const juce::String load ("lyrics"), tail (c.tail);
        const auto isLoad = tail == load && juce::String (c.method) == "GET";
        const juce::String typed ("[Verse 1]\nTyped while it was busy");

        if (isLoad)
        {
            processor().song = demo::nightDriveId;
            openReady();
            delay (c.method, demo::nightDriveId, c.tail);
            click ("lyricsTab");
            ASSERT_TRUE (editor->getLyricsActivity().loading);
        }
        else
        {
            openLyrics (demo::nightDriveId);
            delay (c.method, demo::nightDriveId, c.tail);

            if (tail == "lyrics")
            {
                type (typed);
                click ("saveButton");
                ASSERT_TRUE (editor->getLyricsActivity().saving);
            }
            else
            {
                click (tail == "score" ? "scoreButton" : "rewriteButton");
                ASSERT_TRUE (tail == "score" ? editor->getLyricsActivity().scoring
                                             : editor->getLyricsActivity().rewriting);
            }
        }

        chooseSong (demo::loveHateId);

        const auto activity = editor->getLyricsActivity();
        EXPECT_FALSE (activity.saving);
        EXPECT_FALSE (activity.scoring);
        EXPECT_FALSE (activity.rewriting);
        EXPECT_EQ (editor->getLyricsSongId(), demo::loveHateId);
        EXPECT_FALSE (child<ScorePanel> (*editor, "scorePanel").busy);
        ASSERT_TRUE (waitForLoad());

        const auto loveHate = KaloEditor::sectionsToText (stored (demo::loveHateId)["sections"]);
        EXPECT_EQ (text().getText(), loveHate);

        // The old song's answer comes after all (the delay is 1500 ms), and changes nothing here.
        pump (1800);

        EXPECT_EQ (text().getText(), loveHate);
        EXPECT_EQ (statusText(), "");
        EXPECT_EQ (buttonText ("saveButton"), "Save");
        EXPECT_EQ (buttonText ("scoreButton"), "Score");
        EXPECT_EQ (buttonText ("rewriteButton"), "Rewrite section");
        EXPECT_FALSE (child<ScorePanel> (*editor, "scorePanel").score.isObject());
        EXPECT_TRUE (menus.empty());

        // A save that went through still settles the old song's pending text.
        if (tail == "lyrics" && ! isLoad)
        {
            EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), "");
        }
    }

    INSTANTIATE_TEST_SUITE_P (Requests, LyricsSwitchTest,
                              ::testing::Values (SwitchCase { "Load", "GET", "lyrics" },
                                                 SwitchCase { "Save", "PUT", "lyrics" },
                                                 SwitchCase { "Score", "POST", "score" },
                                                 SwitchCase { "Rewrite", "POST", "rewrite" }));
} // namespace kalo::test
