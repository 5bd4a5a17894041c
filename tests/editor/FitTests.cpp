// Fitting takes to the DAW's tempo and a key through the real editor: the take pane's choices, rows that
// render the fitted copy of a file fetched from the local service, drags, previews, stale rows, cancels.

#include "editor/EditorFixture.h"
#include "plugin/fit/FitChoice.h"
#include "support/DesktopWindows.h"
#include "support/HostAudioThread.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    class FitTest : public EditorTest
    {
    public:
        // Public so the CancelCase lambdas, which only get a FitTest&, can close the window
        // through the protected closeEditor.
        void closeEditorForTest() { closeEditor(); }

    protected:
        /** Opens the window on a song and take with the DAW at a tempo (0: none). */
        KaloEditor& openOn (const char* songId, const char* takeId, double dawTempo)
        {
            processor().song = songId;
            processor().track = takeId;
            // Set before openReady so the pane's first look at the tempo already sees it.
            setDawTempo (dawTempo);
            return openReady();
        }

        /** What the audio thread publishes of the host's tempo; the pane looks at it a few times a second. */
        void setDawTempo (double bpm) { processor().bpm.store (bpm); }

        juce::TextButton& fitButton() { return child<juce::TextButton> (*editor, "fitTempoButton"); }
        juce::ComboBox& keyBox() { return child<juce::ComboBox> (*editor, "keyBox"); }

        /** Turns the tempo fit on once the pane shows it for the DAW's tempo. */
        void fitToDaw()
        {
            // The fit button shows only after the pane has polled the DAW's tempo, so the test
            // waits for it before clicking.
            ASSERT_TRUE (runUntil ([&] { return fitButton().isVisible(); }));
            ASSERT_FALSE (fitButton().getToggleState());
            click ("fitTempoButton");
            ASSERT_TRUE (fitButton().getToggleState());
        }

        void chooseKey (const char* name)
        {
            // Items read "Key: " plus the key name. The loop does not break, so with repeated
            // names the last match would win. sendNotificationSync applies the choice before the
            // call returns.
            for (int i = 0; i < keyBox().getNumItems(); ++i)
                if (keyBox().getItemText (i) == juce::String ("Key: ") + name)
                    keyBox().setSelectedItemIndex (i, juce::sendNotificationSync);

            // Fails if no item had that name, since the box text would then be unchanged.
            ASSERT_EQ (keyBox().getText(), juce::String ("Key: ") + name);
        }

        // Keeps only the render phase's status texts from those a fetch went through.
        static juce::StringArray fittingTexts (const juce::StringArray& seen)
        {
            juce::StringArray fitting;

            for (auto& text : seen)
                if (text.startsWith ("Fitting to "))
                    fitting.add (text);

            return fitting;
        }

        /** The names in a song's folder, sorted. */
        static juce::StringArray namesIn (const juce::File& folder)
        {
            juce::StringArray names;

            for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());

            // Sorted case-sensitively, so the folder's listing and the expected names compare text
            // for text.
            names.sort (false);
            return names;
        }

        static juce::String copyName (FileRow& r, const char* fit)
        {
            // For an original named "vocals.wav" and fit "120 BPM", this gives "vocals (120
            // BPM).wav".
            return r.originalFile().getFileNameWithoutExtension() + " (" + fit + ").wav";
        }

        void drag (FileRow& r)
        {
            // A 20 px move, then a release flagged as the end of a drag: one whole gesture, so one
            // drag.
            r.mouseDrag (mouseEvent (r, { 20.0f, 20.0f }, { 40.0f, 20.0f }));
            r.mouseUp (
                mouseEvent (r, { 20.0f, 20.0f }, { 40.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, true));
        }
    };

    //==============================================================================
    TEST_F (FitTest, AChosenFitRendersTheCopyOnceWithItsProgressAndADragHandsItOver)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        fitToDaw();
        // The button names the DAW's current tempo.
        EXPECT_EQ (fitButton().getButtonText(), "Fit to my DAW: 120 BPM");

        auto& vocals = row (demo::nightDriveVocals);
        EXPECT_EQ (vocals.statusText(), "Click to fit to 120 BPM");

        // With the tempo fit on, one click both downloads the original and renders its fitted
        // copy.
        const auto seen = fetchWatchingStatus (vocals);
        const auto fitting = fittingTexts (seen);
        // Prints every status seen if no render text showed up.
        ASSERT_FALSE (fitting.isEmpty()) << seen.joinIntoString (" | ");
        EXPECT_TRUE (fitting[0].startsWith (juce::String::fromUTF8 ("Fitting to 120 BPM\xe2\x80\xa6 ")));
        EXPECT_EQ (vocals.statusText(), "Drag into your DAW");

        // The copy beside the original, which stays.
        const auto copy = vocals.handedFile();
        EXPECT_EQ (copy, vocals.fetchedFile().getSiblingFile (copyName (vocals, "120 BPM")));
        EXPECT_TRUE (copy.existsAsFile());
        EXPECT_TRUE (vocals.fetchedFile().existsAsFile());
        // A different size shows that the copy was rendered, not just copied.
        EXPECT_NE (copy.getSize(), vocals.fetchedFile().getSize());

        // Clicked again, or in a new window, the copy is used as it is.
        const auto written = copy.getLastModificationTime();
        // A second click shows no render, and the unchanged time below shows the copy was not
        // written again.
        EXPECT_TRUE (fittingTexts (fetchWatchingStatus (vocals)).isEmpty());
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        auto& again = row (demo::nightDriveVocals);
        ASSERT_TRUE (again.isOnDisk());
        EXPECT_EQ (again.handedFile(), copy);
        EXPECT_TRUE (fittingTexts (fetchWatchingStatus (again)).isEmpty());
        EXPECT_EQ (copy.getLastModificationTime(), written);
        // Across both windows the original was downloaded once.
        EXPECT_EQ (downloadsOf (demo::nightDriveVocals), 1u);

        drag (again);
        ASSERT_EQ (drags.size(), 1u);
        EXPECT_EQ (drags[0].paths, juce::StringArray (copy.getFullPathName()));
    }

    TEST_F (FitTest, DragAllChannelsHandsEveryFittedCopyAndNoOriginal)
    {
        auto& e = openOn (demo::loveHateId, demo::loveHateTake1, 0.0);
        chooseKey ("G minor");
        // Tempo 0 means no tempo fit, so the key is the whole fit named in the hint.
        EXPECT_EQ (e.getTakePane().takeHint().text, "Files are fitted to G minor as you get them.");

        click ("allChannelsButton");
        // Renders of three channels can be slow, hence the 60 s limit.
        ASSERT_TRUE (runUntil ([&] { return isShown ("dragAllLabel"); }, 60000));

        juce::StringArray copies;

        for (auto* key : { demo::loveHateVocals, demo::loveHateGuitar, demo::loveHateDrums })
        {
            auto& r = row (key);
            EXPECT_EQ (r.handedFile().getFileName(), copyName (r, "G minor")) << key;
            EXPECT_TRUE (r.handedFile().existsAsFile()) << key;
            copies.add (r.handedFile().getFullPathName());
        }

        auto& label = child (e, "dragAllLabel");
        // The pane's mouseDrag is called through its MouseListener base, with the label as the
        // event's component.
        static_cast<juce::MouseListener&> (e.getTakePane())
            .mouseDrag (mouseEvent (label, { 50.0f, 10.0f }, { 70.0f, 10.0f }));
        ASSERT_EQ (drags.size(), 1u);
        // The drag carries only the fitted copies, in row order.
        EXPECT_EQ (drags[0].paths, copies);
    }

    //==============================================================================
    /** What stops a render under way: each must leave only whole files behind. */
    struct CancelCase
    {
        const char* name;
        // Runs once a render is under way. Every case ends that render one way or another, and the
        // folder must then hold no partial file.
        std::function<void (FitTest&, KaloEditor&)> stop;
    };

    class FitCancelTest : public FitTest, public ::testing::WithParamInterface<CancelCase>
    {
    };

    TEST_P (FitCancelTest, ARenderStoppedMidWayLeavesNoFile)
    {
        auto& e = openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        fitToDaw();

        const auto folder = row (demo::nightDriveVocals).originalFile().getParentDirectory();
        // Held as SafePointers because some stops delete the rows.
        std::vector<juce::Component::SafePointer<FileRow>> channels;

        for (auto* r : rows())
            if (! r->isMix())
                channels.emplace_back (r);

        // Four channels render one after the other: the stop comes while one is under way and others wait.
        click ("allChannelsButton");
        // Waits until no channel is still downloading and at least one is between 1% and 60% of
        // its render, so the stop comes mid-render.
        ASSERT_TRUE (runUntil (
            [&]
            {
                // Every original in first: a download ending later would render the fit chosen then.
                bool midWay = false;

                for (auto& r : channels)
                {
                    if (r->isGetting())
                        return false;

                    midWay = midWay || (r->isFitting() && r->fitShare() > 0.01 && r->fitShare() < 0.6);
                }

                return midWay;
            },
            60000));

        juce::StringArray whole;

        // The names the folder should hold: every original, plus each copy already finished and
        // still handed over.
        for (auto& r : channels)
        {
            whole.add (r->originalFile().getFileName());

            if (! r->isFitting() && r->isOnDisk())
                whole.add (r->handedFile().getFileName());
        }

        // Four originals and four copies would make 8, so fewer means some render is still
        // running.
        ASSERT_LT (whole.size(), 8) << "some render is still under way";
        GetParam().stop (*this, e);

        // Long enough for any render left running to finish and any leftover to show.
        pump (1500);
        whole.sort (false);
        // The folder must hold exactly the originals and the copies finished before the stop.
        EXPECT_EQ (namesIn (folder).joinIntoString ("|"), whole.joinIntoString ("|"));
    }

    INSTANTIATE_TEST_SUITE_P (
        Ways, FitCancelTest,
        ::testing::Values (
            CancelCase { "AnotherTake",
                         [] (FitTest&, KaloEditor& e) {
                             // Picking another take in the take box.
                             child<juce::ComboBox> (e, "takeBox").setSelectedItemIndex (1, juce::sendNotificationSync);
                         } },
            CancelCase { "AnotherSong", [] (FitTest&, KaloEditor& e) { e.selectSong (demo::loveHateId); } },
            CancelCase { "AnotherFit",
                         [] (FitTest&, KaloEditor& e)
                         {
                             auto& keys = child<juce::ComboBox> (e, "keyBox");
                             // Picking another key in the box while a tempo render runs.
                             keys.setSelectedItemIndex (3, juce::sendNotificationSync);
                         } },
            CancelCase { "TheTempoFitOff",
                         [] (FitTest&, KaloEditor& e) { child<juce::Button> (e, "fitTempoButton").triggerClick(); } },
            CancelCase { "ClosingTheWindow", [] (FitTest& t, KaloEditor&) { t.closeEditorForTest(); } }),
        [] (const auto& param) { return std::string (param.param.name); });

    TEST_F (FitTest, AFitTakenBackAndChosenAgainMidRenderRendersAnewWhenClicked)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 0.0);
        chooseKey ("C minor");
        auto& keys = row (demo::nightDriveKeys);
        // Fetches the original and starts rendering its C minor copy.
        keys.mouseUp (mouseEvent (keys, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
        ASSERT_TRUE (runUntil ([&] { return keys.isFitting() && keys.fitShare() > 0.01; }, 60000));

        // In one go, before the stopped render has seen its cancel: the same copy asked for again must not be
        // answered by the render that was stopped.
        chooseKey ("as recorded");
        // Going back to "as recorded" stops the render at once, as far as the row shows.
        EXPECT_FALSE (keys.isFitting());
        chooseKey ("C minor");
        // Clicking again right away must start a new render, even though the stopped one may not
        // yet have seen its cancel.
        keys.mouseUp (mouseEvent (keys, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
        ASSERT_TRUE (keys.isFitting());

        ASSERT_TRUE (runUntil ([&] { return ! keys.isFitting(); }, 60000));
        EXPECT_TRUE (keys.isOnDisk());
        // The finished copy is the C minor one, rendered by the new run.
        EXPECT_EQ (keys.handedFile().getFileName(), copyName (keys, "C minor"));
    }

    //==============================================================================
    TEST_F (FitTest, ATempoChangeMarksTheRowStaleAndAClickFitsAnewKeepingTheOldCopy)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 118.0);
        fitToDaw();
        auto& bass = row (demo::nightDriveBass);
        // Fetches the original and renders its 118 BPM copy.
        fetchWatchingStatus (bass);
        const auto old = bass.handedFile();
        ASSERT_EQ (old.getFileName(), copyName (bass, "118 BPM"));

        setDawTempo (120.0);
        // Waits for the pane's next look at the tempo to pick up 120.
        ASSERT_TRUE (runUntil ([&] { return fitButton().getButtonText() == "Fit to my DAW: 120 BPM"; }));
        EXPECT_TRUE (bass.isStale());
        EXPECT_EQ (bass.statusText(), juce::String::fromUTF8 ("Fitted to 118 BPM \xe2\x80\x94 click to fit to 120"));
        // Until clicked, a stale row still hands over the 118 copy its status names.
        EXPECT_EQ (bass.handedFile(), old) << "until then, the row is the copy it says it is";

        const auto fitting = fittingTexts (fetchWatchingStatus (bass));
        ASSERT_FALSE (fitting.isEmpty());
        EXPECT_TRUE (fitting[0].startsWith (juce::String::fromUTF8 ("Fitting to 120 BPM\xe2\x80\xa6")));
        EXPECT_FALSE (bass.isStale());
        EXPECT_EQ (bass.handedFile().getFileName(), copyName (bass, "120 BPM"));
        EXPECT_TRUE (bass.handedFile().existsAsFile());
        // Rendering the 120 copy keeps the 118 one.
        EXPECT_TRUE (old.existsAsFile()) << "the old copy stays";

        // Back to the old tempo: its copy is used again, without a render.
        setDawTempo (118.0);
        ASSERT_TRUE (runUntil ([&] { return fitButton().getButtonText() == "Fit to my DAW: 118 BPM"; }));
        // Back at 118, the row hands over the old copy again, with no render and no longer stale.
        EXPECT_EQ (bass.handedFile(), old);
        EXPECT_EQ (bass.statusText(), "Drag into your DAW");
    }

    //==============================================================================
    struct OfferCase
    {
        const char* name;
        const char* songId;
        const char* takeId;
        double dawTempo;
        // Whether the fit button is visible; it hides when the DAW has no tempo or sits at the
        // take's own tempo.
        bool tempoShown;
        bool tempoEnabled;
        const char* tempoTip;
        bool keyEnabled;
        const char* keyTip;
    };

    class FitOfferTest : public FitTest, public ::testing::WithParamInterface<OfferCase>
    {
    };

    // Each case pairs what the take knows (tempo, key) with the DAW's tempo, and checks
    // visibility, enabled state and tooltips.
    TEST_P (FitOfferTest, TheFitControlsOfferOnlyWhatTheTakeAndTheDawAllow)
    {
        const auto& c = GetParam();
        openOn (c.songId, c.takeId, c.dawTempo);
        // The pane polls the tempo, so 400 ms gives it time to look at least once.
        pump (400); // the pane looks at the DAW's tempo a few times a second

        EXPECT_EQ (fitButton().isVisible(), c.tempoShown);
        EXPECT_EQ (fitButton().isEnabled(), c.tempoEnabled);
        EXPECT_EQ (fitButton().getTooltip(), c.tempoTip);
        EXPECT_EQ (keyBox().isEnabled(), c.keyEnabled);
        EXPECT_EQ (keyBox().getTooltip(), c.keyTip);
        EXPECT_EQ (keyBox().getText(), "Key: as recorded");

        // The picker offers the twelve keys of the take's own mode, or nothing.
        EXPECT_EQ (keyBox().getNumItems(), c.keyEnabled ? 13 : 1);
    }

    INSTANTIATE_TEST_SUITE_P (
        Takes, FitOfferTest,
        ::testing::Values (
            OfferCase { "BothKnown", demo::nightDriveId, demo::nightDriveTake1, 120.0, true, true,
                        "Fits the files you get to your DAW's tempo", true, "Moves the files you get to another key" },
            OfferCase { "DawAtTheTakesTempo", demo::nightDriveId, demo::nightDriveTake1, 92.4, false, true,
                        "Fits the files you get to your DAW's tempo", true, "Moves the files you get to another key" },
            OfferCase { "DawWithoutTempo", demo::loveHateId, demo::loveHateTake1, 0.0, false, true,
                        "Fits the files you get to your DAW's tempo", true, "Moves the files you get to another key" },
            OfferCase { "NoTempoAndAnEmptyKey", demo::nightDriveId, demo::nightDriveTake2, 120.0, true, false,
                        "KALO doesn't know this take's tempo, so it can't fit it to your DAW's tempo.", false,
                        "KALO doesn't know this take's key, so it can't move it to another key." },
            OfferCase { "NoTempoButAKey", demo::openRoadId, demo::openRoadTake1, 120.0, true, false,
                        "KALO doesn't know this take's tempo, so it can't fit it to your DAW's tempo.", true,
                        "Moves the files you get to another key" },
            OfferCase { "TempoButNoKey", demo::summerRainId, demo::summerRainTake1, 120.0, true, true,
                        "Fits the files you get to your DAW's tempo", false,
                        "KALO doesn't know this take's key, so it can't move it to another key." }),
        [] (const auto& param) { return std::string (param.param.name); });

    TEST_F (FitTest, TheMajorTakesPickerListsMajorKeys)
    {
        openOn (demo::openRoadId, demo::openRoadTake1, 0.0);
        ASSERT_EQ (keyBox().getNumItems(), 13);
        // Item 0 is "as recorded", then the keys run up from C: C is 1, F# is 7 (six semitones up)
        // and B is 12.
        EXPECT_EQ (keyBox().getItemText (1), "Key: C major");
        EXPECT_EQ (keyBox().getItemText (7), "Key: F# major");
        EXPECT_EQ (keyBox().getItemText (12), "Key: B major");
    }

    //==============================================================================
    TEST_F (FitTest, TheChoicesTravelWithTheProject)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        fitToDaw();
        chooseKey ("C minor");

        juce::MemoryBlock state;
        // Saves the project state with the tempo fit on and C minor chosen.
        processor().getStateInformation (state);
        closeEditor();
        // With the window closed and the processor reset, the choices come back only from the
        // saved block.
        proc.reset();

        processor().setStateInformation (state.getData(), (int) state.getSize());
        // The saved state holds the tempo fit as a flag; the tempo in the button comes from the
        // DAW now, 118.5.
        setDawTempo (118.5);
        auto& e = openReady();
        ASSERT_TRUE (runUntil ([&] { return fitButton().isVisible(); }));
        EXPECT_TRUE (fitButton().getToggleState());
        EXPECT_EQ (fitButton().getButtonText(), "Fit to my DAW: 118.5 BPM");
        EXPECT_EQ (keyBox().getText(), "Key: C minor");
        // fitText names the tempo and then the key, joined by a comma.
        EXPECT_EQ (kalo::fitText (e.getTakePane().currentFit()), "118.5 BPM, C minor");
        EXPECT_EQ (row (demo::nightDriveDrums).statusText(), "Click to fit to 118.5 BPM, C minor");
    }

    TEST_F (FitTest, AStateWithoutAFitOrWithAFitItCannotReadFitsNothing)
    {
        struct Case
        {
            const char* what;
            // A void value means the property is left out of the tree.
            juce::var tempo; // void: left out
            juce::var key;
            bool fitsTempo;
            const char* key_;
        };

        // A key spelled another way, "d#m", is read as Eb minor. A text or number flag fits no
        // tempo. "H moll", 42 and "C minor minor" are no keys, and an empty key still lets a true
        // flag through.
        for (const auto& c : { Case { "an older project", {}, {}, false, "" },
                               Case { "a flag and a key", true, "Eb minor", true, "Eb minor" },
                               Case { "a key spelled otherwise", false, "d#m", false, "Eb minor" },
                               Case { "a text for the flag", "yes", "H moll", false, "" },
                               Case { "a number for the flag", 1, 42, false, "" },
                               Case { "a key that is no key", {}, "C minor minor", false, "" },
                               Case { "an empty key", true, "", true, "" } })
        {
            juce::ValueTree tree ("KALO");
            tree.setProperty ("song", demo::nightDriveId, nullptr);

            if (! c.tempo.isVoid())
                tree.setProperty ("fitTempo", c.tempo, nullptr);

            if (! c.key.isVoid())
                tree.setProperty ("fitKey", c.key, nullptr);

            juce::MemoryOutputStream out;
            tree.writeToStream (out);

            // A fresh processor per case, so no case reads the one before.
            proc.reset();
            processor().setStateInformation (out.getData(), (int) out.getDataSize());
            EXPECT_EQ ((bool) processor().fitTempo, c.fitsTempo) << c.what;
            EXPECT_EQ (processor().fitKey.get(), c.key_) << c.what;
        }
    }

    //==============================================================================
    TEST_F (FitTest, TheStandaloneTempoFieldIsTheTempoItsPlayHeadReports)
    {
        // Makes the next processor a standalone one, then resets the type so later processors are
        // not.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // An audio thread with 2 channels at 48 kHz runs the processor as a host would.
        HostAudioThread host (processor(), 2, 48000.0);
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        openReady();

        // It starts at the selected take's tempo, which fits nothing.
        auto& field = child<juce::Label> (*editor, "tempoField");
        ASSERT_TRUE (isShown ("tempoField"));
        // The field starts at the take's tempo, and the audio thread publishes it as the
        // processor's tempo.
        ASSERT_TRUE (runUntil ([&] { return field.getText() == "92.4 BPM"; }));
        ASSERT_TRUE (runUntil ([&] { return processor().bpm.load() == 92.4; }));
        pump (300);
        // The DAW tempo equals the take's tempo, so there is nothing to fit and no button.
        EXPECT_FALSE (fitButton().isVisible());

        // Text that is no number, 0 and 1000 are each refused, and the transport keeps 92.4.
        for (const auto* refused : { "fast", "0", "1000" })
        {
            field.setText (refused, juce::sendNotificationSync);
            EXPECT_EQ (processor().standaloneTransport.getBpm(), 92.4) << refused;
        }

        field.setText ("120", juce::sendNotificationSync);
        EXPECT_EQ (processor().standaloneTransport.getPosition()->getBpm().orFallback (0.0), 120.0);
        ASSERT_TRUE (runUntil ([&] { return fitButton().isVisible(); }));
        EXPECT_EQ (fitButton().getButtonText(), "Fit to my DAW: 120 BPM");
        // An accepted value is shown again with " BPM" after it.
        EXPECT_EQ (field.getText(), "120 BPM");

        // In the smallest window it still ends before the header's buttons.
        editor->setSize (720, 560);
        EXPECT_LE (boundsIn (*editor, "tempoField").getRight(), boundsIn (*editor, "folderButton").getX());

        // Typed once, it stays when another take is selected.
        child<juce::ComboBox> (*editor, "takeBox").setSelectedItemIndex (1, juce::sendNotificationSync);
        // Choosing another take does not reset a typed tempo.
        pump (300);
        EXPECT_EQ (processor().standaloneTransport.getBpm(), 120.0);
    }

    TEST_F (FitTest, ThePluginHasNoTempoField)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        EXPECT_FALSE (isShown ("tempoField"));
    }

    //==============================================================================
    TEST_F (FitTest, AnMp3AndAWavOriginalEachGetACopyOfTheirOwnAndTheHintSaysCopiesAreWav)
    {
        auto& e = openOn (demo::bSideId, demo::bSideTake1, 120.0);
        fitToDaw();
        auto& wavRow = row (demo::bSideVocals);
        fetchWatchingStatus (wavRow);
        const auto wavCopy = wavRow.handedFile();
        ASSERT_TRUE (wavCopy.existsAsFile());

        click ("mp3Button");
        // The hint appears because fitted copies are WAV even when MP3 is chosen.
        EXPECT_EQ (e.getTakePane().takeHint().text, "Fitted copies are always WAV, also with MP3 chosen.");
        auto& mp3Row = row (demo::bSideVocals);
        // The WAV's copy belongs to the WAV original, so the MP3 row has nothing on disk yet.
        EXPECT_FALSE (mp3Row.isOnDisk()) << "the WAV's copy is not the MP3's";
        EXPECT_EQ (mp3Row.statusText(), "Click to fit to 120 BPM");

        const auto fitting = fittingTexts (fetchWatchingStatus (mp3Row));
        EXPECT_FALSE (fitting.isEmpty());
        EXPECT_TRUE (mp3Row.fetchedFile().hasFileExtension ("mp3"));
        // A copy made from an MP3 is marked ", from MP3" in its name and is still written as WAV.
        EXPECT_EQ (mp3Row.handedFile().getFileName(),
                   mp3Row.fetchedFile().getFileNameWithoutExtension() + " (120 BPM, from MP3).wav");
        EXPECT_TRUE (mp3Row.handedFile().existsAsFile());
        EXPECT_NE (mp3Row.handedFile(), wavCopy);
        EXPECT_TRUE (wavCopy.existsAsFile());
    }

    /** A host whose input is silent, noting when the plug-in's output first sounded. */
    class FirstSoundHost final : public HostAudioThread
    {
    public:
        explicit FirstSoundHost (KaloProcessor& p)
            : HostAudioThread (Deferred::start, p, 2, 48000.0)
        {
            setInputGain (0.0f);
            startHost();
        }

        // Stops the audio thread before heardAt, which process still writes, is destroyed.
        ~FirstSoundHost() override { stopHost(); }

        /** Milliseconds on the high-resolution counter; 0 until something sounded. */
        double firstSound() const { return heardAt.load(); }

    private:
        void process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events) override
        {
            p.processBlock (block, events);

            // Stores the time only once, for the first block with any nonzero sample in channel 0.
            // The atomic lets the test thread read it while the audio thread writes.
            if (heardAt.load() == 0.0 && block.getMagnitude (0, block.getNumSamples()) > 0.0f)
                heardAt.store (juce::Time::getMillisecondCounterHiRes());
        }

        std::atomic<double> heardAt { 0.0 };
    };

    TEST_F (FitTest, ThePreviewOfAFitSoundsAtOnceAndPlaysOnUnbrokenOnceTheCopyIsRendered)
    {
        // The host runs before the window opens, so any sound from the preview shows up in
        // firstSound.
        auto host = std::make_unique<FirstSoundHost> (processor());
        openOn (demo::nightDriveId, demo::nightDriveTake1, 0.0);
        auto& keys = row (demo::nightDriveKeys);
        // Tempo 0 and no key yet, so this fetches only the original.
        fetchWatchingStatus (keys);
        ASSERT_TRUE (keys.isOnDisk());

        chooseKey ("D minor");
        // Once a key is chosen, the row's handed file is the copy, which does not exist yet.
        EXPECT_FALSE (keys.isOnDisk()) << "the original is no longer what the row hands over";
        // Relies on the play button being the row's first child.
        auto* playButton = dynamic_cast<juce::Button*> (keys.getChildComponent (0));
        ASSERT_NE (playButton, nullptr);
        ASSERT_TRUE (playButton->isVisible()) << "the original is there to fit";

        playButton->triggerClick(); // heard once the click's message arrives
        ASSERT_TRUE (runUntil ([&] { return keys.isPreviewing(); })) << "heard at once, fitted live";
        EXPECT_TRUE (keys.isFitting()) << "the copy renders for dragging meanwhile";
        // The preview plays the fitted sound live and never the original as it is.
        EXPECT_FALSE (processor().previewPlayer.isPlaying (keys.fetchedFile()))
            << "the original is never heard as it is";
        // The heard file already names the copy while it renders.
        const auto copy = keys.heardFile();
        EXPECT_EQ (copy.getFileName(), copyName (keys, "D minor"));

        // The first sound comes while the copy still renders: the order, not the speed, is what is tested here.
        ASSERT_TRUE (runUntil ([&] { return host->firstSound() > 0.0 || ! keys.isFitting(); }, 60000));
        EXPECT_GT (host->firstSound(), 0.0) << "nothing was heard before the render ended";
        EXPECT_TRUE (keys.isFitting());

        // The DAW's audio pauses here, so that the short demo file cannot play out while the copy renders.
        host.reset();
        const auto playedBefore = processor().previewPlayer.framesPlayed();
        ASSERT_GT (playedBefore, 0);

        // Once rendered, the copy is what the row hands over, and the same preview plays on from where it was.
        ASSERT_TRUE (runUntil ([&] { return ! keys.isFitting(); }, 120000));
        EXPECT_EQ (keys.handedFile(), copy);
        EXPECT_TRUE (copy.existsAsFile());
        // After the render, the same preview goes on, now from the copy.
        EXPECT_TRUE (keys.isPreviewing());
        EXPECT_TRUE (processor().previewPlayer.isPlaying (copy));

        host = std::make_unique<FirstSoundHost> (processor());
        // A restarted host plays frames beyond those already played, so the preview went on
        // instead of restarting.
        EXPECT_TRUE (runUntil ([&] { return processor().previewPlayer.framesPlayed() > playedBefore; }))
            << "not started again: it goes on";
    }

    TEST_F (FitTest, PlayAlongIsAToggleThatTravelsWithTheProjectAndAsksForTheTempoFit)
    {
        // Prepared so previews can play without a host thread.
        processor().prepareToPlay (48000.0, 512);
        auto& e = openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        auto& toggle = child<juce::ToggleButton> (*editor, "playAlongButton");
        ASSERT_TRUE (isShown ("playAlongButton"));
        EXPECT_FALSE (toggle.getToggleState()) << "off by default";
        // At the start the hint is not the play-along warning.
        EXPECT_NE (e.getTakePane().takeHint().text, "Fit to your DAW's tempo to play in time.");

        // A preview started before turning it on goes on as a file played along.
        auto& keys = row (demo::nightDriveKeys);
        fetchWatchingStatus (keys);
        keys.togglePreview();
        ASSERT_TRUE (keys.isPreviewing());
        EXPECT_FALSE (processor().previewPlayer.isPlayingAlong());

        // Turning it on makes the running preview play along instead of stopping it.
        click ("playAlongButton");
        EXPECT_TRUE (toggle.getToggleState());
        EXPECT_TRUE (processor().playAlong.get());
        EXPECT_TRUE (keys.isPreviewing());
        EXPECT_TRUE (processor().previewPlayer.isPlayingAlong());

        // The take is not at the DAW's tempo: in time only once fitted to it.
        EXPECT_EQ (e.getTakePane().takeHint().text, "Fit to your DAW's tempo to play in time.");
        EXPECT_TRUE (e.getTakePane().takeHint().isWarning());
        EXPECT_EQ (toggle.getTooltip(), "Fit to your DAW's tempo to play in time.");
        fitToDaw();
        EXPECT_NE (e.getTakePane().takeHint().text, "Fit to your DAW's tempo to play in time.");

        // Still the row chosen, now heard fitted (live while its copy renders).
        EXPECT_TRUE (keys.isPreviewing());
        EXPECT_TRUE (processor().previewPlayer.isPlayingAlong());
        EXPECT_EQ (keys.heardFile().getFileName(), copyName (keys, "120 BPM"));

        // The DAW's tempo changes once the copy is rendered: the row goes on in time, fitted live to the new
        // tempo, while the copy for the old one is what still drags until a click renders anew.
        keys.get();
        ASSERT_TRUE (runUntil ([&] { return ! keys.isFitting() && keys.isOnDisk(); }, 120000));
        EXPECT_EQ (keys.heardFile(), keys.handedFile());
        setDawTempo (118.0);
        ASSERT_TRUE (runUntil ([&] { return keys.isStale(); }));
        // After the tempo change, the row is heard fitted to 118 while the 120 copy stays what
        // drags.
        EXPECT_EQ (keys.heardFile().getFileName(), copyName (keys, "118 BPM"));
        EXPECT_EQ (keys.handedFile().getFileName(), copyName (keys, "120 BPM"));
        EXPECT_TRUE (processor().previewPlayer.isPlayingAlong());
        EXPECT_TRUE (processor().previewPlayer.isPlaying (keys.heardFile()));

        juce::MemoryBlock state;
        processor().getStateInformation (state);
        closeEditor();
        proc.reset();
        // The play-along choice is part of the saved state.
        processor().setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (processor().playAlong.get());
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        EXPECT_TRUE (child<juce::ToggleButton> (*editor, "playAlongButton").getToggleState());

        // Off: what plays along stops, and a preview plays from the file's start as before.
        auto& again = row (demo::nightDriveKeys);
        again.togglePreview();
        ASSERT_TRUE (processor().previewPlayer.isPlayingAlong());
        // Turning it off stops the preview that was playing along.
        click ("playAlongButton");
        EXPECT_FALSE (processor().playAlong.get());
        EXPECT_FALSE (again.isPreviewing());
        // A new preview then plays as a plain file, not along with the DAW.
        again.togglePreview();
        EXPECT_TRUE (again.isPreviewing());
        EXPECT_FALSE (processor().previewPlayer.isPlayingAlong());
    }

    TEST_F (FitTest, APreviewEndsWhenAFitChangesWhatTheRowHandsOver)
    {
        processor().prepareToPlay (48000.0, 512);
        openOn (demo::nightDriveId, demo::nightDriveTake1, 0.0);
        auto& keys = row (demo::nightDriveKeys);
        fetchWatchingStatus (keys);
        keys.togglePreview();
        ASSERT_TRUE (runUntil ([&] { return keys.isPreviewing(); }));

        // What is heard is what a drag hands over: with a key chosen, the original no longer plays on.
        chooseKey ("D minor");
        // Choosing a key ends the preview of the original, because the original is no longer what
        // a drag would hand over.
        EXPECT_FALSE (processor().previewPlayer.isPlaying (keys.fetchedFile()));
        EXPECT_FALSE (keys.isPreviewing());
    }

    TEST_F (FitTest, AnOriginalTheStretcherCannotReadGivesTheRowItsSentenceAndStaysAsItWas)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        auto& drums = row (demo::nightDriveDrums);
        fetchWatchingStatus (drums);
        ASSERT_TRUE (drums.fetchedFile().existsAsFile());

        // Damaged on disk after the fetch: a WAV name over bytes that are no audio.
        const juce::String garbage ("this is no audio at all");
        // Overwrites the fetched WAV with text, so the stretcher cannot read it.
        ASSERT_TRUE (drums.fetchedFile().replaceWithText (garbage));

        fitToDaw();
        // Clicking with the tempo fit on tries to render from the damaged original.
        fetchWatchingStatus (drums);
        EXPECT_EQ (drums.getError(), kalo::fitSentences::cantRead);
        EXPECT_EQ (drums.statusText(), kalo::fitSentences::cantRead);
        // The row takes the stretcher's sentence as its error and status, and counts as not on
        // disk.
        EXPECT_FALSE (drums.isOnDisk());
        // The damaged original is left as it was, and no copy or partial file is written beside
        // it.
        EXPECT_EQ (drums.fetchedFile().loadFileAsString(), garbage);
        EXPECT_EQ (namesIn (drums.fetchedFile().getParentDirectory()),
                   juce::StringArray (drums.fetchedFile().getFileName()));
    }
} // namespace kalo::test

namespace kalo::test
{
    TEST_F (FitTest, TheFitControlsAreReadAndTabbedBeforeTheFormat)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1, 120.0);
        ASSERT_TRUE (runUntil ([&] { return fitButton().isVisible(); }));

        const auto all = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());
        const auto at = [&] (const char* id)
        { return std::find (all.begin(), all.end(), &child (*editor, id)) - all.begin(); };

        // In focus order the key box comes right after the fit button, and the WAV button right
        // after the key box.
        EXPECT_EQ (at ("keyBox"), at ("fitTempoButton") + 1);
        EXPECT_EQ (at ("wavButton"), at ("keyBox") + 1);
        // The accessibility checks run with the editor inside a DesktopWindow.
        DesktopWindow window (*editor);
        ASSERT_NE (fitButton().getAccessibilityHandler(), nullptr);
        // Screen readers get the button's full text as its title, tempo included.
        EXPECT_EQ (fitButton().getAccessibilityHandler()->getTitle(), "Fit to my DAW: 120 BPM");
        EXPECT_EQ (keyBox().getTitle(), "Key of the files you get");
    }
} // namespace kalo::test
