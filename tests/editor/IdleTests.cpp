// A window that sits still costs nothing: no panel's timer runs and nothing is drawn again while nothing on
// screen changes, and a playing preview draws again only its own row's waveform. The window is on a real
// desktop (Xvfb), so every repaint reaches the framework's painting as it does in a host.

#include "editor/EditorFixture.h"
#include "support/DesktopWindows.h"
#include "support/HostAudioThread.h"
#include "support/RecorderProbe.h"
#include "support/TimerProbe.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        /** A see-through layer over the whole window: whatever is drawn again under it is drawn with it, so
            its paint calls and their clip areas are the window's repaints. */
        class PaintWatcher final : public juce::Component
        {
        public:
            explicit PaintWatcher (juce::Component& window)
            {
                setInterceptsMouseClicks (false, false);
                setAlwaysOnTop (true);
                window.addAndMakeVisible (this);
                setBounds (window.getLocalBounds());
            }

            void paint (juce::Graphics& g) override { areas.push_back (g.getClipBounds()); }

            std::vector<juce::Rectangle<int>> areas;
        };
    } // namespace

    class IdleTest : public EditorTest
    {
    protected:
        void TearDown() override
        {
            host.reset();
            watcher.reset();
            onDesktop.reset();
            EditorTest::TearDown();
        }

        /** The ready window on the desktop, left alone until what it does on opening is over. */
        KaloEditor& openOnDesktop (const char* songId)
        {
            processor().song = songId;
            auto& e = openReady();
            ignoreXErrorsLikeAHost();

            // Tests run side by side on one display: in the bottom right corner, where no other test's window
            // goes, no other window's coming and going makes this one draw again.
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                e.setTopLeftPosition (juce::jmax (0, display->userArea.getRight() - e.getWidth()),
                                      juce::jmax (0, display->userArea.getBottom() - e.getHeight()));

            onDesktop = std::make_unique<DesktopWindow> (e);
            pump (1500);
            watcher = std::make_unique<PaintWatcher> (e);
            pump (300);
            watcher->areas.clear();
            return e;
        }

        /** Which of the window's own timers run, by name. */
        juce::StringArray tickingTimers()
        {
            juce::StringArray ticking;

            if (TimerProbe::isTicking (editor->getHeader()))
                ticking.add ("header");

            if (TimerProbe::isTicking (editor->getRecordPanel()))
                ticking.add ("record panel");

            if (TimerProbe::isTicking (editor->getLyricsPane()))
                ticking.add ("lyrics pane");

            if (RecorderProbe::isTicking (processor().recorder))
                ticking.add ("recorder");

            return ticking;
        }

        std::unique_ptr<DesktopWindow> onDesktop;
        std::unique_ptr<PaintWatcher> watcher;
        std::unique_ptr<HostAudioThread> host;
    };

    TEST_F (IdleTest, TheReadyScreenSittingStillRunsNoTimerAndDrawsNothing)
    {
        // The standalone app, as a singer leaves it on the song list.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        openOnDesktop (demo::nightDriveId);
        pump (3000);

        EXPECT_EQ (tickingTimers().joinIntoString (", "), "");
        EXPECT_EQ (watcher->areas.size(), 0u) << "first drawn: " << watcher->areas.front().toString();
        EXPECT_FALSE (editor->getTooltips().areOn()) << "the framework's tooltips look for the mouse all the time";
    }

    TEST_F (IdleTest, TooltipsAreThereWhileTheMouseIsOverTheWindow)
    {
        auto& e = openOnDesktop (demo::nightDriveId);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);

        auto moveTo = [&] (juce::Point<float> where)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
            pump (50);
        };

        moveTo ({ 400.0f, 300.0f });
        EXPECT_TRUE (e.getTooltips().areOn());

        // From control to control they stay; outside the window they go.
        moveTo (boundsIn (e, "recordButton").getCentre().toFloat());
        moveTo (boundsIn (e, "searchField").getCentre().toFloat());
        EXPECT_TRUE (e.getTooltips().areOn());

        moveTo ({ -50.0f, -50.0f });
        EXPECT_TRUE (runUntil ([&] { return ! e.getTooltips().areOn(); }));
    }

    TEST_F (IdleTest, InADawOnlyTheStatusIsLookedAtAndDrawnOnlyWhenItChanges)
    {
        auto& e = openOnDesktop (demo::nightDriveId);
        pump (2000);

        // Nothing tells the window that the DAW plays: the header looks, and draws nothing while it is the same.
        EXPECT_EQ (tickingTimers().joinIntoString (", "), "header");
        EXPECT_EQ (watcher->areas.size(), 0u) << "first drawn: " << watcher->areas.front().toString();

        processor().playing = true;
        processor().positionSeconds = 12.0;
        ASSERT_TRUE (runUntil ([&] { return ! watcher->areas.empty(); }));

        const auto status = e.getLocalArea (&e.getHeader(), e.getHeader().getDawStatusArea());
        EXPECT_TRUE (status.contains (watcher->areas.front()))
            << watcher->areas.front().toString() << " outside " << status.toString();
        EXPECT_TRUE (e.getHeader().dawStatusText().contains ("playing"));
    }

    TEST_F (IdleTest, APlayingPreviewDrawsOnlyItsRowsWaveform)
    {
        auto& e = openOnDesktop (demo::nightDriveId);
        auto& vocals = row (demo::nightDriveVocals);
        vocals.get();
        ASSERT_TRUE (runUntil (
            [&]
            { return vocals.isOnDisk() && vocals.getWaveform() != nullptr && vocals.getWaveform()->isFullyLoaded(); }));

        // The host's blocks come at the pace of real time, as the preview is heard.
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        auto playFor = [&] (int milliseconds)
        {
            for (auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
                 juce::Time::getMillisecondCounter() < until;)
            {
                block.clear();
                processor().processBlock (block, midi);
                pump (10);
            }
        };

        vocals.togglePreview();
        playFor (300);
        ASSERT_GT (processor().previewPlayer.framesPlayed(), 0);
        watcher->areas.clear();

        playFor (1500);
        ASSERT_TRUE (vocals.isPreviewing());
        EXPECT_GT (watcher->areas.size(), 3u) << "the playhead moves";

        // Inside the row and clear of its play button: the waveform beside it.
        const auto rowArea = e.getLocalArea (&vocals, vocals.getLocalBounds());
        auto& button = *vocals.getChildComponent (0);
        const auto buttonArea = e.getLocalArea (&vocals, button.getBounds());

        for (const auto& area : watcher->areas)
        {
            EXPECT_TRUE (rowArea.contains (area)) << area.toString() << " outside " << rowArea.toString();
            EXPECT_FALSE (area.intersects (buttonArea)) << area.toString();
            EXPECT_LT (area.getHeight(), rowArea.getHeight()) << area.toString() << ": the whole row";
        }

        vocals.togglePreview();
        EXPECT_TRUE (runUntil ([&] { return ! vocals.isPreviewing(); }));
    }

    TEST_F (IdleTest, ATakeTicksOnlyWhileItIsUnderWayAndLyricsOnlyWhileTyped)
    {
        openOnDesktop (demo::nightDriveId);
        host = std::make_unique<HostAudioThread> (processor(), 2, 48000.0);
        click ("recordButton");
        EXPECT_TRUE (
            runUntil ([&] { return tickingTimers().joinIntoString (", ") == "header, record panel, recorder"; }))
            << tickingTimers().joinIntoString (", ");

        click ("recordButton");
        EXPECT_TRUE (runUntil ([&] { return tickingTimers().joinIntoString (", ") == "header"; }))
            << tickingTimers().joinIntoString (", ");

        click ("lyricsTab");
        auto& lyrics = child<juce::TextEditor> (*editor, "lyricsEditor");
        ASSERT_TRUE (runUntil ([&] { return ! lyrics.isReadOnly(); }));
        // Typing is handed over on the timer's tick, which then stops.
        lyrics.setText ("[Verse 1]\nnew words", true);
        EXPECT_TRUE (
            runUntil ([&] { return processor().unsavedLyrics.get (demo::nightDriveId) == "[Verse 1]\nnew words"; }));
        EXPECT_FALSE (tickingTimers().contains ("lyrics pane"));
    }
} // namespace kalo::test
