#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/EditorGeometry.h"
#include "plugin/editor/InputMeter.h"
#include "plugin/editor/KeptTakesList.h"
#include "plugin/editor/PassesList.h"
#include "plugin/editor/PanelLinks.h"

#include <functional>

namespace kalo
{
    namespace test
    {
        struct TimerProbe;
    }

    /** The panel under the files where a vocal is recorded onto the selected take: its heading, the input meter
        and its warnings while a take is armed or recorded, what the recorder or the window has to say, the
        song's passes and kept takes, the recording delay takes are moved earlier by (typed or measured in a DAW),
        the record button with the choice of what the DAW's stop does, and where the take starts in the DAW. It also
       carries the window's sentences while ready (a new take's progress, a listen-only song). */
    class RecordPanel final : public juce::Component, private juce::Timer, private juce::ChangeListener
    {
    public:
        explicit RecordPanel (RecorderLink&);
        ~RecordPanel() override;

        /** The song and take a click on the record button records onto; empty views when there is none. The
            song's kept takes are listed while the window is ready (an empty song: none). */
        void showTake (const SongRecord& song, const SongTake& take);

        /** A sentence of the window's own shown under the heading, before the recorder's; empty for none. */
        void setNotice (const juce::String&);
        const juce::String& getNotice() const noexcept { return notice; }

        /** The panel's height when the room under the take pane's hint (files, gap and panel) is this high:
            kept takes widen it a line at a time while the files keep room for a row, and an idle panel gives
            way to two rows of files when the room is short. */
        int heightIn (int room);

        /** The text under the heading: the window's sentence, else the recorder's, else how recording works. */
        juce::String panelText() const;

        /** What is wrong with the input, shown above the panel's text while a take is armed or recorded; empty
            while nothing is. */
        const juce::String& getInputWarning() const noexcept { return inputWarning; }

        /** The line above the panel's text while nothing is armed: a recording delay set for another rate or
            block size than the host's; empty while there is none. */
        juce::String delayWarning() const;

        /** What the delay row says: "Recording delay:" in a DAW, the delay in use in the standalone app. */
        juce::String delayRowText() const;

        static constexpr double silentWarningSeconds = 3.0;     // of a take recorded with nothing coming in
        static constexpr juce::uint32 clippingWarningMs = 2500; // the clipping warning stays this long after

        /** Asks the window to lay out again: the panel's height has to change. */
        std::function<void()> onHeightChanged;

        /** A take was armed, or the one armed or recorded ended: the window shows the lyrics while one is. */
        std::function<void()> onSingingChanged;

        /** True while a take is armed or recorded. */
        bool isSinging() const { return isMetering(); }

        InputMeter inputMeter;
        juce::TextButton recordButton { "Record my vocal onto this take" };
        juce::Label startCaption { {}, "Take starts in my DAW at (seconds)" };
        juce::Label startField;
        juce::Label delayField;
        juce::TextButton measureButton;
        juce::TextButton cancelMeasureButton { "Cancel" };
        juce::ComboBox whenStoppedBox;
        juce::Viewport keptViewport; // the passes, then the kept takes
        PassesList passesList;
        KeptTakesList keptList;

        /** The choice's caption, drawn before it where there is room; its items are what follows it. */
        static constexpr const char* whenStoppedCaption = "When the DAW stops:";
        static constexpr const char* sendItText = "send it";
        static constexpr const char* keepItText = "keep it to choose";

        static constexpr int gapAboveHeight = 12; // between the files and the panel

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        // Tests see which timers run while nothing moves.
        friend struct test::TimerProbe;

        void timerCallback() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        /** Everything the recorder says drawn again, and the timer kept running only while a take is armed or
            recorded. */
        void refresh();

        /** The kept takes and the rest follow at the next tick: a song chosen during a layout is not laid out
            again inside it. */
        void refreshSoon();

        void showRecordedTime();
        juce::String recordedTimeText() const;
        void recordClicked();
        void takeStartChanged();
        void delayTyped();
        void measureClicked();
        void cancelMeasureClicked();
        void showDelay();
        void refreshKeptTakes();
        void layOutLists();
        void placeChoice (juce::Rectangle<int>& delayRow);
        void whenStoppedChosen();
        void sendPass (const KeptTake&);
        void deleteOtherPasses();

        /** Lines of passes (with the offer to delete the others) and of kept takes. */
        int listRows() const { return passesList.getNumRows() + keptList.getNumRows(); }
        void updateRecordButton();
        void updateInput();
        juce::String inputWarningFor (const InputLevel&, juce::uint32 nowMs);

        /** True while the recorder listens to the input: a take armed or recorded. */
        bool isMetering() const;
        bool wasSinging = false;
        RecorderLink::State stateLaidOut = RecorderLink::State::idle;
        void askForHeight();

        /** Nothing to say but how recording works: no sentence, no take under way, no kept takes. */
        bool isIdle() const;

        RecorderLink& recorder;
        SongRecord song;
        SongTake take;
        juce::String notice;
        juce::String inputWarning;
        juce::uint32 clippedAtMs = 0;
        bool clippedLately = false;
        bool askingToMeasure = false; // the consent is on screen; the next click on Measure starts
        bool measuringShown = false;
        DelayInUse delay;
        bool refreshDue = false;
        juce::String recordedTimeShown;
        int keptTakesVersionShown = -1;
        juce::String keptTakesSongShown;
        juce::File passSent; // the pass last sent: "Delete the other passes" is offered once after it
        bool offeringToDeleteOthers = false;
        juce::Component listsContent;
        juce::Rectangle<int> choiceCaption;
        int roomGiven = 0; // what the window last gave the panel and the files together
        RecordPanelLayout layout;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordPanel)
    };
} // namespace kalo
