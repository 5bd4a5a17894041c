/*
 * Walks the editor through its sign-in phases against the local service: checking a stored token,
 * the signed-out card, approving with a link code, ready, and the offline card. Each test opens a
 * window with the fixture and drives it by clicks or by faults set on the service. It then waits
 * for a phase and compares the visible controls, the message and the requests the service logged.
 * Several cases check that a sentence from one phase is cleared in the next. Others check that a
 * sign-in abandoned by Cancel, or begun in a closed window, ends as the user last asked.
 */
#include "editor/EditorFixture.h"
#include "support/RecorderProbe.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    // The message a rejected token leaves. Both tests where the service answers 401 expect it.
    const juce::String disconnectedText ("You were disconnected. Connect again to continue.");

    /** The controls each phase shows besides the source link. */
    juce::StringArray shownControls (KaloEditor& e)
    {
        juce::StringArray ids;

        // Only the editor's direct children are visited, in child order, so the expected lists
        // name controls in that order. Children with no component ID are skipped, as is the source
        // link.
        for (auto* c : e.getChildren())
            if (c->isVisible() && c->getComponentID() != "sourceLink" && c->getComponentID().isNotEmpty())
                ids.add (c->getComponentID());

        return ids;
    }

    TEST_F (EditorTest, StoredTokenChecksTheAccountThenShowsTheSongs)
    {
        // A token is stored before the window opens, so the editor starts by checking it.
        signInProcessor();
        auto& e = openEditor();

        // Checked before anything is pumped, so this is the first phase the window shows.
        EXPECT_EQ (e.getPhase(), KaloEditor::checking);
        EXPECT_TRUE (shownControls (e).isEmpty()) << "only the loading text while checking";

        ASSERT_TRUE (waitForPhase (KaloEditor::ready));
        EXPECT_EQ (e.getAccountName(), demo::accountName);
        // Built from the demo account's counts in the /me answer.
        EXPECT_EQ (e.getTracksLine(), "12 of 20 tracks left");
        // One request each: the account check, then one song list.
        EXPECT_EQ (requestsTo ("/api/desktop/me").size(), 1u);
        EXPECT_EQ (requestsTo ("/api/desktop/songs").size(), 1u);
        EXPECT_TRUE (isShown ("songList"));
        EXPECT_TRUE (isShown ("disconnectButton"));
        EXPECT_FALSE (isShown ("connectButton"));
    }

    TEST_F (EditorTest, MissingTrackCountsLeaveGapsInTheAccountLine)
    {
        // A /me answer with a name and no counts. The line still forms, with empty text where the
        // numbers go.
        service->setFault ("GET", "/api/desktop/me", { 200, R"({"name":"Ann"})" });
        auto& e = openReady();
        EXPECT_EQ (e.getAccountName(), "Ann");
        EXPECT_EQ (e.getTracksLine(), " of  tracks left");
    }

    TEST_F (EditorTest, NoTokenShowsTheConnectCard)
    {
        auto& e = openEditor();
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        EXPECT_TRUE (e.getMessage().isEmpty());
        EXPECT_EQ (shownControls (e), juce::StringArray ("connectButton", "createAccountButton"));
        // 50 ms of pumping gives a stray request time to show up. None should be made without a
        // token.
        pump (50);
        EXPECT_TRUE (service->requests().empty());
    }

    TEST_F (EditorTest, RejectedTokenSignsOutWithTheDisconnectedSentence)
    {
        // Issued, then revoked at once: the token exists but the service rejects it.
        const auto token = service->issueToken();
        service->revoke (token);
        processor().api.setToken (token);

        auto& e = openEditor();
        ASSERT_TRUE (waitForPhase (KaloEditor::signedOut));
        EXPECT_EQ (e.getMessage(), disconnectedText);
        EXPECT_FALSE (processor().api.isSignedIn());
        // Rejection deletes the stored token file, not only the token in memory.
        EXPECT_FALSE (tokenFile().exists());
        EXPECT_EQ (shownControls (e), juce::StringArray ("connectButton", "createAccountButton"));
    }

    TEST_F (EditorTest, SongsRejectedAfterTheAccountCheckAlsoSignsOut)
    {
        // Only the songs call fails, with 401. /me succeeds first, so this checks that a rejection
        // at the second step signs out too.
        service->setFault ("GET", "/api/desktop/songs", { 401, R"({"error":"Signed out."})" });
        signInProcessor();
        auto& e = openEditor();
        ASSERT_TRUE (waitForPhase (KaloEditor::signedOut));
        EXPECT_EQ (e.getMessage(), disconnectedText);
    }

    TEST_F (EditorTest, ServerErrorKeepsTheTokenAndShowsOffline)
    {
        // 500 is a server failure, not a rejection. The token stays, and the server's error text
        // is shown as it came.
        service->setFault ("GET", "/api/desktop/songs", { 500, R"({"error":"KALO is having a moment."})" });
        signInProcessor();
        auto& e = openEditor();
        ASSERT_TRUE (waitForPhase (KaloEditor::offline));
        EXPECT_EQ (e.getMessage(), "KALO is having a moment.");
        EXPECT_TRUE (processor().api.isSignedIn());
        // Only Refresh is offered on this card, with no Disconnect.
        EXPECT_EQ (shownControls (e), juce::StringArray ("refreshButton"));
    }

    TEST_F (EditorTest, UnreachableServiceShowsOfflineAndRefreshRetriesUntilSongsLoad)
    {
        // A port that nothing listens on, until a service is started there later.
        int port = 0;
        {
            // The probe takes a free port and is destroyed at the end of the block, leaving
            // nothing listening on that port.
            kalo::local::LocalService probe;
            ASSERT_TRUE (probe.start());
            port = probe.port();
        }

        // server.txt in the app folder points the API at that port on the loopback address.
        KaloApi::appDir().getChildFile ("server.txt").replaceWithText ("http://127.0.0.1:" + juce::String (port));
        // Any token will do: the service can't be reached to reject it, so the processor stays
        // signed in.
        processor().api.setToken ("stale-until-the-service-is-back");

        auto& e = openEditor();
        ASSERT_TRUE (waitForPhase (KaloEditor::offline));
        EXPECT_EQ (e.getMessage(), "Can't reach KALO. Check your internet connection.");
        EXPECT_TRUE (processor().api.isSignedIn());

        // Still unreachable: the retry goes back to offline.
        click ("refreshButton");
        // Waits for offline with Refresh shown again, the card after the retry has failed.
        ASSERT_TRUE (runUntil ([&] { return e.getPhase() == KaloEditor::offline && isShown ("refreshButton"); }));

        // A service on the remembered port, so the address the API already uses now answers.
        kalo::local::Options sameAddress;
        sameAddress.port = port;
        kalo::local::LocalService later (sameAddress);
        ASSERT_TRUE (later.start());
        // A token from the new service, since it never issued the stale one.
        processor().api.setToken (later.issueToken());

        click ("refreshButton");
        ASSERT_TRUE (waitForPhase (KaloEditor::ready));
        EXPECT_GT (e.getNumRows(), 0);
        EXPECT_TRUE (e.getMessage().isEmpty()) << "the offline sentence does not follow into the record panel";

        // Once ready, Refresh reloads the songs without checking the account again.
        const auto countTo = [&later] (const std::string& path)
        {
            // Counts requests logged by later, by path, because these requests go to this local
            // service.
            size_t n = 0;

            for (auto& r : later.requests())
                n += r.path == path ? 1u : 0u;

            return n;
        };

        // One /me so far, from the check that led to ready.
        ASSERT_EQ (countTo ("/api/desktop/me"), 1u);
        click ("refreshButton");
        ASSERT_TRUE (runUntil ([&] { return countTo ("/api/desktop/songs") == 2; }));
        // Extra pumping so that a late /me request would have time to be logged.
        pump (100);
        EXPECT_EQ (countTo ("/api/desktop/me"), 1u);
        EXPECT_EQ (e.getPhase(), KaloEditor::ready);

        closeEditor();
        // The window and the processor go before later, a local of this test, is destroyed at the
        // closing brace.
        proc.reset();
    }

    //==============================================================================
    struct ConnectCase
    {
        // ID of the button clicked on the card.
        const char* button;
        // The message shown while approving.
        const char* sentence;
        // What the browser URL must start with after the service's base URL.
        const char* browserPathStart;
    };

    // Lets gtest print a case by its button ID.
    inline void PrintTo (const ConnectCase& c, std::ostream* os) { *os << c.button; }

    class ConnectTest : public EditorTest, public ::testing::WithParamInterface<ConnectCase>
    {
    };

    TEST_P (ConnectTest, CodeIsShownUntilTheBrowserApprovesThenSongsLoad)
    {
        auto& e = openEditor();
        click (GetParam().button);

        ASSERT_TRUE (waitForPhase (KaloEditor::approving));
        // The code on screen is the one the service issued for this link request.
        EXPECT_EQ (e.getLinkCode(), juce::String (service->lastLinkCode().c_str()));
        EXPECT_EQ (e.getMessage(), GetParam().sentence);
        EXPECT_EQ (shownControls (e), juce::StringArray ("cancelButton"));
        // The fixture collects browser openings instead of opening a browser. Exactly one is
        // expected per click.
        ASSERT_TRUE (runUntil ([&] { return browserPages.size() == 1; }));
        EXPECT_TRUE (browserPages[0].toString (true).startsWith (service->baseUrl() + GetParam().browserPathStart));

        // Approving stands for the user confirming in the browser. The window learns of it by
        // polling, hence the 30 s wait.
        ASSERT_TRUE (service->approve (service->lastLinkCode()));
        ASSERT_TRUE (waitForPhase (KaloEditor::ready, 30000));
        // The approved token is written to the token file.
        EXPECT_TRUE (tokenFile().existsAsFile());
        EXPECT_EQ (e.getAccountName(), demo::accountName);
        EXPECT_TRUE (e.getMessage().isEmpty()) << "the sign-in sentence does not follow into the record panel";
        EXPECT_TRUE (e.getLinkCode().isEmpty());
    }

    // Both buttons start the same link flow. Create account differs only in its sentence and in
    // opening /register with a next parameter.
    INSTANTIATE_TEST_SUITE_P (
        Buttons, ConnectTest,
        ::testing::Values (
            ConnectCase { "connectButton",
                          "Your browser opened KALO. Check that it shows this code, then click Connect the app.", "/" },
            ConnectCase { "createAccountButton",
                          "Your browser opened KALO. Make your account and choose a plan; then check that the browser "
                          "shows this code and click Connect the app.",
                          "/register?next=" }));

    TEST_F (EditorTest, CancelReturnsToTheCardAndTheOldCodeSignsNothingIn)
    {
        auto& e = openEditor();
        click ("connectButton");
        ASSERT_TRUE (waitForPhase (KaloEditor::approving));
        // Kept so the code can be approved after Cancel.
        const auto code = service->lastLinkCode();

        // Cancel takes effect at once; it is checked without pumping.
        click ("cancelButton");
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        EXPECT_TRUE (e.getMessage().isEmpty());
        EXPECT_TRUE (e.getLinkCode().isEmpty());
        EXPECT_EQ (shownControls (e), juce::StringArray ("connectButton", "createAccountButton"));

        // Approving the abandoned code must not sign the window in.
        service->approve (code);
        pump (3500); // longer than one polling pause
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        EXPECT_FALSE (processor().api.isSignedIn());
        EXPECT_FALSE (tokenFile().exists());
    }

    TEST_F (EditorTest, SecondConnectClickShowsTheLatestCodeAndEitherApprovalSignsIn)
    {
        auto& e = openEditor();
        // Two clicks with no pumping between them give two link requests and two browser pages.
        click ("connectButton");
        click ("connectButton");

        ASSERT_TRUE (runUntil ([&] { return requestsTo ("/api/desktop/link").size() == 2; }));
        ASSERT_TRUE (waitForPhase (KaloEditor::approving));
        ASSERT_TRUE (runUntil ([&] { return browserPages.size() == 2; }));
        EXPECT_TRUE (e.getLinkCode().isNotEmpty());

        // The code shown is the second one, and approving it signs in.
        ASSERT_TRUE (service->approve (e.getLinkCode().toStdString()));
        ASSERT_TRUE (waitForPhase (KaloEditor::ready, 30000));
        pump (3000); // the other request ends on its own, without touching the window
        EXPECT_EQ (e.getPhase(), KaloEditor::ready);
        // The outdated request must leave no message behind when it ends.
        EXPECT_TRUE (e.getMessage().isEmpty());
    }

    TEST_F (EditorTest, FailedLinkRequestShowsTheErrorOnTheCard)
    {
        // 503 on the link request means no code and no browser page, and the service's error text
        // appears on the card.
        service->setFault ("POST", "/api/desktop/link", { 503, R"({"error":"Sign-in is paused for a moment."})" });
        auto& e = openEditor();
        click ("connectButton");
        ASSERT_TRUE (runUntil ([&] { return e.getMessage().isNotEmpty(); }));
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        EXPECT_EQ (e.getMessage(), "Sign-in is paused for a moment.");
        EXPECT_TRUE (browserPages.empty());

        // A new attempt clears the old error at once.
        service->clearFaults();
        click ("connectButton");
        // Checked before pumping: the click itself clears the old error.
        EXPECT_TRUE (e.getMessage().isEmpty());
        ASSERT_TRUE (waitForPhase (KaloEditor::approving));
    }

    TEST_F (EditorTest, ClosingTheWindowWhileApprovingStillSignsInForTheNextWindow)
    {
        openEditor();
        click ("connectButton");
        ASSERT_TRUE (waitForPhase (KaloEditor::approving));
        // Closed mid-approval; the sign-in still completes with no window open.
        closeEditor();

        service->approve (service->lastLinkCode());
        ASSERT_TRUE (runUntil ([&] { return processor().api.isSignedIn(); }, 30000));

        auto& e = openEditor();
        // A stored token again, so the next window starts at checking.
        EXPECT_EQ (e.getPhase(), KaloEditor::checking);
        EXPECT_TRUE (waitForPhase (KaloEditor::ready));
    }

    TEST_F (EditorTest, DisconnectRemovesTheTokenFileAndShowsTheCard)
    {
        auto& e = openReady();
        // A ready session has a token file to remove.
        ASSERT_TRUE (tokenFile().existsAsFile());

        click ("disconnectButton");
        EXPECT_EQ (e.getPhase(), KaloEditor::signedOut);
        EXPECT_TRUE (e.getMessage().isEmpty());
        EXPECT_FALSE (tokenFile().exists());
        EXPECT_FALSE (processor().api.isSignedIn());
        EXPECT_EQ (shownControls (e), juce::StringArray ("connectButton", "createAccountButton"));
    }

    TEST_F (EditorTest, RecordButtonTextFollowsTheRecorderState)
    {
        auto& e = openReady();
        auto& record = child<juce::Button> (e, "recordButton");

        struct Case
        {
            kalo::VocalRecorder::State state;
            const char* text;
            bool enabled;
        };

        for (auto c : { Case { kalo::VocalRecorder::armed, "Armed: press play in your DAW (click to cancel)", true },
                        Case { kalo::VocalRecorder::recording, "Recording\xe2\x80\xa6 stop your DAW to finish", false },
                        Case { kalo::VocalRecorder::sending, "Sending to KALO\xe2\x80\xa6", false },
                        Case { kalo::VocalRecorder::failed, "Record my vocal onto this take", true } })
        {
            // RecorderProbe sets the recorder's state directly, without audio, so each text is
            // checked on its own.
            RecorderProbe::setState (processor().recorder, c.state);
            // The expected texts are UTF-8 bytes, hence fromUTF8 before comparing.
            EXPECT_TRUE (runUntil ([&] { return record.getButtonText() == juce::String::fromUTF8 (c.text); }))
                << c.text;
            // Enabled only where a click does something: cancelling an armed take, or starting
            // again after a failure.
            EXPECT_TRUE (runUntil ([&] { return record.isEnabled() == c.enabled; })) << c.text;
        }

        // Left idle so the forced state does not carry into teardown.
        RecorderProbe::setState (processor().recorder, kalo::VocalRecorder::idle);
    }
} // namespace kalo::test
