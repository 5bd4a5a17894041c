/*
 * Tests saving lyrics: dirty tracking against the loaded text, the save button and the Command-S
 * shortcut, the dialog shown when the stored copy changed elsewhere, failed saves, sign-out,
 * failed loads and read-only songs. Each test opens a song through the LyricsTest fixture, edits
 * with type, triggers a save and waits with runUntil for the status line before inspecting the PUT
 * requests and the stored document. processor().unsavedLyrics holds a pending text per song id,
 * which the tests both seed and read.
 */
#include "editor/LyricsFixture.h"

#include "plugin/editor/Palette.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // Status line shown while the text differs from the loaded or last saved text.
        const juce::String unsavedLine (juce::String::fromUTF8 ("Unsaved changes  \xc2\xb7  \xe2\x8c\x98S saves"));
        // Expected label of the lyrics tab while the editor holds unsaved edits.
        const juce::String dirtyTab (juce::String::fromUTF8 ("Lyrics \xe2\x80\xa2"));

        // With the command key held the system reports the key without a character to type.
        juce::KeyPress key (juce::juce_wchar c, int modifiers) { return juce::KeyPress (c, modifiers, 0); }
    } // namespace

    // Follows one song from clean load through edit, undo-by-typing, two saves and the stamps each
    // save sends.
    TEST_F (LyricsTest, LoadedLyricsAreCleanUntilTypedAndSaveKeepsTheTypedForm)
    {
        auto& e = openLyrics (demo::nightDriveId);
        const auto doc = stored (demo::nightDriveId);
        // The expected editor text is the stored sections rendered through LyricsFormat.
        const auto loaded = LyricsFormat::sectionsToText (doc["sections"]);

        EXPECT_EQ (text().getText(), loaded);
        EXPECT_FALSE (text().isReadOnly());
        // A clean pane has nothing to save, so the save button starts disabled.
        EXPECT_FALSE (buttonEnabled ("saveButton"));
        EXPECT_TRUE (buttonEnabled ("scoreButton"));
        EXPECT_TRUE (buttonEnabled ("rewriteButton"));
        EXPECT_EQ (buttonText ("scoreButton"), "Score");
        EXPECT_EQ (buttonText ("lyricsTab"), "Lyrics");
        EXPECT_EQ (statusText(), "");

        // Blank lines and trailing spaces the user types are kept in the editor after saving.
        const auto mine = loaded + "\n\n\n[Outro]\nFade away   ";
        type (mine);
        EXPECT_TRUE (e.getLyricsPane().lyricsDirty());
        EXPECT_TRUE (buttonEnabled ("saveButton"));
        EXPECT_EQ (buttonText ("lyricsTab"), dirtyTab);
        // While dirty the status line names the unsaved state in the warning colour.
        EXPECT_EQ (statusText(), unsavedLine);
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);

        // Typing back to the loaded text is clean again.
        type (loaded);
        EXPECT_FALSE (e.getLyricsPane().lyricsDirty());
        EXPECT_EQ (buttonText ("lyricsTab"), "Lyrics");
        EXPECT_FALSE (buttonEnabled ("saveButton"));

        type (mine);
        click ("saveButton");
        // The busy label appears at once on click, before the reply arrives.
        EXPECT_EQ (buttonText ("saveButton"), juce::String::fromUTF8 ("Saving\xe2\x80\xa6"));
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();

        // The editor keeps the exact typed form even though the stored section text is trimmed, as
        // "Fade away" below shows.
        EXPECT_EQ (text().getText(), mine);
        EXPECT_FALSE (e.getLyricsPane().lyricsDirty());
        EXPECT_EQ (buttonText ("saveButton"), "Save");
        EXPECT_EQ (buttonText ("lyricsTab"), "Lyrics");
        // Success switches the status to the calm colour and clears the processor's pending text.
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::dust);
        EXPECT_EQ (processor().unsavedLyrics.size(), 0);

        const auto puts = requestsTo ("PUT", demo::nightDriveId, "lyrics");
        ASSERT_EQ (puts.size(), 1u);
        // The save sends the updatedAt of the document as loaded, so the service can detect edits
        // made elsewhere since then.
        EXPECT_EQ ((juce::int64) bodyOf (puts[0])["baseUpdatedAt"], (juce::int64) doc["updatedAt"]);

        // The sections keep their ids; the new one gets a fresh id.
        const auto savedDoc = stored (demo::nightDriveId);
        const auto after = savedDoc["sections"];
        // The three loaded sections plus the new outro.
        ASSERT_EQ (after.size(), 4);
        EXPECT_EQ (after[0]["id"].toString(), demo::nightDriveVerse1);
        EXPECT_EQ (after[2]["id"].toString(), demo::nightDriveVerse2);
        EXPECT_EQ (after[3]["name"].toString(), "Outro");
        EXPECT_EQ (after[3]["text"].toString(), "Fade away");
        // A new section gets a fresh 36-character id.
        EXPECT_EQ (after[3]["id"].toString().length(), 36);

        // The next save is checked against the stamp of this one.
        type (mine + "\nAnd gone");
        click ("saveButton");
        // Waits for the second PUT first, because the status already reads as saved from the first
        // save.
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("PUT", demo::nightDriveId, "lyrics").size() == 2; }));
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
        EXPECT_EQ ((juce::int64) bodyOf (requestsTo ("PUT", demo::nightDriveId, "lyrics")[1])["baseUpdatedAt"],
                   (juce::int64) savedDoc["updatedAt"]);
    }

    // Command-S saves only with no other modifier, and only while the lyrics pane is showing.
    TEST_F (LyricsTest, SaveShortcutIsCommandSAloneInTheLyricsPane)
    {
        struct Case
        {
            const char* name;
            juce::KeyPress press;
            // usedByLyricsEditor is the expected return of keyPressed; saves says whether a PUT
            // should follow.
            bool usedByLyricsEditor, saves;
        };

        const auto command = juce::ModifierKeys::commandModifier;
        const auto shift = juce::ModifierKeys::shiftModifier;
        const auto alt = juce::ModifierKeys::altModifier;

        // Shift or alt with Command-S is left unused; Command-A is consumed but does not save.
        const Case cases[] = {
            { "command and s", key ('s', command), true, true },
            { "command and S", key ('S', command), true, true },
            { "shift, command and s", key ('s', command | shift), false, false },
            { "alt, command and s", key ('s', command | alt), false, false },
            { "command and a", key ('a', command), true, false }, // select all: the text editor's own
        };

        auto& e = openLyrics (demo::loveHateId);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto before = requestsTo ("PUT", demo::loveHateId, "lyrics").size();
            // Makes the text dirty again before each key.
            type (text().getText() + "\nOne more line");

            EXPECT_EQ (text().keyPressed (c.press), c.usedByLyricsEditor);

            // A saving key waits for the saved status; others pump so a stray request would have
            // time to show.
            if (c.saves)
                ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
            else
                pump (100);

            EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), before + (c.saves ? 1 : 0));
            // Only a save clears the dirty state.
            EXPECT_EQ (e.getLyricsPane().lyricsDirty(), ! c.saves);
        }

        // With nothing to save the shortcut is still taken, and nothing is sent.
        type (LyricsFormat::sectionsToText (stored (demo::loveHateId)["sections"]));
        ASSERT_FALSE (e.getLyricsPane().lyricsDirty());
        const auto sent = requestsTo ("PUT", demo::loveHateId, "lyrics").size();
        // The shortcut is consumed even when clean, yet the pump below shows nothing was sent.
        EXPECT_TRUE (text().keyPressed (key ('s', command)));
        pump (100);
        EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), sent);

        // Elsewhere in the window the editor takes the shortcut only while the lyrics pane shows.
        type (text().getText() + "\nLast line");
        EXPECT_FALSE (e.keyPressed (key ('s', command | shift)));
        EXPECT_TRUE (e.keyPressed (key ('s', command)));
        // The editor-level shortcut does save, which accounts for the one extra PUT counted at the
        // end.
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; }));

        // With another tab showing, the editor no longer takes Command-S and no save follows.
        click ("takesTab");
        type (text().getText() + "\nAfter the last line");
        EXPECT_FALSE (e.keyPressed (key ('s', command)));
        pump (100);
        // Exactly one more PUT than before: the save from the editor-level shortcut while the
        // lyrics pane showed.
        EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), sent + 1);
    }

    //==============================================================================
    struct ConflictCase
    {
        const char* name;
        int choice; // a button's number, or 0 for the box closed with Escape
        // keepsMine is the expected editor text, sendsAgain whether a second PUT overwrites the
        // stored copy, staysPending whether the pane stays dirty with the text kept in the
        // processor.
        bool keepsMine, sendsAgain, staysPending;
    };

    // Lets gtest print a ConflictCase by its name.
    inline void PrintTo (const ConflictCase& c, std::ostream* os) { *os << c.name; }

    // Runs the conflict test once per ConflictCase listed below.
    class LyricsConflictTest : public LyricsTest, public ::testing::WithParamInterface<ConflictCase>
    {
    };

    TEST_P (LyricsConflictTest, ChangedElsewhereAsksWhichVersionToKeep)
    {
        const auto& c = GetParam();
        auto& e = openLyrics (demo::nightDriveId);
        const juce::String theirs ("[Verse 1]\nWritten in the browser");
        const juce::String mine ("[Verse 1]\nWritten in the plug-in");

        // Changing the stored copy makes the loaded stamp stale, and clearing requests lets the
        // PUT counts start from here.
        changeElsewhere (demo::nightDriveId, theirs);
        service->clearRequests();
        type (mine);
        click ("saveButton");

        // The stale save is rejected and the pane opens the conflict dialog.
        ASSERT_TRUE (runUntil ([&] { return conflictDialog() != nullptr; })) << statusText();
        auto* dialog = conflictDialog();
        EXPECT_EQ (statusText(), "Changed in KALO since you opened it.");
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
        EXPECT_EQ (dialog->getName(), "These lyrics changed in KALO");
        EXPECT_TRUE (messageOf (*dialog).endsWith ("They were edited somewhere else (maybe in your browser) after "
                                                   "you opened them here. Keep your version here, or load the one "
                                                   "in KALO?"))
            << messageOf (*dialog);
        EXPECT_EQ (dialog->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        const auto buttons = buttonsOf (*dialog);
        ASSERT_EQ (buttons.size(), 2u);
        EXPECT_EQ (buttons[0]->getButtonText(), "Keep mine");
        EXPECT_EQ (buttons[1]->getButtonText(), "Load from KALO");
        // While the dialog is open, the user's text is already kept as pending.
        EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), mine);

        // Escape closes the box without any button, the dismissed answer.
        if (c.choice == kalo::LyricsPane::conflictDismissed)
            static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            buttons[(size_t) c.choice - 1]->triggerClick();

        ASSERT_TRUE (runUntil ([&] { return conflictDialog() == nullptr; }));
        const auto puts = [&] { return requestsTo ("PUT", demo::nightDriveId, "lyrics"); };

        // Keep mine sends again without baseUpdatedAt, so the service overwrites its copy with the
        // user's text.
        if (c.sendsAgain)
        {
            ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
            ASSERT_EQ (puts().size(), 2u);
            EXPECT_FALSE (bodyOf (puts()[1]).hasProperty ("baseUpdatedAt"));
            EXPECT_EQ (LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]), mine);
        }
        else
        {
            // Otherwise only the first, rejected PUT exists and the stored copy stays theirs.
            pump (200);
            EXPECT_EQ (puts().size(), 1u);
            EXPECT_EQ (LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]), theirs);
        }

        EXPECT_EQ (text().getText(), c.keepsMine ? mine : theirs);
        EXPECT_EQ (e.getLyricsPane().lyricsDirty(), c.staysPending);
        EXPECT_EQ (buttonText ("lyricsTab"), c.staysPending ? dirtyTab : juce::String ("Lyrics"));
        // A resolved conflict leaves no pending text; a dismissed one keeps the user's.
        EXPECT_EQ (processor().unsavedLyrics.get (demo::nightDriveId), c.staysPending ? mine : juce::String());

        // Loading the stored version clears the status line.
        if (c.choice == kalo::LyricsPane::loadFromKalo)
        {
            EXPECT_EQ (statusText(), "");
        }

        // A dismissed dialog leaves the conflict sentence in place, since nothing was resolved.
        if (c.choice == kalo::LyricsPane::conflictDismissed)
        {
            EXPECT_EQ (statusText(), "Changed in KALO since you opened it.");
        }
    }

    // KeepMine keeps and resends, LoadFromKalo takes the stored text, and Dismissed keeps the text
    // unsent and pending.
    INSTANTIATE_TEST_SUITE_P (
        Answers, LyricsConflictTest,
        ::testing::Values (ConflictCase { "KeepMine", kalo::LyricsPane::keepMine, true, true, false },
                           ConflictCase { "LoadFromKalo", kalo::LyricsPane::loadFromKalo, false, false, false },
                           ConflictCase { "Dismissed", kalo::LyricsPane::conflictDismissed, true, false, true }));

    //==============================================================================
    TEST_F (LyricsTest, ASaveThatCannotGoThroughKeepsTheTextAndRunsNoContinuation)
    {
        openLyrics (demo::loveHateId);
        bool continued = false;
        // Records whether a save ran its continuation.
        const auto then = [&] { continued = true; };

        // Over a limit: the message of the format and nothing sent. The text is still the user's work, handed to
        // the processor like any other unsaved text.
        juce::String tooMany;

        // Parts 0 to 30 make 31 sections, one over the limit, so the save is refused before
        // sending.
        for (int i = 0; i < 31; ++i)
            tooMany << "[Part " << i << "]\nla\n";

        type (tooMany);
        editor->getLyricsPane().saveLyrics (false, then);
        EXPECT_EQ (statusText(), "A song can have 30 sections at most.");
        EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), 0u);
        // runUntil because the pending text may reach the processor after the call returns.
        EXPECT_TRUE (runUntil ([&] { return processor().unsavedLyrics.get (demo::loveHateId) == tooMany; }));

        // The service fails: its sentence shows and the text stays pending.
        const juce::String mine ("[Chorus]\nI love you, I hate you, I'm late");
        type (mine);
        // Scripts a failure for the next save.
        answer ("PUT", demo::loveHateId, "lyrics", 500, R"({"error":"The lyrics store is down."})");
        editor->getLyricsPane().saveLyrics (false, then);

        // A second save while the first runs does nothing, not even its continuation.
        editor->getLyricsPane().saveLyrics (false, then);
        ASSERT_TRUE (runUntil ([&] { return statusText() == "The lyrics store is down."; })) << statusText();
        EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), 1u);
        EXPECT_EQ (processor().unsavedLyrics.get (demo::loveHateId), mine);
        EXPECT_TRUE (buttonEnabled ("saveButton"));
        // Neither the refused, the failed nor the ignored save ran the continuation.
        EXPECT_FALSE (continued);

        // With nothing to save the continuation runs at once.
        type (LyricsFormat::sectionsToText (stored (demo::loveHateId)["sections"]));
        // The text now matches the stored copy, so the continuation runs synchronously and no PUT
        // is sent.
        editor->getLyricsPane().saveLyrics (false, then);
        EXPECT_TRUE (continued);
        EXPECT_EQ (requestsTo ("PUT", demo::loveHateId, "lyrics").size(), 1u);
    }

    TEST_F (LyricsTest, LosingTheSignInWhileSavingShowsTheConnectCard)
    {
        openLyrics (demo::loveHateId);
        type ("[Chorus]\nStill here");
        // A 401 reply to the save means the sign-in was lost.
        answer ("PUT", demo::loveHateId, "lyrics", 401, R"({"error":"Sign in again."})");
        click ("saveButton");

        ASSERT_TRUE (waitForPhase (KaloEditor::signedOut));
        EXPECT_EQ (editor->getMessage(), "You were disconnected. Connect again to continue.");
        // The typed text survives the sign-out, both as pending text and in the editor.
        EXPECT_EQ (processor().unsavedLyrics.get (demo::loveHateId), "[Chorus]\nStill here");
        EXPECT_EQ (text().getText(), "[Chorus]\nStill here");
    }

    TEST_F (LyricsTest, AFailedLoadLeavesThePaneEmptyAndTriesAgainWhenShownAgain)
    {
        // The failure is scripted before the pane first asks for the lyrics.
        answer ("GET", demo::nightDriveId, "lyrics", 503, R"({"error":"Lyrics are resting."})");
        processor().song = demo::nightDriveId;
        openReady();
        click ("lyricsTab");

        // The service's error text is shown as the status.
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Lyrics are resting."; })) << statusText();
        EXPECT_EQ (editor->getLyricsPane().lyricsStatusColour(), kalo::ember);
        // After a failed load the pane holds no song, a read-only empty text and disabled buttons.
        EXPECT_EQ (editor->getLyricsPane().getSongId(), "");
        EXPECT_TRUE (text().isEmpty());
        EXPECT_TRUE (text().isReadOnly());

        for (auto* id : { "saveButton", "scoreButton", "rewriteButton" })
            EXPECT_FALSE (buttonEnabled (id)) << id;

        // Leaving and showing the lyrics tab again loads once more, and this time it gets the
        // stored lyrics.
        click ("takesTab");
        click ("lyricsTab");
        ASSERT_TRUE (waitForLoad());
        EXPECT_EQ (text().getText(), LyricsFormat::sectionsToText (stored (demo::nightDriveId)["sections"]));
        EXPECT_FALSE (text().isReadOnly());
    }

    TEST_F (LyricsTest, ReadOnlyLyricsCannotBeChangedAndKeepNoPendingText)
    {
        // A pending text from earlier is not put back for a song shared to read only.
        processor().unsavedLyrics.set (demo::summerRainId, "[Verse]\nMy own words");
        // summerRainId is opened after the seed above.
        auto& e = openLyrics (demo::summerRainId);

        // The editor shows the stored text, not the seeded pending text.
        EXPECT_EQ (text().getText(), LyricsFormat::sectionsToText (stored (demo::summerRainId)["sections"]));
        EXPECT_TRUE (text().isReadOnly());
        EXPECT_EQ (statusText(), "Shared with you to read only.");
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::dust);

        for (auto* id : { "saveButton", "scoreButton", "rewriteButton" })
            EXPECT_FALSE (buttonEnabled (id)) << id;

        // Even text put in by other means is neither saved, scored, rewritten nor kept.
        text().setText ("[Verse]\nSomething else", false);
        // Each action is called directly, so a disabled button cannot be what stops it.
        e.getLyricsPane().saveLyrics (false, {});
        e.getLyricsPane().runScore();
        e.getLyricsPane().runRewrite();
        e.getLyricsPane().flushLyrics();
        closeEditor();
        // Gives any request time to arrive before checking that none did.
        pump (200);

        EXPECT_TRUE (requestsTo ("PUT", demo::summerRainId, "lyrics").empty());
        EXPECT_TRUE (requestsTo ("POST", demo::summerRainId, "score").empty());
        EXPECT_TRUE (requestsTo ("POST", demo::summerRainId, "rewrite").empty());
        // The seeded pending text is neither replaced by the changed text nor cleared.
        EXPECT_EQ (processor().unsavedLyrics.get (demo::summerRainId), "[Verse]\nMy own words");
    }
} // namespace kalo::test
