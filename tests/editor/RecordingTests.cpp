// The record panel's controls and the standalone transport, driven through the window with a host
// audio thread playing and the local service receiving.

#include "editor/EditorFixture.h"
#include "support/HostAudioThread.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        const char* const recordText = "Record my vocal onto this take";
        const char* const armedText = "Armed: press play in your DAW (click to cancel)";
    } // namespace

    class RecordingTest : public EditorTest
    {
    protected:
        void TearDown() override
        {
            host.reset();
            EditorTest::TearDown();
        }

        KaloEditor& openOn (const char* songId)
        {
            processor().song = songId;
            processor().track = {};
            return openReady();
        }

        HostAudioThread& startHost()
        {
            host = std::make_unique<HostAudioThread> (processor(), 2, 48000.0);
            return *host;
        }

        juce::Button& recordButton() { return child<juce::Button> (*editor, "recordButton"); }

        bool buttonReads (const char* text)
        {
            return runUntil ([&] { return recordButton().getButtonText() == juce::String::fromUTF8 (text); });
        }

        bool waitForState (int state)
        {
            return runUntil ([&] { return processor().recordState.load() == state; });
        }

        std::unique_ptr<HostAudioThread> host;
    };

    TEST_F (RecordingTest, RecordButtonArmsAndASecondClickCancels)
    {
        auto& e = openOn (demo::nightDriveId);
        e.setSize (920, 620);

        click ("recordButton");
        ASSERT_EQ (processor().recordState.load(), KaloProcessor::armed);
        const auto file = processor().recordingFile;
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (buttonReads (armedText));
        EXPECT_EQ (e.recordPanelText(), "Armed. Press play in your DAW and sing; stop the DAW to finish.");

        click ("recordButton");
        EXPECT_EQ (processor().recordState.load(), KaloProcessor::idle);
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_TRUE (recordButton().isEnabled());
        EXPECT_TRUE (e.recordPanelText().startsWith ("Put KALO on your vocal track")) << e.recordPanelText();
    }

    TEST_F (RecordingTest, WithoutATakeOrOnAListenOnlySongNothingIsArmed)
    {
        struct Case
        {
            const char* songId;
            const char* message;
        };

        for (const auto& c :
             { Case { demo::blankPageId, "" },
               Case { demo::summerRainId, "This song is shared with you to listen only, so you can't add a vocal." } })
        {
            auto& e = openOn (c.songId);
            click ("recordButton");
            pump (150);

            EXPECT_EQ (processor().recordState.load(), KaloProcessor::idle) << c.songId;
            EXPECT_EQ (e.getMessage(), c.message) << c.songId;
            EXPECT_TRUE (processor().recordingFile == juce::File()) << c.songId;
        }
    }

    TEST_F (RecordingTest, TakeStartFieldKeepsZeroOrMoreWithTwoDecimals)
    {
        struct Case
        {
            const char* typed;
            const char* shown;
            double value;
        };

        auto& e = openOn (demo::nightDriveId);
        auto& field = child<juce::Label> (e, "startField");
        EXPECT_EQ (field.getText(), "0.00");

        for (const auto& c :
             { Case { "7.5", "7.50", 7.5 }, Case { "-3", "0.00", 0.0 }, Case { "abc", "0.00", 0.0 },
               Case { "12", "12.00", 12.0 }, Case { "1e999", "0.00", 0.0 }, Case { "  3.25 ", "3.25", 3.25 } })
        {
            field.showEditor();
            ASSERT_NE (field.getCurrentTextEditor(), nullptr);
            field.getCurrentTextEditor()->setText (c.typed, false);
            field.hideEditor (false);
            pump (10);

            EXPECT_EQ (field.getText(), c.shown) << c.typed;
            EXPECT_EQ (processor().takeStart, c.value) << c.typed;
        }

        // The field shows the saved value when a window opens.
        processor().takeStart = 42.5;
        auto& reopened = openOn (demo::nightDriveId);
        EXPECT_EQ (child<juce::Label> (reopened, "startField").getText(), "42.50");
    }

    TEST_F (RecordingTest, ATakeGoesOnAndIsSentWithTheWindowClosed)
    {
        openOn (demo::nightDriveId);
        auto& h = startHost();
        click ("recordButton");

        h.play (8.0);
        ASSERT_TRUE (waitForState (KaloProcessor::recording));
        closeEditor();
        ASSERT_TRUE (runUntil ([&] { return processor().samplesRecorded.load() > 30000; }));

        // A window opened meanwhile shows the take as it is.
        openReady();
        EXPECT_TRUE (buttonReads ("Recording\xe2\x80\xa6 stop your DAW to finish"));
        EXPECT_FALSE (recordButton().isEnabled());
        EXPECT_TRUE (
            runUntil ([&] { return editor->recordPanelText() == "Recording onto take 1. Stop your DAW to finish."; }))
            << editor->recordPanelText();
        closeEditor();

        ASSERT_TRUE (runUntil ([&] { return processor().samplesRecorded.load() > 60000; }));
        h.stop();
        ASSERT_TRUE (waitForState (KaloProcessor::idle));
        ASSERT_EQ (service->storedVocals().size(), 1u);
        EXPECT_EQ (service->storedVocals()[0].offsetMs, 8000);

        auto& later = openReady();
        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_EQ (later.recordPanelText(),
                   "Your vocal is on take 1 in KALO, starting at 8.00 s. Open the studio to mix it.");
    }

    TEST_F (RecordingTest, FailedUploadShowsWhyAndWhereTheTakeIsAndOffersRecordingAgain)
    {
        kalo::local::Fault refuse;
        refuse.status = 500;
        refuse.body = R"({"error":"KALO could not store the vocal."})";
        service->setFault ("POST", "/api/desktop/vocal", refuse);

        auto& e = openOn (demo::nightDriveId);
        auto& h = startHost();
        click ("recordButton");
        h.play (0.0, 50000);
        ASSERT_TRUE (waitForState (KaloProcessor::failed));

        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_TRUE (runUntil ([&] { return recordButton().isEnabled(); }));
        EXPECT_EQ (e.recordPanelText(),
                   "KALO could not store the vocal. It is kept in Music/KALO/Night Drive/Unsent vocals.");

        // Recording again starts a new take from a clean panel.
        click ("recordButton");
        EXPECT_EQ (processor().recordState.load(), KaloProcessor::armed);
        EXPECT_EQ (e.recordPanelText(), "Armed. Press play in your DAW and sing; stop the DAW to finish.");
    }

    TEST_F (RecordingTest, DisconnectAbandonsAnArmedTakeBeforeSigningOut)
    {
        openOn (demo::nightDriveId);
        click ("recordButton");
        const auto file = processor().recordingFile;
        ASSERT_TRUE (file.existsAsFile());

        click ("disconnectButton");
        EXPECT_EQ (processor().recordState.load(), KaloProcessor::idle);
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (processor().api.isSignedIn());
    }

    //==============================================================================
    TEST_F (RecordingTest, OnlyTheStandaloneAppHasPlayAndStopInTheHeader)
    {
        {
            auto& e = openReady();
            EXPECT_FALSE (isShown ("transportButton"));
            EXPECT_FALSE (isShown ("transportPosition"));
            EXPECT_TRUE (e.dawStatusText().startsWith ("DAW "));
        }

        closeEditor();
        proc.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        for (auto phase : { KaloEditor::signedOut, KaloEditor::ready })
        {
            if (phase == KaloEditor::ready)
                openReady();
            else
                openEditor();

            EXPECT_TRUE (isShown ("transportButton")) << phase;
            EXPECT_TRUE (isShown ("transportPosition")) << phase;
            EXPECT_EQ (child (*editor, "transportButton").getX(), 130) << phase;
        }

        startHost();
        auto& play = child<juce::Button> (*editor, "transportButton");
        auto& position = child<juce::Label> (*editor, "transportPosition");
        EXPECT_EQ (play.getButtonText(), "Play");
        EXPECT_EQ (position.getText(), "0.0 s");

        click ("recordButton");
        click ("transportButton");
        EXPECT_TRUE (runUntil ([&] { return play.getButtonText() == "Stop"; }));
        ASSERT_TRUE (waitForState (KaloProcessor::recording));
        ASSERT_TRUE (runUntil ([&] { return processor().samplesRecorded.load() > 60000; }));
        EXPECT_TRUE (runUntil ([&] { return position.getText() != "0.0 s"; }));

        click ("transportButton");
        EXPECT_TRUE (runUntil ([&] { return play.getButtonText() == "Play"; }));
        ASSERT_TRUE (waitForState (KaloProcessor::idle));

        // Play starts from the top each time, as the take's start is counted from there.
        EXPECT_EQ (processor().recordStart.load(), 0.0);
        ASSERT_EQ (service->storedVocals().size(), 1u);
        EXPECT_EQ (service->storedVocals()[0].offsetMs, 0);
    }
} // namespace kalo::test
