/*
 * Exercises the editor while the local KALO service is down. The fixture can stop the service and
 * start a new one on the same port and data folder. Each fixture test signs the processor in and
 * opens a window while the service runs, so a song list is kept on disk under the token. It then
 * stops the service and checks what still works, what says it needs KALO, and that the window
 * recovers by itself once startServiceAgain brings the service back. Two plain tests cover the
 * back-off timing of the retries and the wording of the offline line.
 */
#include "editor/EditorFixture.h"
#include "service/ClientConstants.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    /** A local service that can be stopped and started again on the same address, with the same accounts,
        songs and sign-ins: KALO going away and coming back. */
    class OfflineTest : public EditorTest
    {
    protected:
        // dataDir is set before EditorTest::SetUp, so the service built there already keeps its
        // accounts, songs and sign-ins in this folder, and every service started later by
        // startServiceAgain reads the same data.
        void SetUp() override
        {
            const auto data = tempHome.home().getChildFile ("service-data");
            ASSERT_TRUE (data.createDirectory());
            options.dataDir = data.getFullPathName().toStdString();
            EditorTest::SetUp();
        }

        // Tests pair this with startServiceAgain: the port saved here is the one the next service
        // binds.
        void stopService()
        {
            // The port is copied into options before the service is destroyed, so the next service
            // binds the same address the plug-in still uses and KALO can be seen coming back.
            options.port = service->port();
            service.reset();
        }

        void startServiceAgain()
        {
            // A new service object on the saved port and data folder. Its request log is its own,
            // which the sign-out test relies on.
            service = std::make_unique<kalo::local::LocalService> (options);
            ASSERT_TRUE (service->start()) << service->problem();
        }

        /** Signs the processor in on Night Drive's first take; returns the token. */
        juce::String signInOnNightDrive()
        {
            // Song and take are set on the processor before the token, so the window opened next
            // has Night Drive's first take as its saved choice.
            processor().song = demo::nightDriveId;
            processor().track = demo::nightDriveTake1;
            // The token comes from the running service, whose sign-ins live in the shared data
            // folder, so it stays valid for the service started again later.
            const juce::String token (service->issueToken());
            processor().api.setToken (token);
            return token;
        }

        juce::File keptListOf (const juce::String& token)
        {
            // The kept song list is filed per token under KaloApi::cacheDir(). Tests pass the same
            // token they signed in with, or they would look at another file.
            return kalo::songListCache::fileFor (KaloApi::cacheDir(), token);
        }

        bool waitForOfflineList()
        {
            // Offline with a list means phase ready plus isOffline(). The card with no list is the
            // separate offline phase, which is waited for with waitForPhase instead.
            return runUntil ([this] { return editor->getPhase() == KaloEditor::ready && editor->isOffline(); });
        }

        /** KALO is tried again by itself: the pauses double from 2 s, so a few tries fit in this wait. */
        bool waitForKaloBack()
        {
            // Pauses of 2, 4, 8 and 16 s add up to 30 s, so several retries fall inside the 60000
            // ms limit even if the service comes back just after one fails.
            return runUntil ([this] { return editor->getPhase() == KaloEditor::ready && ! editor->isOffline(); },
                             60000);
        }

        // Found by component ID on the editor. It is visible only while a kept list is shown
        // offline.
        juce::Label& offlineLine() { return child<juce::Label> (*editor, "offlineLine"); }
    };

    // Drives the retry object directly, with no service and no message loop.
    TEST (BackOffRetry, PausesDoubleUpToTheLongestAndStartOverAfterASuccess)
    {
        // Expected to count one run per tryNow call, seven in all.
        int attempts = 0;
        // First pause 2000 ms, longest 60000 ms. Doubling gives 2000, 4000, 8000, 16000 and 32000;
        // the next, 64000, is held at 60000.
        kalo::BackOffRetry retry ([&attempts] { ++attempts; }, 2000, 60000);

        // The pause each failure waits, when every attempt fails again.
        const int expected[] = { 2000, 4000, 8000, 16000, 32000, 60000, 60000 };

        for (const auto pause : expected)
        {
            // Read before failed(), so it names the pause that failure is about to start.
            EXPECT_EQ (retry.nextPauseMs(), pause);
            retry.failed();
            EXPECT_TRUE (retry.isWaiting());

            // Another failure heard during the same pause makes it no longer.
            retry.failed();
            // tryNow ends the pause early and runs the callback. The next loop pass checks that
            // the following pause has still doubled.
            retry.tryNow();
            EXPECT_FALSE (retry.isWaiting());
        }

        // Seven expected pauses, seven tryNow calls.
        EXPECT_EQ (attempts, (int) std::size (expected));

        retry.failed();
        // stop() after a failure stands for the success. It clears the wait, and the pause is
        // reset to the first 2000 ms.
        retry.stop();
        EXPECT_FALSE (retry.isWaiting());
        EXPECT_EQ (retry.nextPauseMs(), 2000) << "a success starts over from the first pause";
    }

    TEST (OfflineLine, SaysTheTimeOfTheListAndTheDayWhenItWasNotToday)
    {
        struct Case
        {
            const char* what;
            juce::Time loadedAt, now;
            const char* asOf;
        };

        // juce::Time counts months from zero, so month 2 prints as Mar in the expected texts. The
        // same calendar day gives only the time, another day adds day and month, and another year
        // adds the year too. The third case is only two minutes apart, so the choice follows the
        // calendar day, not elapsed time.
        const Case cases[] = {
            { "today", { 2026, 2, 14, 14, 2 }, { 2026, 2, 14, 18, 30 }, "14:02" },
            { "just after midnight, early hours", { 2026, 2, 14, 0, 5 }, { 2026, 2, 14, 0, 6 }, "00:05" },
            { "yesterday, a minute before midnight", { 2026, 2, 13, 23, 59 }, { 2026, 2, 14, 0, 1 }, "13 Mar 23:59" },
            { "last week", { 2026, 2, 7, 9, 15 }, { 2026, 2, 14, 9, 15 }, "07 Mar 09:15" },
            { "the same day a year ago", { 2025, 2, 14, 14, 2 }, { 2026, 2, 14, 14, 2 }, "14 Mar 2025 14:02" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // offlineText takes now as an argument, so the wording is checked without a running
            // clock.
            EXPECT_EQ (kalo::SongColumn::offlineText (c.loadedAt, c.now),
                       juce::String ("Offline: showing your songs as of ") + c.asOf
                           + ". Files you fetched still drag.");
        }
    }

    TEST_F (OfflineTest, StartedWithKaloDownTheKeptListShowsFetchedFilesDragAndKaloComesBackByItself)
    {
        // Signed in before the window opens. The same token names the kept list file below.
        const auto token = signInOnNightDrive();

        // A session with KALO: the list is kept, and the vocals are fetched.
        openReady();
        fetch (row (demo::nightDriveVocals));
        // The vocals must be on disk now, while KALO runs, for the offline drag below to be
        // possible.
        ASSERT_TRUE (row (demo::nightDriveVocals).isOnDisk());
        closeEditor();

        // Read back with the token it was kept under. The offline window must show this same list,
        // with its row count and load time.
        const auto kept = kalo::songListCache::read (keptListOf (token), token);
        ASSERT_TRUE (kept.has_value());

        // The port is kept, so the window opened next tries the same address and finds nothing
        // listening.
        stopService();
        auto& e = openEditor();
        // The kept list lets the window reach ready although KALO is down.
        ASSERT_TRUE (waitForOfflineList());

        EXPECT_TRUE (offlineLine().isVisible());
        // The list was loaded the same day, so only %H:%M follows "as of".
        EXPECT_EQ (offlineLine().getText(), "Offline: showing your songs as of " + kept->loadedAt.formatted ("%H:%M")
                                                + ". Files you fetched still drag.");
        EXPECT_EQ (e.getSongColumn().getNumRows(), kept->songs.size());
        EXPECT_EQ (e.currentSong().id(), demo::nightDriveId) << "the saved song is selected, as online";
        EXPECT_EQ (e.currentTake().id(), demo::nightDriveTake1);
        // Disconnect and Refresh stay offered offline, so the user can sign out or try again by
        // hand.
        EXPECT_TRUE (isShown ("disconnectButton"));
        EXPECT_TRUE (isShown ("refreshButton"));

        // The fetched file is on disk: it drags and plays as it did.
        auto& vocals = row (demo::nightDriveVocals);
        ASSERT_TRUE (vocals.isOnDisk());
        EXPECT_EQ (vocals.statusText(), "Drag into your DAW");
        // Press at (20, 20) and drag 40 px right. The fixture records drags instead of starting
        // real ones, so drags holds the paths handed out.
        const juce::Point<float> down (20.0f, 20.0f);
        vocals.mouseDrag (mouseEvent (vocals, down, { 60.0f, 20.0f }));
        ASSERT_EQ (drags.size(), 1u);
        EXPECT_EQ (drags[0].paths, juce::StringArray (vocals.fetchedFile().getFullPathName()));
        vocals.mouseUp (mouseEvent (vocals, down, { 60.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, true));
        // The preview plays the fetched file from disk. The second toggle stops it, so nothing
        // plays during the rest of the test.
        vocals.togglePreview();
        EXPECT_TRUE (runUntil ([&] { return vocals.isPreviewing(); }));
        vocals.togglePreview();

        // What needs KALO says so, at once and in plain words.
        auto& drums = row (demo::nightDriveDrums);
        // Drums were never fetched, so this needs KALO: the row says so and nothing is written.
        fetch (drums);
        EXPECT_FALSE (drums.isOnDisk());
        EXPECT_EQ (drums.statusText(), kalo::sentences::needsKalo);

        // A new take needs KALO too, and the window's message says so.
        click ("newTakeButton");
        EXPECT_TRUE (runUntil ([&] { return e.getMessage() == kalo::sentences::needsKalo; }));

        // KALO comes back: with no click, the list is loaded again and the offline line goes.
        startServiceAgain();
        // No click: only the retry brings the window back.
        ASSERT_TRUE (waitForKaloBack());
        EXPECT_FALSE (offlineLine().isVisible());
        EXPECT_FALSE (processor().api.isOffline());
        EXPECT_TRUE (e.getMessage().isEmpty()) << "what was said offline does not stay";
        EXPECT_EQ (e.getAccountName(), demo::accountName);
        EXPECT_EQ (e.currentSong().id(), demo::nightDriveId);
        // At least one songs request shows the list was loaded from the new service, not only read
        // from the kept file.
        EXPECT_GE (requestsTo ("/api/desktop/songs").size(), 1u);

        // Fetched by the same demo ID, the drums now reach disk.
        fetch (row (demo::nightDriveDrums));
        EXPECT_TRUE (row (demo::nightDriveDrums).isOnDisk()) << "fetching works again";
    }

    TEST_F (OfflineTest, StoppedMidSessionTheListStaysMarkedOfflineUntilKaloIsBack)
    {
        struct Case
        {
            const char* what;
            // The action that makes the window find out KALO has gone.
            std::function<void()> noticeIt;
        };

        const Case cases[] = {
            { "Refresh", [this] { click ("refreshButton"); } },
            { "fetching a file", [this] { fetch (row (demo::nightDriveBass)); } },
        };

        // Signed in once. The token stays valid across the restarts, so both cases use it.
        signInOnNightDrive();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A fresh window per case. The previous case ended with the service running again and
            // its window closed.
            auto& e = openReady();
            // The offline list must keep exactly this many rows.
            const auto rowsBefore = e.getSongColumn().getNumRows();

            // Stopped with the window open: nothing changes until noticeIt makes a request fail.
            stopService();
            c.noticeIt();
            ASSERT_TRUE (waitForOfflineList());
            EXPECT_TRUE (offlineLine().isVisible());
            // Only the start is checked, because the time after "as of" depends on when the list
            // was loaded.
            EXPECT_TRUE (offlineLine().getText().startsWith ("Offline: showing your songs as of "));
            EXPECT_EQ (e.getSongColumn().getNumRows(), rowsBefore) << "the list on screen stays";
            EXPECT_EQ (e.currentSong().id(), demo::nightDriveId);

            // Brought back so the next case starts with KALO up.
            startServiceAgain();
            ASSERT_TRUE (waitForKaloBack());
            EXPECT_FALSE (offlineLine().isVisible());
            // Closed so the next case opens its own window.
            closeEditor();
        }
    }

    TEST_F (OfflineTest, LyricsTypedOfflineStayAndSavingSaysItNeedsKalo)
    {
        signInOnNightDrive();
        auto& e = openReady();
        auto& lyrics = e.getLyricsPane();
        // The pane loads the song's saved lyrics. The wait lets that load finish before anything
        // is typed over it.
        e.showPane (KaloEditor::lyrics);
        ASSERT_TRUE (runUntil (
            [&] { return lyrics.getSongId() == demo::nightDriveId && ! lyrics.getLyricsActivity().loading; }));

        stopService();
        // Refresh is what makes the window notice the outage here.
        click ("refreshButton");
        ASSERT_TRUE (waitForOfflineList());

        // Text is added after the saved lyrics, so the editor holds more than KALO has.
        const auto typed = lyrics.lyricsEditor.getText() + "\n\n[Outro]\nWritten on the train";
        // true sends the change message, which marks the lyrics dirty as typing would.
        lyrics.lyricsEditor.setText (typed, true);
        click ("saveButton");
        // Saving offline puts needsKalo in the pane's status. The typed text and the dirty flag
        // both stay.
        ASSERT_TRUE (runUntil ([&] { return lyrics.lyricsStatusText() == kalo::sentences::needsKalo; }));
        EXPECT_EQ (lyrics.lyricsEditor.getText(), typed) << "nothing typed is lost";
        EXPECT_TRUE (lyrics.lyricsDirty());

        // Back with KALO, the text is still there and saves.
        startServiceAgain();
        ASSERT_TRUE (waitForKaloBack());
        EXPECT_EQ (lyrics.lyricsEditor.getText(), typed);
        // The same pane, not reopened, saves once KALO is back. Dirty clears and the saving flag
        // drops.
        click ("saveButton");
        ASSERT_TRUE (runUntil ([&] { return ! lyrics.lyricsDirty() && ! lyrics.getLyricsActivity().saving; }));
        EXPECT_NE (lyrics.lyricsStatusText(), kalo::sentences::needsKalo);
    }

    TEST_F (OfflineTest, WithoutAUsableKeptListTheCardSaysKaloCantBeReachedUntilItIsBack)
    {
        struct Case
        {
            const char* what;
            // Removes or damages the kept list between sessions.
            std::function<void (const juce::File& keptList)> spoil;
        };

        // corrupt keeps only the first 100 characters of the file, which must not be read as a
        // usable list.
        const Case cases[] = {
            { "none kept", [] (const juce::File& f) { f.deleteFile(); } },
            { "corrupt", [] (const juce::File& f) { f.replaceWithText (f.loadFileAsString().substring (0, 100)); } },
        };

        const auto token = signInOnNightDrive();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Each case first loads with KALO up, so a fresh list is kept before it is spoiled.
            // The second case relies on the first having started the service again.
            openReady();
            closeEditor();
            c.spoil (keptListOf (token));

            stopService();
            // With no list to show, the window goes to the offline phase and its card, not to
            // ready with the offline line.
            auto& e = openEditor();
            ASSERT_TRUE (waitForPhase (KaloEditor::offline));
            EXPECT_EQ (e.getMessage(), kalo::sentences::unreachable);
            EXPECT_TRUE (isShown ("refreshButton"));
            EXPECT_FALSE (offlineLine().isVisible());

            startServiceAgain();
            ASSERT_TRUE (waitForKaloBack()) << "no click needed";
            closeEditor();
        }
    }

    TEST_F (OfflineTest, SigningOutOfflineRemovesTheKeptListAndStopsTrying)
    {
        const auto token = signInOnNightDrive();
        // One session with KALO, so a list is kept under the token.
        openReady();
        closeEditor();
        stopService();

        auto& e = openEditor();
        ASSERT_TRUE (waitForOfflineList());
        // Disconnect works offline; no request is needed to sign out.
        click ("disconnectButton");

        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        // The kept list goes with the sign-out.
        EXPECT_FALSE (keptListOf (token).exists());
        // Signing out also clears the offline state.
        EXPECT_FALSE (processor().api.isOffline());

        // KALO back: nothing is asked for the account that left.
        startServiceAgain();
        // reconnectFirst plus a second is longer than the first retry pause, so a retry still
        // scheduled would have happened by now.
        pump (kalo::timeouts::reconnectFirst + 1000);
        // The restarted service is a new object with its own request log. An empty log means no
        // retry or account request came after the sign-out.
        EXPECT_TRUE (service->requests().empty());
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
    }
} // namespace kalo::test
