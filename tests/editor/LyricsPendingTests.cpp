/*
 * Tests how lyrics that are typed but not saved are kept: the processor's unsavedLyrics is written
 * into the plug-in state and read back from it, and the host is told when that state changes.
 * Closing the editor saves in the background, while a conflict or a failing service leaves the
 * text pending until the project is opened again. Direct tests of PendingLyrics cover restoring
 * from a tree with bad entries, case-insensitive ids, duplicate ids and the maxRestored bound. The
 * last test switches songs while a request is under way and checks that its late answer is
 * dropped.
 */
#include "editor/LyricsFixture.h"

#include "plugin/state/StateBlob.h"

#include <atomic>
#include <optional>

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // Built from UTF-8 bytes so the expected strings hold exactly the characters the pane
        // shows.
        const juce::String unsavedLine (juce::String::fromUTF8 ("Unsaved changes  \xc2\xb7  \xe2\x8c\x98S saves"));
        const juce::String dirtyTab (juce::String::fromUTF8 ("Lyrics \xe2\x80\xa2"));

        // Taking the state this way is also what counts as the host having taken it, as the test
        // TheHostHearsOfUnsavedLyricsOnceForEachStateItTakes relies on.
        juce::MemoryBlock stateOf (KaloProcessor& p)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            return block;
        }

        juce::ValueTree pendingChildOf (const juce::MemoryBlock& blob)
        {
            // getChildWithName gives an invalid tree when there is no pending child, which the
            // tests read as "no pending lyrics in the state".
            return kalo::readValueTree (blob.getData(), blob.getSize()).getChildWithName (PendingLyrics::stateType);
        }

        /** The pending text a saved state holds for a song, or an empty text. */
        juce::String pendingTextIn (const juce::MemoryBlock& blob, const juce::String& songId)
        {
            // Read back through restoreFrom, so the result is what a restoring processor would
            // keep.
            PendingLyrics restored;
            restored.restoreFrom (pendingChildOf (blob));
            return restored.get (songId);
        }

        /** Listens to a processor as a host does, counting the times it says its state changed. */
        struct HostWatch final : juce::AudioProcessorListener
        {
            explicit HostWatch (juce::AudioProcessor& p)
                : processor (p)
            {
                processor.addListener (this);
            }

            ~HostWatch() override { processor.removeListener (this); }

            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
            {
                // Only non-parameter state changes are counted; parameter changes are ignored.
                if (details.nonParameterStateChanged)
                    ++stateChanges;
            }

            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

            juce::AudioProcessor& processor;
            std::atomic<int> stateChanges { 0 };
        };

        /** A saved state whose pending lyrics list n texts for the songs "song-0" to "song-<n-1>". */
        juce::MemoryBlock stateWithPendingTexts (int n)
        {
            // Same shape PendingLyrics reads: "lyrics" children with "song" and "text" properties,
            // under a root that also names the current song.
            juce::ValueTree pending (PendingLyrics::stateType);

            for (int i = 0; i < n; ++i)
                pending.appendChild (juce::ValueTree ("lyrics", { { "song", "song-" + juce::String (i) },
                                                                  { "text", "[Verse]\nline " + juce::String (i) } }),
                                     nullptr);

            juce::ValueTree state ("KALO", { { "song", "song-0" } });
            state.appendChild (pending, nullptr);

            // Written in the binary form that readValueTree and setStateInformation read back.
            juce::MemoryOutputStream out;
            state.writeToStream (out);
            return out.getMemoryBlock();
        }
    } // namespace

    //==============================================================================
    struct ProjectCloseCase
    {
        const char* name;
        bool serviceAnswers; // else it answers 503 to every save
    };

    inline void PrintTo (const ProjectCloseCase& c, std::ostream* os) { *os << c.name; }

    class LyricsProjectCloseTest : public LyricsTest, public ::testing::WithParamInterface<ProjectCloseCase>
    {
    };

    TEST_P (LyricsProjectCloseTest, SavingTheProjectAndThenClosingItLosesNoLyrics)
    {
        const auto& c = GetParam();
        openLyrics (demo::nightDriveId);
        // The stored text before typing, which must still be there when the service refuses every
        // save.
        const auto before = LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]);

        if (c.serviceAnswers)
        {
            // Slow enough that the save is still on its way when the project closes.
            delay ("PUT", demo::nightDriveId, "lyrics", 400);
        }
        else
        {
            kalo::local::Fault down;
            down.status = 503;
            down.body = R"({"error":"Down for a moment."})";
            // No count is set, so every PUT to this path gets 503, including the one made as the
            // window closes.
            service->setFault ("PUT", pathOf (demo::nightDriveId, "lyrics").toStdString(), down);
        }

        // Typed, never saved with the Save button; the DAW hears that its project changed and saves it.
        const juce::String mine ("[Verse 1]\nTyped, then the project was saved");
        // Held in an optional so it can be removed at reset below, before the processor it listens
        // to is destroyed.
        std::optional<HostWatch> host (std::in_place, processor());
        type (mine);
        // The pending text alone must reach the host as a state change, since nothing has been
        // saved.
        ASSERT_TRUE (runUntil ([&] { return host->stateChanges > 0; })) << "the host is told its state changed";
        const auto project = stateOf (processor());
        EXPECT_EQ (pendingTextIn (project, demo::nightDriveId), mine) << "the saved project holds the text";
        // The service has been asked nothing yet: the text only lives in the project.
        EXPECT_TRUE (requestsTo ("PUT", demo::nightDriveId, "lyrics").empty()) << "nothing is saved unasked";
        host.reset();

        // The DAW closes the project: the window, then the plug-in, with no message handled in between.
        closeEditor();
        // No runUntil or pump between closing the window and destroying the processor, so the save
        // begun at closing must survive this.
        proc.reset();

        const auto inKalo = LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]);
        // With a slow but working service the typed text is stored; with 503 the earlier text
        // remains.
        EXPECT_EQ (inKalo, c.serviceAnswers ? mine : before) << "the save made as the window closed went through";

        // The project is opened again.
        service->clearFaults();
        // processor() is used again after the reset, and this state, saved above, is the one
        // restored into it.
        processor().setStateInformation (project.getData(), (int) project.getSize());
        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), mine);
        // Dirty only when the save failed; a save that went through leaves no pending text to
        // restore.
        EXPECT_EQ (editor->getLyricsPane().lyricsDirty(), ! c.serviceAnswers);
        EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), c.serviceAnswers ? juce::String() : mine);
    }

    INSTANTIATE_TEST_SUITE_P (Service, LyricsProjectCloseTest,
                              ::testing::Values (ProjectCloseCase { "Answers", true },
                                                 ProjectCloseCase { "Unavailable", false }));

    TEST_F (LyricsTest, TheHostHearsOfUnsavedLyricsOnceForEachStateItTakes)
    {
        openLyrics (demo::loveHateId);
        HostWatch host (processor());
        const auto loaded = text().getText();

        type (loaded + "\nOne");
        ASSERT_TRUE (runUntil ([&] { return processor().unsavedLyrics.get (demo::loveHateId) == loaded + "\nOne"; }));
        // The first unsaved change is reported once.
        EXPECT_EQ (host.stateChanges, 1);

        // More typing before the host has taken the state is news it already has.
        type (loaded + "\nOne\nTwo");
        ASSERT_TRUE (runUntil ([&] { return processor().unsavedLyrics.get (demo::loveHateId).endsWith ("Two"); }));
        EXPECT_EQ (host.stateChanges, 1);

        // Once the host has saved, the next change is news again: typing back to the saved text too.
        stateOf (processor());
        type (loaded);
        // Typing back to the loaded text empties unsavedLyrics, and that change is the second
        // report.
        ASSERT_TRUE (runUntil ([&] { return processor().unsavedLyrics.size() == 0; }));
        EXPECT_EQ (host.stateChanges, 2);
        // With nothing pending, the state holds no pending child at all.
        EXPECT_FALSE (pendingChildOf (stateOf (processor())).isValid());
    }

    TEST_F (LyricsTest, ClosingTheWindowSavesUnsavedLyricsInTheBackground)
    {
        openLyrics (demo::nightDriveId);
        const juce::String mine ("[Verse 1]\nWritten just before closing");
        type (mine);
        closeEditor();

        // The background save is done when the pending text is gone.
        ASSERT_TRUE (runUntil ([&] { return processor().unsavedLyrics.size() == 0; }));
        EXPECT_EQ (LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]), mine);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), mine);
        EXPECT_FALSE (editor->getLyricsPane().lyricsDirty());
        // Reopened after a good save, the pane shows no status and is not dirty.
        EXPECT_EQ (statusText(), "");
    }

    TEST_F (LyricsTest, ABackgroundSaveThatMeetsAConflictBringsTheTextBackOnReopening)
    {
        openLyrics (demo::nightDriveId);
        changeElsewhere (demo::nightDriveId, "[Verse 1]\nFrom the browser");
        // Requests are cleared so the count below sees only the plug-in's own PUT.
        service->clearRequests();

        const juce::String mine ("[Verse 1]\nFrom the plug-in");
        type (mine);
        closeEditor();

        ASSERT_TRUE (runUntil ([&] { return requestsTo ("PUT", demo::nightDriveId, "lyrics").size() == 1; }));
        // Gives the conflicting answer time to be handled after the PUT was recorded.
        pump (300);
        // The conflict leaves the typed text pending instead of dropping it.
        EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), mine);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), mine);
        EXPECT_TRUE (editor->getLyricsPane().lyricsDirty());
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
        // The single PUT made at closing is refused, and the text stays pending.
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
        EXPECT_TRUE (editor->getLyricsPane().lyricsDirty());

        click ("saveButton");
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
        EXPECT_EQ (processor().unsavedLyrics.size(), 0);
        EXPECT_FALSE (pendingChildOf (stateOf (processor())).isValid());
        // Once saved, the state's root has no children at all, pending or otherwise.
        EXPECT_EQ (juce::ValueTree::readFromData (stateOf (processor()).getData(), stateOf (processor()).getSize())
                       .getNumChildren(),
                   0);
    }

    TEST_F (LyricsTest, APendingTextEqualToTheStoredOneIsDroppedQuietly)
    {
        const auto storedText = LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]);
        // Pending text equal to what the service stores; opening must find nothing to save.
        processor().unsavedLyrics.set (demo::nightDriveId, storedText);

        openLyrics (demo::nightDriveId);
        EXPECT_EQ (text().getText(), storedText);
        EXPECT_FALSE (editor->getLyricsPane().lyricsDirty());
        EXPECT_EQ (statusText(), "");
        // The dropped text is removed from unsavedLyrics, not only hidden.
        EXPECT_EQ (processor().unsavedLyrics.size(), 0);
    }

    TEST (PendingLyricsState, RestoringKeepsNewerTextsAndSkipsWhatIsNotAText)
    {
        PendingLyrics saved;
        saved.set ("song-a", "[Verse]\nfrom the project");
        saved.set ("song-b", "[Verse]\nalso from the project");
        // A valid pending tree, to which bad entries are added below.
        auto child = saved.toState();

        // Entries this version does not know are left alone.
        child.appendChild (juce::ValueTree ("lyrics", { { "song", 42 }, { "text", "a number for a song id" } }),
                           nullptr);
        child.appendChild (juce::ValueTree ("lyrics", { { "song", "" }, { "text", "no song" } }), nullptr);
        child.appendChild (juce::ValueTree ("lyrics", { { "song", "song-c" } }), nullptr);
        child.appendChild (juce::ValueTree ("somethingElse", { { "song", "song-d" }, { "text", "x" } }), nullptr);

        PendingLyrics live;
        // Set before restoring, so restoreFrom must keep this newer live text over the project's
        // "song-a".
        live.set ("SONG-A", "[Verse]\ntyped since"); // ids are compared without case
        live.restoreFrom (child);

        EXPECT_EQ (live.get ("song-a"), "[Verse]\ntyped since");
        EXPECT_EQ (live.get ("song-b"), "[Verse]\nalso from the project");
        // song-a live, song-b restored, every bad entry skipped: 2.
        EXPECT_EQ (live.size(), 2);

        // Another type of tree is not ours.
        PendingLyrics other;
        other.restoreFrom (juce::ValueTree ("notLyrics"));
        // An invalid tree is ignored too.
        other.restoreFrom ({});
        EXPECT_EQ (other.size(), 0);
        // Empty pending lyrics give an invalid tree, so nothing is written into the state.
        EXPECT_FALSE (other.toState().isValid());

        // Only the text that was saved is removed by its answer.
        live.removeIfUnchanged ("song-b", "an older text");
        EXPECT_EQ (live.size(), 2);
        // Matching text removes the entry even with the id in another case.
        live.removeIfUnchanged ("Song-B", "[Verse]\nalso from the project");
        EXPECT_EQ (live.size(), 1);
    }

    TEST (PendingLyricsState, AHostileStateWithTensOfThousandsOfTextsKeepsABoundedFirstPart)
    {
        // Texts typed since the project was opened count towards the bound and stay.
        PendingLyrics live;
        live.set ("SONG-1", "typed since");
        live.set ("elsewhere", "typed since");

        // A duplicate id deep in the list is skipped like any other: the first entry for a song wins.
        const auto blob = stateWithPendingTexts (40000);
        auto child = kalo::readValueTree (blob.getData(), blob.getSize()).getChildWithName (PendingLyrics::stateType);
        ASSERT_EQ (child.getNumChildren(), 40000);
        // Entry 5 now names a song that entry 3 already holds, compared without case.
        child.getChild (5).setProperty ("song", "Song-3", nullptr);

        live.restoreFrom (child);
        // The two live texts count toward the bound.
        EXPECT_EQ (live.size(), PendingLyrics::maxRestored);
        EXPECT_EQ (live.get ("song-1"), "typed since");
        // Entry 3 was first for that song, so its text is kept and entry 5's is skipped.
        EXPECT_EQ (live.get ("song-3"), "[Verse]\nline 3");
        // No entry is named song-5 any more, so nothing is held for it.
        EXPECT_EQ (live.get ("song-5"), "");

        // Two live texts, and entries 1 and 5 skipped: the last kept is entry maxRestored - 1.
        const auto last = PendingLyrics::maxRestored - 1;
        EXPECT_EQ (live.get ("song-" + juce::String (last)), "[Verse]\nline " + juce::String (last));
        EXPECT_EQ (live.get ("song-" + juce::String (last + 1)), "");

        // Written back, the kept texts are in the order they came.
        const auto written = live.toState();
        ASSERT_EQ (written.getNumChildren(), PendingLyrics::maxRestored);
        // Live texts come first, keeping the case they were set with; restored entries follow in
        // list order.
        EXPECT_EQ (written.getChild (0)["song"].toString(), "SONG-1");
        EXPECT_EQ (written.getChild (2)["song"].toString(), "song-0");
        EXPECT_EQ (written.getChild (3)["song"].toString(), "song-2");
    }

    TEST_F (LyricsTest, AProjectWithTensOfThousandsOfPendingTextsOpensWithABoundedNumber)
    {
        const auto blob = stateWithPendingTexts (40000);
        // The bound also applies when the whole processor state is restored.
        processor().setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (processor().song.get(), "song-0");
        EXPECT_EQ (processor().unsavedLyrics.size(), PendingLyrics::maxRestored);
        EXPECT_EQ (processor().unsavedLyrics.get ("song-0"), "[Verse]\nline 0");
        // Read with an upper-case id, which matches the stored lower-case one.
        EXPECT_EQ (processor().unsavedLyrics.get ("SONG-" + juce::String (PendingLyrics::maxRestored - 1)),
                   "[Verse]\nline " + juce::String (PendingLyrics::maxRestored - 1));
        EXPECT_EQ (processor().unsavedLyrics.get ("song-" + juce::String (PendingLyrics::maxRestored)), "");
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
        // Only a GET of "lyrics" is the load case; "lyrics" with PUT is a save.
        const auto isLoad = tail == load && juce::String (c.method) == "GET";
        const juce::String typed ("[Verse 1]\nTyped while it was busy");

        // For the load the delay must be set before the tab is clicked, so the editor is opened
        // without waiting for lyrics.
        if (isLoad)
        {
            processor().song = demo::nightDriveId;
            openReady();
            delay (c.method, demo::nightDriveId, c.tail);
            click ("lyricsTab");
            ASSERT_TRUE (editor->getLyricsPane().getLyricsActivity().loading);
        }
        else
        {
            openLyrics (demo::nightDriveId);
            delay (c.method, demo::nightDriveId, c.tail);

            if (tail == "lyrics")
            {
                // The text is changed first so the Save click has something to send.
                type (typed);
                click ("saveButton");
                ASSERT_TRUE (editor->getLyricsPane().getLyricsActivity().saving);
            }
            else
            {
                click (tail == "score" ? "scoreButton" : "rewriteButton");
                ASSERT_TRUE (tail == "score" ? editor->getLyricsPane().getLyricsActivity().scoring
                                             : editor->getLyricsPane().getLyricsActivity().rewriting);
            }
        }

        // The song is switched while the delayed request is still under way.
        chooseSong (demo::loveHateId);

        // The flags are already clear right after the switch, before the new song's lyrics finish
        // loading.
        const auto activity = editor->getLyricsPane().getLyricsActivity();
        EXPECT_FALSE (activity.saving);
        EXPECT_FALSE (activity.scoring);
        EXPECT_FALSE (activity.rewriting);
        EXPECT_EQ (editor->getLyricsPane().getSongId(), demo::loveHateId);
        EXPECT_FALSE (child<ScorePanel> (*editor, "scorePanel").busy);
        ASSERT_TRUE (waitForLoad());

        const auto loveHate = LyricsFormat::sectionsToText (stored (demo::loveHateId)["sections"]);
        EXPECT_EQ (text().getText(), loveHate);

        // The old song's answer comes after all (the delay is 1500 ms), and changes nothing here.
        pump (1800);

        EXPECT_EQ (text().getText(), loveHate);
        EXPECT_EQ (statusText(), "");
        EXPECT_EQ (buttonText ("saveButton"), "Save");
        EXPECT_EQ (buttonText ("scoreButton"), "Score");
        EXPECT_EQ (buttonText ("rewriteButton"), "Rewrite section");
        EXPECT_FALSE (child<ScorePanel> (*editor, "scorePanel").score.isObject());
        // The late answer opened no menu.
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
