// The record panel's controls and the standalone transport, driven through the window with a host
// audio thread playing and the local service receiving.

#include "editor/EditorFixture.h"
#include "support/HostAudioThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <set>

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // The record button's texts when idle or after a failure, and when armed.
        const char* const recordText = "Record my vocal onto this take";
        const char* const armedText = "Armed: press play in your DAW (click to cancel)";

        // What the panel says when a take is armed in a DAW where the delay was never measured.
        const juce::String armedSentence ("Armed. Press play in your DAW and sing; stop the DAW to finish. Measure "
                                          "your recording delay once so takes land in time.");
    } // namespace

    // Adds a host audio thread to EditorTest that drives the processor as a DAW would. It also has
    // helpers that pick a song and wait for the recorder or the button text.
    class RecordingTest : public EditorTest
    {
    protected:
        // The host thread runs the processor's blocks, so it is destroyed before
        // EditorTest::TearDown takes the processor down.
        void TearDown() override
        {
            host.reset();
            EditorTest::TearDown();
        }

        KaloEditor& openOn (const char* songId)
        {
            // The song is set and the saved take cleared before the window opens, so the window
            // picks the take; for Night Drive these tests expect take 1.
            processor().song = songId;
            processor().track = {};
            return openReady();
        }

        HostAudioThread& startHost()
        {
            // Two channels at 48 kHz, the rate the sample counts in these tests assume. A new host
            // replaces and destroys any earlier one.
            host = std::make_unique<HostAudioThread> (processor(), 2, 48000.0);
            return *host;
        }

        juce::Button& recordButton() { return child<juce::Button> (*editor, "recordButton"); }

        // fromUTF8 because some expected texts hold UTF-8 bytes.
        bool buttonReads (const char* text)
        {
            return runUntil ([&] { return recordButton().getButtonText() == juce::String::fromUTF8 (text); });
        }

        // Taken as int so callers pass VocalRecorder state values directly.
        bool waitForState (int state)
        {
            return runUntil ([&] { return processor().recorder.getState() == state; });
        }

        // Null until startHost; tests that need no audio never make one.
        std::unique_ptr<HostAudioThread> host;
    };

    //==============================================================================
    TEST_F (RecordingTest, TheLyricsTakeTheFilesPlaceWhileATakeIsArmedOrRecorded)
    {
        auto& e = openOn (demo::nightDriveId);
        // 720 by 560 is the narrower layout, where the lyrics take the files' place.
        e.setSize (720, 560);
        ASSERT_TRUE (isShown ("filesViewport"));
        EXPECT_FALSE (isShown ("singingLyrics"));

        auto& h = startHost();
        // Armed with the host running but not yet playing.
        click ("recordButton");
        ASSERT_TRUE (runUntil ([&] { return isShown ("singingLyrics"); })) << "loaded as the take is armed";
        EXPECT_FALSE (isShown ("filesViewport")) << "the files make way";
        EXPECT_FALSE (isShown ("newTakeButton")) << "and asking for a new take";
        EXPECT_TRUE (isShown ("playAlongButton")) << "playing along goes on";

        auto& lyrics = child<kalo::SingingLyrics> (*editor, "singingLyrics");
        EXPECT_TRUE (lyrics.getText().contains ("Streetlights blinking out one by one"));
        EXPECT_TRUE (lyrics.getText().contains ("[Chorus]"));
        // The lyrics reach the bottom of the take pane, using all the room the files left.
        EXPECT_EQ (lyrics.getBottom(), e.getTakePane().getHeight());
        // At least five line heights, so several lines can be read at once.
        EXPECT_GE (lyrics.getHeight(), 5 * (int) kalo::SingingLyrics::lineHeight) << "a few lines at once";

        // Longer than the room it has: the keys scroll it, as the wheel does.
        ASSERT_GT (lyrics.getViewedComponent()->getHeight(), lyrics.getHeight());
        // Focus first, so the key press goes to the lyrics.
        lyrics.grabKeyboardFocus();
        // keyPressed returns true when it handled the key. The view moves a little later, as the
        // scroll bar catches up.
        EXPECT_TRUE (lyrics.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
        EXPECT_TRUE (runUntil ([&] { return lyrics.getViewPositionY() > 0; })) << "the scroll bar moves it soon after";

        // Playing from 2 s starts the recording.
        h.play (2.0);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
        // 200 ms into the recording, the layout must not have switched back.
        pump (200);
        EXPECT_TRUE (isShown ("singingLyrics"));
        EXPECT_FALSE (isShown ("filesViewport"));

        // The take ends: the files come back.
        h.stop();
        ASSERT_TRUE (runUntil ([&] { return isShown ("filesViewport"); }));
        EXPECT_FALSE (isShown ("singingLyrics"));
        EXPECT_TRUE (isShown ("newTakeButton"));
        // idle comes after the take has been sent.
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
    }

    TEST_F (RecordingTest, ASongWithoutLyricsKeepsItsFilesWhileRecording)
    {
        // Open Road has no lyrics, so there is nothing to show in place of the files.
        openOn (demo::openRoadId);
        click ("recordButton");
        ASSERT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed);
        // 500 ms for a late swap to happen; none should.
        pump (500);
        EXPECT_TRUE (isShown ("filesViewport"));
        EXPECT_FALSE (isShown ("singingLyrics"));
        // The second click disarms, so no armed take is left for teardown.
        click ("recordButton");
    }

    TEST_F (RecordingTest, LyricsTypedButNotSavedAreTheOnesShownWhileRecording)
    {
        // Unsaved lyrics are held by the processor per song ID, set here before any window opens.
        processor().unsavedLyrics.set (demo::nightDriveId, "[Bridge]\nA line typed but never saved");
        openOn (demo::nightDriveId);
        click ("recordButton");
        ASSERT_TRUE (runUntil ([&] { return isShown ("singingLyrics"); }));
        const auto& shown = child<kalo::SingingLyrics> (*editor, "singingLyrics").getText();
        EXPECT_TRUE (shown.contains ("A line typed but never saved")) << shown;
        EXPECT_FALSE (shown.contains ("Streetlights")) << "the saved text is not what the singer has";

        // Disarmed, the files again.
        click ("recordButton");
        ASSERT_TRUE (runUntil ([&] { return isShown ("filesViewport"); }));
        EXPECT_FALSE (isShown ("singingLyrics"));
    }

    TEST_F (RecordingTest, RecordButtonArmsAndASecondClickCancels)
    {
        auto& e = openOn (demo::nightDriveId);
        e.setSize (920, 620);

        click ("recordButton");
        ASSERT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed);
        // Arming creates the take's file before anything plays.
        const auto file = processor().recorder.getStatus().file;
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (buttonReads (armedText));
        // armedSentence is the wording for a delay never measured, and nothing is measured in this
        // test.
        EXPECT_EQ (e.getRecordPanel().panelText(), armedSentence);

        click ("recordButton");
        EXPECT_EQ (processor().recorder.getState(), kalo::VocalRecorder::idle);
        // Cancelling deletes the take's file.
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_TRUE (recordButton().isEnabled());
        // Back to the panel's idle guidance.
        EXPECT_TRUE (e.getRecordPanel().panelText().startsWith ("Put KALO on your vocal track"))
            << e.getRecordPanel().panelText();
    }

    TEST_F (RecordingTest, WithoutATakeOrOnAListenOnlySongNothingIsArmed)
    {
        struct Case
        {
            const char* songId;
            const char* message;
        };

        // Blank Page has no take, so the click does nothing and says nothing. Summer Rain is
        // listen-only and says why.
        for (const auto& c :
             { Case { demo::blankPageId, "" },
               Case { demo::summerRainId, "This song is shared with you to listen only, so you can't add a vocal." } })
        {
            auto& e = openOn (c.songId);
            click ("recordButton");
            // Gives any arming time to happen before the state is checked.
            pump (150);

            EXPECT_EQ (processor().recorder.getState(), kalo::VocalRecorder::idle) << c.songId;
            EXPECT_EQ (e.getMessage(), c.message) << c.songId;
            // No file was created for a take that never armed.
            EXPECT_TRUE (processor().recorder.getStatus().file == juce::File()) << c.songId;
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
        // The field starts at the processor's takeStart, 0 in a fresh fixture.
        EXPECT_EQ (field.getText(), "0.00");

        // Negative, non-numeric and too-large input (1e999 is beyond a double's range) all become
        // 0.00. Spaces around a number are dropped, and values show two decimals.
        for (const auto& c :
             { Case { "7.5", "7.50", 7.5 }, Case { "-3", "0.00", 0.0 }, Case { "abc", "0.00", 0.0 },
               Case { "12", "12.00", 12.0 }, Case { "1e999", "0.00", 0.0 }, Case { "  3.25 ", "3.25", 3.25 } })
        {
            // Edits go through the label's own text editor. hideEditor (false) keeps the typed
            // text, as leaving the field would.
            field.showEditor();
            ASSERT_NE (field.getCurrentTextEditor(), nullptr);
            field.getCurrentTextEditor()->setText (c.typed, false);
            field.hideEditor (false);
            // A short pump lets the change reach the processor.
            pump (10);

            EXPECT_EQ (field.getText(), c.shown) << c.typed;
            EXPECT_EQ (processor().takeStart, c.value) << c.typed;
        }

        // The field shows the saved value when a window opens.
        processor().takeStart = 42.5;
        auto& reopened = openOn (demo::nightDriveId);
        EXPECT_EQ (child<juce::Label> (reopened, "startField").getText(), "42.50");
    }

    /** The lines a button's text takes as the look draws it: indents from its corners and font, at most two. */
    int linesDrawn (juce::TextButton& button)
    {
        // The font the look and feel picks for this button at its height.
        const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
        // Text height is 60 % of the font's height, rounded. The side indent is the smaller of
        // that and 2 plus a quarter of the button's shorter side, and the top indent is at most 4
        // px.
        const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const auto indent = juce::jmin (fontHeight, 2 + juce::jmin (button.getHeight(), button.getWidth()) / 4);
        const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));

        juce::GlyphArrangement glyphs;
        // Fits the text into the inset box on at most two lines, centred, as the button draws it.
        glyphs.addFittedText (font, button.getButtonText(), (float) indent, (float) yIndent,
                              (float) (button.getWidth() - 2 * indent), (float) (button.getHeight() - 2 * yIndent),
                              juce::Justification::centred, 2);

        // Glyphs on one line share a baseline, so the count of distinct baselines is the number of
        // lines drawn.
        std::set<float> baselines;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            baselines.insert (glyphs.getGlyph (i).getBaselineY());

        return (int) baselines.size();
    }

    TEST_F (RecordingTest, SendingFitsTheNarrowRecordButtonOnOneLine)
    {
        openOn (demo::nightDriveId);
        // 720 by 560 gives the narrow record button.
        editor->setSize (720, 560);
        auto& h = startHost();
        click ("recordButton");

        h.play (2.0);
        // Past 60000 samples, 1.25 s at 48 kHz, so the take has something to send.
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getStatus().samplesRecorded > 60000; }));

        // The answer waits, so the take stays in sending while the button is looked at.
        kalo::local::Fault slowAnswer;
        // The service holds its answer 3 s, once, so the take stays in sending while the button is
        // measured.
        slowAnswer.delayMs = 3000;
        slowAnswer.times = 1;
        service->setFault ("POST", "/api/desktop/vocal", slowAnswer);
        h.stop();
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::sending));

        auto& button = child<juce::TextButton> (*editor, "recordButton");
        ASSERT_TRUE (runUntil ([&] { return button.getButtonText().startsWith ("Sending"); }));
        // 68 px wide in this layout; the shorter text must fit there on one line.
        EXPECT_EQ (button.getWidth(), 68);
        EXPECT_EQ (linesDrawn (button), 1) << button.getButtonText();

        // Where there is room, the whole sentence.
        editor->setSize (920, 620);
        EXPECT_TRUE (buttonReads ("Sending to KALO\xe2\x80\xa6"));
        EXPECT_EQ (linesDrawn (button), 1);
        // Waits for the delayed answer to arrive before teardown.
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
    }

    TEST_F (RecordingTest, ATakeGoesOnAndIsSentWithTheWindowClosed)
    {
        openOn (demo::nightDriveId);
        auto& h = startHost();
        click ("recordButton");

        // Recording from 8 s with takeStart 0 places the vocal at 8000 ms.
        h.play (8.0);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
        // The window closes mid-take and recording goes on in the processor.
        closeEditor();
        // 30000 samples is 0.625 s at 48 kHz.
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 30000; }));

        // A window opened meanwhile shows the take as it is.
        openReady();
        EXPECT_TRUE (buttonReads ("Recording\xe2\x80\xa6 stop your DAW to finish"));
        EXPECT_FALSE (recordButton().isEnabled());
        EXPECT_TRUE (runUntil (
            [&] { return editor->getRecordPanel().panelText() == "Recording onto take 1. Stop your DAW to finish."; }))
            << editor->getRecordPanel().panelText();
        closeEditor();

        // 60000 samples, then the DAW stops and the take is sent with no window open.
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 60000; }));
        h.stop();
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
        ASSERT_EQ (service->storedVocals().size(), 1u);
        // 8.0 s minus a takeStart of 0, in ms.
        EXPECT_EQ (service->storedVocals()[0].offsetMs, 8000);

        // A window opened after the send reports the finished take.
        auto& later = openReady();
        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_EQ (later.getRecordPanel().panelText(),
                   "Your vocal is on take 1 in KALO, starting at 8.00 s. Open the studio to mix it.");
    }

    TEST_F (RecordingTest, FailedUploadShowsWhyAndWhereTheTakeIsAndOffersRecordingAgain)
    {
        kalo::local::Fault refuse;
        // Uploads fail with 500 and this error text, which the panel repeats.
        refuse.status = 500;
        refuse.body = R"({"error":"KALO could not store the vocal."})";
        service->setFault ("POST", "/api/desktop/vocal", refuse);

        auto& e = openOn (demo::nightDriveId);
        auto& h = startHost();
        click ("recordButton");
        // Plays 50000 samples from 0, about 1.04 s, then stops, and the upload fails.
        h.play (0.0, 50000);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed));

        EXPECT_TRUE (buttonReads (recordText));
        EXPECT_TRUE (runUntil ([&] { return recordButton().isEnabled(); }));
        // The error text, then where the take is kept: the song's folder under Music/KALO.
        EXPECT_EQ (e.getRecordPanel().panelText(),
                   "KALO could not store the vocal. It is kept in Music/KALO/Night Drive/Unsent vocals.");

        // Recording again starts a new take from a clean panel.
        click ("recordButton");
        // One click arms again from failed.
        EXPECT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed);
        EXPECT_EQ (e.getRecordPanel().panelText(), armedSentence);
    }

    TEST_F (RecordingTest, DisconnectAbandonsAnArmedTakeBeforeSigningOut)
    {
        openOn (demo::nightDriveId);
        click ("recordButton");
        const auto file = processor().recorder.getStatus().file;
        ASSERT_TRUE (file.existsAsFile());

        // Disconnect while armed first abandons the take: the state returns to idle and its file
        // is deleted.
        click ("disconnectButton");
        EXPECT_EQ (processor().recorder.getState(), kalo::VocalRecorder::idle);
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (processor().api.isSignedIn());
    }

    //==============================================================================
    namespace
    {
        // Input warnings the panel shows above the recorder's own text.
        const char* const silentText = "No sound is coming in. Check the track's input.";
        const char* const clippingText = "Your input is clipping: turn it down.";
    } // namespace

    TEST_F (RecordingTest, TheMeterShowsEachChannelWhileArmedAndRecordingOnly)
    {
        auto& e = openOn (demo::nightDriveId);
        e.setSize (920, 620);
        auto& meter = child<InputMeter> (e, "inputMeter");
        auto& h = startHost();
        // 20·log10(0.45) is about -6.9 dB, inside the 1 dB the checks below allow.
        h.setInputGain (0.5f); // peaks just under 0.45: about -7 dB
        pump (200);
        // Idle: no meter even though input arrives.
        EXPECT_FALSE (isShown ("inputMeter"));

        click ("recordButton");
        ASSERT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed);
        EXPECT_TRUE (isShown ("inputMeter"));
        // Both channels are reported and channel 1 has risen past -8 dB, so the meter has caught
        // up.
        ASSERT_TRUE (runUntil ([&] { return meter.getNumChannels() == 2 && meter.barDecibels (1) > -8.0f; }));

        for (int ch = 0; ch < 2; ++ch)
        {
            // Bar and held mark are both within 1 dB of -7.
            EXPECT_NEAR (meter.barDecibels (ch), -7.0f, 1.0f) << ch;
            EXPECT_NEAR (meter.heldDecibels (ch), -7.0f, 1.0f) << ch;
        }

        // The meter sits in the heading's row, clear of the recording time.
        const auto& panel = e.getRecordPanel();
        // In panel coordinates, the meter lies wholly inside the panel.
        EXPECT_TRUE (panel.getLocalBounds().contains (meter.getBounds()));
        // At least 110 px is left at the right edge, where the recording time goes.
        EXPECT_LT (meter.getRight(), panel.getWidth() - 110);
        EXPECT_GT (meter.getWidth(), 100);

        // Quieter input: the bar falls to it, after the held mark has had its moment.
        h.setInputGain (0.05f); // about -27 dB
        // At gain 0.05 peaks sit near 0.045, about -26.9 dB: below -20 once the held mark has
        // dropped, and above -30.
        EXPECT_TRUE (runUntil ([&] { return meter.barDecibels (0) < -20.0f && meter.heldDecibels (0) < -20.0f; }));
        EXPECT_GT (meter.barDecibels (0), -30.0f);

        h.play (0.0);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
        EXPECT_TRUE (isShown ("inputMeter"));
        EXPECT_TRUE (runUntil ([&] { return meter.barDecibels (0) > -30.0f; }));
        // Quiet is not silent: a -27 dB input raises no warning.
        EXPECT_EQ (e.getRecordPanel().getInputWarning(), "");

        h.stop();
        // Hidden again once the take ends.
        EXPECT_TRUE (runUntil ([&] { return ! isShown ("inputMeter"); }));
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
        // Channels are cleared to zero after the take.
        EXPECT_EQ (meter.getNumChannels(), 0);
    }

    TEST_F (RecordingTest, TheInputIsWarnedAboutInPlainWords)
    {
        struct Case
        {
            const char* name;
            float gain;
            bool play;
            const char* warning;
        };

        // Gain 0 plays silence, and 1.2 pushes peaks past full scale. Clipping is warned about
        // even when only armed; silence only while recording.
        for (const auto& c : { Case { "singing", 0.5f, true, "" }, Case { "nothing coming in", 0.0f, true, silentText },
                               Case { "clipping while armed", 1.2f, false, clippingText },
                               Case { "clipping while recording", 1.2f, true, clippingText } })
        {
            SCOPED_TRACE (c.name);
            auto& e = openOn (demo::nightDriveId);
            const auto& panel = e.getRecordPanel();
            auto& h = startHost();
            // Gain is set before arming, so the first blocks seen are already at the case's level.
            h.setInputGain (c.gain);
            click ("recordButton");
            ASSERT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed);

            if (c.play)
            {
                h.play (0.0);
                ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
            }

            // Past the three seconds of the take a silent input is given.
            ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 48000 * 4 || ! c.play; }));
            // The wait above passes 192000 samples, 4 s at 48 kHz and a second past the three
            // given; an armed-only case passes it at once.
            EXPECT_TRUE (runUntil ([&] { return panel.getInputWarning() == c.warning; })) << panel.getInputWarning();
            // After 300 ms more, the warning must still read the same.
            pump (300);
            EXPECT_EQ (panel.getInputWarning(), c.warning);

            // The recorder's own sentence stays under the warning.
            EXPECT_TRUE (panel.panelText().startsWith (c.play ? "Recording onto take 1" : "Armed."))
                << panel.panelText();

            // An empty warning marks the singing case, which has nothing to clear.
            if (*c.warning != 0)
            {
                // A sound input ends the warning; clipping's stays a moment so that it can be read.
                h.setInputGain (0.5f);
                EXPECT_TRUE (runUntil ([&] { return panel.getInputWarning().isEmpty(); }));
            }

            if (c.play)
            {
                h.stop();
                ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
            }
            else
            {
                // The armed-only case disarms instead of stopping a DAW.
                click ("recordButton");
            }

            EXPECT_EQ (panel.getInputWarning(), "");
            // The host goes before the next case opens a window and starts its own.
            host.reset();
        }
    }

    TEST_F (RecordingTest, SilenceWhileArmedIsNoWarning)
    {
        // The DAW may not pass the input before it plays: only a take that records silence is warned about.
        auto& e = openOn (demo::nightDriveId);
        auto& h = startHost();
        h.setInputGain (0.0f);
        click ("recordButton");
        // 48000 * 4 / 512 is 375 host blocks, 4 s at 48 kHz if each holds 512 samples, past the
        // three-second window.
        ASSERT_TRUE (h.waitForBlocks (48000 * 4 / 512));
        pump (300);
        EXPECT_EQ (e.getRecordPanel().getInputWarning(), "");
        // With no signal the bar sits at the meter's floor.
        EXPECT_EQ (child<InputMeter> (e, "inputMeter").barDecibels (0), InputMeter::floorDecibels);
        click ("recordButton");
    }

    //==============================================================================
    namespace
    {
        // The separator between fields in a kept take's or pass's row text.
        const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

        // Where a song's kept takes go: Music/KALO/<song folder>/Unsent vocals under the given
        // home.
        juce::File unsentVocals (const juce::File& home, const char* songFolder)
        {
            return home.getChildFile ("Music/KALO").getChildFile (songFolder).getChildFile ("Unsent vocals");
        }

        /** A WAV file of the host's test signal, as a take the plug-in kept. */
        bool writeTake (const juce::File& file, double rate, int channels, int samples)
        {
            // Each channel is filled with HostAudioThread::signal, the test signal the host plays.
            juce::AudioBuffer<float> audio (channels, samples);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                    audio.setSample (ch, i, HostAudioThread::signal (i, ch));

            auto stream = std::make_unique<juce::FileOutputStream> (file);
            juce::WavAudioFormat format;
            // A 24-bit WAV at the given rate and channel count.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));

            // On failure the writer is null and the unique_ptr still owns the stream, which closes
            // with it.
            if (writer == nullptr)
                return false;

            // On success the writer has taken the stream, so ownership is released to it. Keeping
            // it in the unique_ptr too would free it twice.
            stream.release();
            return writer->writeFromAudioSampleBuffer (audio, 0, samples);
        }
    } // namespace

    TEST_F (RecordingTest, AKeptTakeIsListedAndSentAgainFromThePanel)
    {
        // One refusal only (times = 1): the first upload fails, and the later send from the list
        // succeeds.
        kalo::local::Fault refuse;
        refuse.status = 503;
        refuse.body = R"({"error":"KALO is busy. Try again in a minute."})";
        refuse.times = 1;
        service->setFault ("POST", "/api/desktop/vocal", refuse);
        // Takes start 2 s into the song, so a recording from 14.5 s lands at 12.5 s.
        processor().takeStart = 2.0;

        auto& e = openOn (demo::nightDriveId);
        auto& list = child<KeptTakesList> (e, "keptTakesList");
        EXPECT_EQ (list.getNumRows(), 0);
        EXPECT_FALSE (isShown ("keptTakesViewport"));

        std::vector<juce::File> shown;
        // showInFolder is replaced by a recorder of the files asked for, so no file browser opens.
        processor().api.platform.showInFolder = [&] (const juce::File& f) { shown.push_back (f); };

        auto& h = startHost();
        click ("recordButton");
        // 72000 samples at 48 kHz is 1.5 s, starting at 14.5 s.
        h.play (14.5, 72000);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed));

        // The refused take is kept, and the panel lists it under the sentence that says so.
        ASSERT_TRUE (runUntil ([&] { return list.getNumRows() == 1; }));
        EXPECT_TRUE (isShown ("keptTakesViewport"));
        // Take number, start 12.50 s (14.5 − 2.0), length 1.5 s, then when it was kept, which is
        // today.
        EXPECT_TRUE (list.getRowText (0).startsWith ("Take 1" + dot + "from 12.50 s" + dot + "1.5 s" + dot + "today "))
            << list.getRowText (0);
        EXPECT_EQ (e.getRecordPanel().panelText(),
                   "KALO is busy. Try again in a minute. It is kept in Music/KALO/Night Drive/Unsent vocals.");

        // Show asks the platform to reveal the kept file, and the recorded call gives its path.
        list.getShowButton (0)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return shown.size() == 1; }));
        const auto kept = shown[0];
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_EQ (kept.getParentDirectory(), unsentVocals (tempHome.home(), "Night Drive"));

        // This time the send reaches KALO, and the WAV and the record beside it are removed.
        list.getSendButton (0)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return list.getNumRows() == 0; }));
        EXPECT_FALSE (kept.exists());
        EXPECT_FALSE (kalo::TakeRecord::fileFor (kept).exists());
        EXPECT_FALSE (isShown ("keptTakesViewport"));
        EXPECT_EQ (e.getRecordPanel().panelText(),
                   "Your vocal is on take 1 in KALO, starting at 12.50 s. Open the studio to mix it.");

        const auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), 1u);
        EXPECT_EQ (vocals[0].song, demo::nightDriveId);
        EXPECT_EQ (vocals[0].track, demo::nightDriveTake1);
        // 12.5 s in ms.
        EXPECT_EQ (vocals[0].offsetMs, 12500);
        // 72000 / 48000 samples.
        EXPECT_NEAR (vocals[0].seconds, 1.5, 1.0e-6);
    }

    TEST_F (RecordingTest, SendingAKeptTakeAgainCanFailAndKeepsIt)
    {
        auto& e = openOn (demo::nightDriveId);
        auto& list = child<KeptTakesList> (e, "keptTakesList");
        const auto folder = unsentVocals (tempHome.home(), "Night Drive");
        ASSERT_TRUE (folder.createDirectory());
        // 62400 samples at 48 kHz is 1.3 s, the length the row shows.
        ASSERT_TRUE (
            writeTake (folder.getChildFile ("Take 1 from 4.00 s - 2026-03-14 18.05.09.wav"), 48000.0, 2, 62400));

        // The record beside the WAV says where it goes; KeptRecordTest checks that the file name
        // doesn't count.
        kalo::TakeRecord record;
        record.songId = demo::nightDriveId;
        record.takeId = demo::nightDriveTake1;
        record.takeNumber = 1;
        record.offsetMs = 4000;
        record.sampleRate = 48000.0;
        record.channels = 2;
        // juce::Time counts months from zero, so month 2 shows as Mar in the row.
        record.recordedAt = juce::Time (2026, 2, 14, 18, 5, 9);
        record.songFolder = "Night Drive";
        // Same base name as the WAV with .json, where TakeRecord::fileFor looks for it.
        ASSERT_TRUE (record.write (folder.getChildFile ("Take 1 from 4.00 s - 2026-03-14 18.05.09.json")));

        // Takes put there from outside show once the song is chosen again.
        chooseSong (demo::loveHateId);
        chooseSong (demo::nightDriveId);
        ASSERT_TRUE (runUntil ([&] { return list.getNumRows() == 1; }));
        EXPECT_EQ (list.getRowText (0), "Take 1" + dot + "from 4.00 s" + dot + "1.3 s" + dot + "14 Mar 18:05");

        // The whole service stops, so the send can't connect at all.
        service->stop();
        list.getSendButton (0)->triggerClick();
        // Allows up to 150 s for the send to give up.
        ASSERT_TRUE (
            runUntil ([&] { return e.getRecordPanel().panelText().startsWith ("Can't reach KALO."); }, 150000));
        EXPECT_EQ (e.getRecordPanel().panelText(),
                   "Can't reach KALO. It is kept in Music/KALO/Night Drive/Unsent vocals.");
        // The row comes back with its button enabled and reading Send again.
        ASSERT_TRUE (runUntil ([&] { return list.getNumRows() == 1 && list.getSendButton (0)->isEnabled(); }));
        EXPECT_EQ (list.getSendButton (0)->getButtonText(), "Send again");
        // Both the WAV and its record stay: two files.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
    }

    //==============================================================================
    namespace
    {
        // One case of a kept take's record. Its name becomes the test name's suffix.
        struct RecordCase
        {
            const char* name;
            const char* record;   // the JSON beside the take; empty: none
            const char* listedAs; // the line in the list; empty: not listed
        };

        // gtest prints a case by its name.
        void PrintTo (const RecordCase& c, std::ostream* os) { *os << c.name; }

        class KeptRecordTest : public RecordingTest, public ::testing::WithParamInterface<RecordCase>
        {
        };

        // Matches the WAV written in the test: Night Drive's take 2, mono at 44100 Hz, offset 3000
        // ms.
        const char* const goodRecord = R"({"songId":"night-drive","takeId":"nd-take-2","takeNumber":2,"offsetMs":3000,)"
                                       R"("sampleRate":44100,"channels":1,"recordedAt":1577836800000,)"
                                       R"("songFolder":"Night Drive"})";
    } // namespace

    TEST_P (KeptRecordTest, OnlyTheRecordSaysWhereAKeptTakeGoes)
    {
        const auto& c = GetParam();

        // The file's name says take 9 at 99 s: only the record counts.
        const auto folder = unsentVocals (tempHome.home(), "Night Drive");
        const auto take = folder.getChildFile ("Take 9 from 99.00 s - 2020-01-01 00.00.00.wav");
        ASSERT_TRUE (folder.createDirectory());
        // 52920 samples at 44100 Hz is 1.2 s, mono.
        ASSERT_TRUE (writeTake (take, 44100.0, 1, 52920));

        if (*c.record != 0)
        {
            // DEEP becomes 100000 opening brackets, nesting far past any real record.
            ASSERT_TRUE (kalo::TakeRecord::fileFor (take).replaceWithText (
                juce::String (c.record).replace ("DEEP", juce::String::repeatedString ("[", 100000))));
        }

        auto& e = openOn (demo::nightDriveId);
        auto& list = child<KeptTakesList> (e, "keptTakesList");
        // Gives the window time to scan the folder.
        pump (300);

        if (*c.listedAs == 0)
        {
            EXPECT_EQ (list.getNumRows(), 0);
            EXPECT_FALSE (isShown ("keptTakesViewport"));
            EXPECT_TRUE (take.existsAsFile()) << "a take that can't be sent stays where it is";
            return;
        }

        ASSERT_EQ (list.getNumRows(), 1);
        // recordedAt is milliseconds since the epoch, formatted in local time, so the row ends
        // with whatever the machine's zone gives.
        const auto localWhen = juce::Time (1577836800000LL).formatted ("%d %b %H:%M");
        EXPECT_EQ (list.getRowText (0), juce::String::fromUTF8 (c.listedAs) + localWhen);

        list.getSendButton (0)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == 1 && list.getNumRows() == 0; }));
        const auto vocal = service->storedVocals()[0];
        EXPECT_EQ (vocal.song, demo::nightDriveId);
        // Take 2, from the record, not take 9 from the file name.
        EXPECT_EQ (vocal.track, demo::nightDriveTake2);
        // 3000 ms from the record, not 99 s.
        EXPECT_EQ (vocal.offsetMs, 3000);
        EXPECT_NEAR (vocal.seconds, 1.2, 1.0e-6);
        EXPECT_FALSE (take.exists());
    }

    // Only the sound case is listed. A rate other than the WAV's, another song, a missing or text
    // offset, cut-off JSON or deep nesting each leave the take unlisted. The name generator uses
    // each case's name, which gtest allows only with letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P (
        Records, KeptRecordTest,
        ::testing::Values (
            RecordCase { "sound", goodRecord, "Take 2  \xc2\xb7  from 3.00 s  \xc2\xb7  1.2 s  \xc2\xb7  " },
            RecordCase { "none", "", "" },
            RecordCase { "another_rate",
                         R"({"songId":"night-drive","takeId":"nd-take-2","takeNumber":2,"offsetMs":3000,)"
                         R"("sampleRate":48000,"channels":1,"recordedAt":1577836800000,"songFolder":"Night Drive"})",
                         "" },
            RecordCase { "another_song",
                         R"({"songId":"love-hate","takeId":"lh-take-1","takeNumber":1,"offsetMs":3000,)"
                         R"("sampleRate":44100,"channels":1,"recordedAt":1577836800000,"songFolder":"Night Drive"})",
                         "" },
            RecordCase { "no_offset",
                         R"({"songId":"night-drive","takeId":"nd-take-2","takeNumber":2,)"
                         R"("sampleRate":44100,"channels":1,"recordedAt":1577836800000,"songFolder":"Night Drive"})",
                         "" },
            RecordCase { "offset_as_text",
                         R"({"songId":"night-drive","takeId":"nd-take-2","takeNumber":2,"offsetMs":"3000",)"
                         R"("sampleRate":44100,"channels":1,"recordedAt":1577836800000,"songFolder":"Night Drive"})",
                         "" },
            RecordCase { "cut_off", R"({"songId":"night-drive","takeId":"nd-take-2","takeNumber":2,"offs)", "" },
            RecordCase { "nested_deep", "DEEP", "" }),
        [] (const auto& param) { return std::string (param.param.name); });

    //==============================================================================
    TEST_F (RecordingTest, OnlyTheStandaloneAppHasPlayAndStopInTheHeader)
    {
        {
            // A plug-in build has no transport; the header reports on the DAW instead.
            auto& e = openReady();
            EXPECT_FALSE (isShown ("transportButton"));
            EXPECT_FALSE (isShown ("transportPosition"));
            EXPECT_TRUE (e.getHeader().dawStatusText().startsWith ("DAW "));
        }

        closeEditor();
        proc.reset();
        // The next processor is made as the standalone app. The type is reset at once, so later
        // processors are plug-ins again.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // Checked both on the signed-out card and when ready.
        for (auto phase : { KaloEditor::signedOut, KaloEditor::ready })
        {
            if (phase == KaloEditor::ready)
                openReady();
            else
                openEditor();

            EXPECT_TRUE (isShown ("transportButton")) << phase;
            EXPECT_TRUE (isShown ("transportPosition")) << phase;
            // The same x in both phases.
            EXPECT_EQ (child (*editor, "transportButton").getX(), 130) << phase;
        }

        startHost();
        auto& play = child<juce::Button> (*editor, "transportButton");
        auto& position = child<juce::Label> (*editor, "transportPosition");
        EXPECT_EQ (play.getButtonText(), "Play");
        EXPECT_EQ (position.getText(), "0.0 s");

        // Armed first, so Play starts both the transport and the take.
        click ("recordButton");
        click ("transportButton");
        EXPECT_TRUE (runUntil ([&] { return play.getButtonText() == "Stop"; }));
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 60000; }));
        EXPECT_TRUE (runUntil ([&] { return position.getText() != "0.0 s"; }));

        // Stop ends the take, which is then sent.
        click ("transportButton");
        EXPECT_TRUE (runUntil ([&] { return play.getButtonText() == "Play"; }));
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));

        // Play starts from the top each time, as the take's start is counted from there.
        EXPECT_EQ (processor().recorder.getStatus().start, 0.0);
        ASSERT_EQ (service->storedVocals().size(), 1u);
        // Start 0 with takeStart 0 gives offset 0.
        EXPECT_EQ (service->storedVocals()[0].offsetMs, 0);
    }
} // namespace kalo::test

namespace kalo::test
{
    TEST_F (RecordingTest, TheDelayIsMeasuredWithConsentTypedOrSaidStaleAndTakesArePlacedByIt)
    {
        auto& e = openOn (demo::nightDriveId);
        e.setSize (920, 620);
        auto& panel = e.getRecordPanel();
        auto& field = child<juce::Label> (e, "delayField");
        auto& measure = child<juce::Button> (e, "measureButton");
        auto& cancel = child<juce::Button> (e, "cancelMeasureButton");
        const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

        EXPECT_EQ (panel.delayRowText(), "Recording delay:");
        // Shows this until a value is measured or typed.
        EXPECT_EQ (field.getText(), "not measured");
        EXPECT_TRUE (field.isVisible());
        EXPECT_EQ (measure.getButtonText(), "Measure" + ellipsis);
        EXPECT_FALSE (cancel.isVisible());

        // The first click asks; Cancel takes it back, and nothing has played.
        click ("measureButton");
        EXPECT_EQ (panel.panelText(), kalo::RecordingDelay::consentText());
        EXPECT_EQ (measure.getButtonText(), "Start measuring");
        EXPECT_TRUE (cancel.isVisible());
        click ("cancelMeasureButton");
        EXPECT_FALSE (processor().recordingDelay.isMeasuring());
        EXPECT_TRUE (panel.panelText().startsWith ("Put KALO on your vocal track"));

        // Consented: the chirps play through the looped interface and the delay comes back.
        auto& h = startHost();
        // Loop feeds the output back to the input. extraSamples adds 700 samples to the trip, and
        // roundTrip() reports it with the rest.
        HostAudioThread::Loop cable;
        cable.extraSamples = 700;
        h.setLoop (cable);
        click ("measureButton");
        // The first click asks for consent, the second gives it and starts measuring.
        click ("measureButton");
        EXPECT_TRUE (processor().recordingDelay.isMeasuring());
        EXPECT_EQ (panel.panelText(), kalo::RecordingDelay::measuringText());
        EXPECT_FALSE (recordButton().isEnabled()) << "no take while the chirps play";
        // Allows up to 60 s for the chirps.
        ASSERT_TRUE (runUntil ([&] { return ! processor().recordingDelay.isMeasuring(); }, 60000));

        // Samples to ms at 48 kHz: the 700 extra samples alone would be 14.6 ms.
        const auto ms = 1000.0 * h.roundTrip() / 48000.0;
        // One decimal, as the field shows it.
        const auto msText = juce::String (ms, 1) + " ms";
        EXPECT_TRUE (runUntil ([&] { return field.getText() == msText; })) << field.getText();
        EXPECT_EQ (panel.panelText(),
                   "Measured. Takes are placed " + msText + " earlier for your audio interface's delay.");
        EXPECT_TRUE (runUntil ([&] { return recordButton().isEnabled(); }));

        // A take armed now says what it is moved by.
        click ("recordButton");
        // The armed text ends with the delay in use.
        EXPECT_TRUE (
            panel.panelText().endsWith ("Takes are placed " + msText + " earlier for your audio interface's delay."));
        click ("recordButton");

        // Typed over: 25 ms; text without a number, or a delay that can't be, changes nothing.
        for (const auto& typed : { "25", "fast", "-4 ms" })
        {
            field.showEditor();
            ASSERT_NE (field.getCurrentTextEditor(), nullptr);
            field.getCurrentTextEditor()->setText (typed, false);
            field.hideEditor (false);
        }

        // Only 25 was taken; fast and -4 ms left it unchanged. It shows with one decimal.
        EXPECT_EQ (field.getText(), "25.0 ms");
        // The source is typed, not measured.
        EXPECT_EQ (processor().recordingDelay.inUse().source, kalo::DelayInUse::Source::typed);

        // The host runs at another block size now: the last value stays in use, and the panel says so.
        host.reset();
        // The host is gone, and the processor is prepared again at 48 kHz with 1024-sample blocks,
        // not the 512 the value was typed at.
        processor().prepareToPlay (48000.0, 1024);
        // showTake redraws the panel for the same song and take, so the warning is worked out
        // against the new block size.
        e.getRecordPanel().showTake (e.currentSong(), e.currentTake());
        EXPECT_TRUE (runUntil ([&] { return panel.delayWarning() == "Typed at 48 kHz, 512 samples: measure again"; }))
            << panel.delayWarning();
        // 25 ms stays in use despite the warning.
        EXPECT_EQ (processor().recordingDelay.inUse().ms, 25.0);
    }

    //==============================================================================
    TEST_F (RecordingTest, PassesKeptToChooseFromArePlayedSentAndTheOthersDeletedFromThePanel)
    {
        auto& e = openOn (demo::nightDriveId);
        auto& list = child<PassesList> (e, "passesList");
        auto& choice = child<juce::ComboBox> (e, "whenStoppedBox");
        ASSERT_TRUE (isShown ("whenStoppedBox"));
        EXPECT_EQ (choice.getText(), "send it") << "sending on stop is the default";
        EXPECT_EQ (choice.getItemText (1), "keep it to choose");

        // Item index 1 is "keep it to choose".
        choice.setSelectedItemIndex (1);
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.keepsPassesToChoose(); }));

        // Three passes in one arming: play, stop, play, stop, play, stop.
        auto& h = startHost();
        click ("recordButton");

        // 2 s from 2.0, 3 s from 5.0 and 4 s from 9.0, at 48000 samples a second.
        for (const auto& [start, samples] :
             { std::pair { 2.0, 96000 }, std::pair { 5.0, 144000 }, std::pair { 9.0, 192000 } })
        {
            const auto before = list.getNumPasses();
            h.play (start, samples);
            // Each stop adds one pass to the list.
            ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == before + 1; }));
            ASSERT_TRUE (buttonReads (armedText)) << "armed again for the next pass";
        }

        // Newest first, with pass 3 at the top.
        EXPECT_EQ (list.getRowText (0), "Pass 3" + dot + "from 9.00 s" + dot + "4.0 s");
        EXPECT_EQ (list.getRowText (1), "Pass 2" + dot + "from 5.00 s" + dot + "3.0 s");
        EXPECT_EQ (list.getRowText (2), "Pass 1" + dot + "from 2.00 s" + dot + "2.0 s");
        EXPECT_TRUE (isShown ("keptTakesViewport"));
        // Nothing is sent while passes are kept to choose from.
        EXPECT_TRUE (service->storedVocals().empty());

        // Disarming asks nothing and keeps them.
        click ("recordButton");
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
        EXPECT_EQ (list.getNumPasses(), 3);

        // A pass is heard through the preview from its start, and again in time with the DAW while playing along.
        // The DAW's audio pauses here, so that a short pass cannot play out before its button is read.
        host.reset();
        // The processor's passes for this song, in the rows' order, so index 1 is pass 2.
        const auto passes = processor().recorder.passesOf (e.currentSong());
        ASSERT_EQ (passes.size(), 3);
        auto& preview = processor().previewPlayer;
        list.getPlayButton (1)->triggerClick();
        // The preview plays pass 2 on its own.
        ASSERT_TRUE (runUntil ([&] { return preview.isPlaying (passes[1].file); }));
        EXPECT_FALSE (preview.isPlayingAlong());
        ASSERT_TRUE (runUntil ([&] { return list.getPlayButton (1)->getButtonText() == "Stop"; }));
        list.getPlayButton (1)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return ! preview.isPlaying (passes[1].file); }));
        ASSERT_TRUE (runUntil ([&] { return list.getPlayButton (1)->getButtonText() == "Play"; }));

        // With playAlong on, the next preview plays in time with the DAW.
        processor().playAlong = true;
        list.getPlayButton (2)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return preview.isPlaying (passes[2].file); }));
        EXPECT_TRUE (preview.isPlayingAlong());
        // Stopped directly on the player.
        preview.stop();

        // The second goes, at its own start; the others stay, and deleting them is offered, not done.
        EXPECT_FALSE (isShown ("deleteOtherPassesButton"));
        // Sends pass 2: offset 5000 ms, 3.0 s long.
        list.getSendButton (1)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == 1 && list.getNumPasses() == 2; }));
        EXPECT_EQ (service->storedVocals()[0].offsetMs, 5000);
        EXPECT_NEAR (service->storedVocals()[0].seconds, 3.0, 1.0e-6);
        EXPECT_EQ (list.getRowText (0), "Pass 3" + dot + "from 9.00 s" + dot + "4.0 s");
        EXPECT_EQ (list.getRowText (1), "Pass 1" + dot + "from 2.00 s" + dot + "2.0 s");
        // Deleting the others is offered only after a send.
        ASSERT_TRUE (runUntil ([&] { return isShown ("deleteOtherPassesButton"); }));
        EXPECT_EQ (e.getRecordPanel().panelText(),
                   "Your vocal is on take 1 in KALO, starting at 5.00 s. Open the studio to mix it.");

        // Deletes the two remaining passes; the sent one is already gone from the list.
        click ("deleteOtherPassesButton");
        ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == 0; }));
        EXPECT_FALSE (isShown ("deleteOtherPassesButton"));
        EXPECT_FALSE (isShown ("keptTakesViewport"));

        // Every pass file is gone, the sent one included.
        for (const auto& pass : passes)
            EXPECT_FALSE (pass.file.exists()) << pass.file.getFullPathName();

        // Deleting sends nothing more.
        EXPECT_EQ (service->storedVocals().size(), 1u);
    }

    TEST_F (RecordingTest, ADeleteOnOnePassDeletesItAloneAndTheOfferComesOnlyAfterASend)
    {
        // Set on the recorder before the window opens, and the box shows it.
        processor().recorder.keepPassesToChoose (true);
        auto& e = openOn (demo::nightDriveId);
        auto& list = child<PassesList> (e, "passesList");
        EXPECT_EQ (child<juce::ComboBox> (e, "whenStoppedBox").getText(), "keep it to choose");

        auto& h = startHost();
        click ("recordButton");

        for (const auto start : { 1.0, 3.0 })
        {
            const auto before = list.getNumPasses();
            // 48000 samples: 1 s passes from 1.0 and 3.0 s.
            h.play (start, 48000);
            ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == before + 1; }));
        }

        // Row 0 is the newest, pass 2 from 3.0 s, and only it goes.
        list.getDeleteButton (0)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == 1; }));
        EXPECT_EQ (list.getRowText (0), "Pass 1" + dot + "from 1.00 s" + dot + "1.0 s");
        EXPECT_FALSE (isShown ("deleteOtherPassesButton"));

        // Sent with nothing else listed, there are no others to offer to delete.
        list.getSendButton (0)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == 0 && service->storedVocals().size() == 1; }));
        EXPECT_FALSE (isShown ("deleteOtherPassesButton"));
        EXPECT_EQ (processor().recorder.getState(), kalo::VocalRecorder::armed) << "still armed for the next pass";

        // While the DAW plays, a pass that would not play along is not started, and the panel says why.
        h.play (5.0, 48000);
        // A new pass while still armed.
        ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == 1; }));
        ASSERT_TRUE (buttonReads (armedText));
        // Disarmed so the DAW can play without recording.
        click ("recordButton");
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
        // Plays from 20 s with no sample count, so the DAW keeps playing until stopped.
        h.play (20.0);
        // Waits until the processor sees the transport playing.
        ASSERT_TRUE (runUntil ([&] { return processor().playing.load(); }));
        list.getPlayButton (0)->triggerClick();
        EXPECT_TRUE (runUntil ([&] { return e.getRecordPanel().panelText() == "Stop your DAW to hear a preview."; }))
            << e.getRecordPanel().panelText();
        // No file was loaded for preview.
        EXPECT_EQ (processor().previewPlayer.currentFile(), juce::File());
        h.stop();
    }

    TEST_F (RecordingTest, TheChoiceCanBeChangedWhileArmedForTheNextPassAtEitherSize)
    {
        // Narrow, then wide. Passes from the first round stay kept, so before counts them.
        for (const auto& [width, height] : { std::pair { 720, 560 }, std::pair { 920, 620 } })
        {
            SCOPED_TRACE (width);
            processor().recorder.keepPassesToChoose (true);
            auto& e = openOn (demo::nightDriveId);
            e.setSize (width, height);
            auto& list = child<PassesList> (e, "passesList");
            auto& choice = child<juce::ComboBox> (e, "whenStoppedBox");
            // Passes already kept for the song, from an earlier round.
            const auto before = processor().recorder.passesOf (e.currentSong()).size();
            ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == before; }));

            auto& h = startHost();
            click ("recordButton");
            h.play (2.0);
            ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
            // Over 1 s recorded.
            ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 48000; }));
            h.stop();
            ASSERT_TRUE (runUntil ([&] { return list.getNumPasses() == before + 1; }));
            ASSERT_TRUE (buttonReads (armedText));

            // Armed for the next pass, the singer has heard enough: the next one is sent when the DAW stops.
            ASSERT_TRUE (runUntil ([&] { return isShown ("whenStoppedBox"); }));
            EXPECT_TRUE (isShown ("inputMeter"));
            // In editor coordinates, the box and the meter don't overlap while armed.
            EXPECT_FALSE (boundsIn (e, "whenStoppedBox").intersects (boundsIn (e, "inputMeter")));
            // Index 0 is "send it".
            choice.setSelectedItemIndex (0);
            ASSERT_TRUE (runUntil ([&] { return ! processor().recorder.keepsPassesToChoose(); }));

            const auto sent = service->storedVocals().size();
            h.play (6.0, 72000);
            // A 1.5 s pass from 6 s, sent when it stops.
            ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == sent + 1; }));
            // 6.0 s with takeStart 0.
            EXPECT_EQ (service->storedVocals().back().offsetMs, 6000);
            ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
            // The sent pass isn't kept; the list still holds the earlier ones.
            EXPECT_EQ (list.getNumPasses(), before + 1);
            // Host and window go before the next size opens its own.
            host.reset();
            closeEditor();
        }
    }
} // namespace kalo::test
