#include "plugin/editor/RecordPanel.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/FileGrid.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

namespace kalo
{
    namespace
    {
        const char* const listenOnlyVocalText =
            "This song is shared with you to listen only, so you can't add a vocal.";

        // How recording works; a panel short of room shows the first sentence alone.
        const char* const recordHintFirst = "Put KALO on your vocal track with input monitoring on.";
        const char* const recordHintRest = "Arm, press play in your DAW and sing; when you stop the DAW, the vocal "
                                           "goes to this take in time. Uploading costs no tracks.";

        // What is wrong with the input, in the singer's words.
        const char* const silentInputText = "No sound is coming in. Check the track's input.";
        const char* const clippingText = "Your input is clipping: turn it down.";
        juce::String mutedInputText()
        {
            return "Your input is muted: open Settings" + ellipsis + " and turn off Mute audio input.";
        }

        const char* const startMeasuringText = "Start measuring";
        const char* const headingText = "Record your vocal";

        // The choice of what the DAW's stop does: its items, and the room it takes.
        constexpr int sendItId = 1;
        constexpr int keepItId = 2;
        constexpr int choiceBoxWidth = 132;
        constexpr int choiceBoxHeight = 20;
        constexpr int compactChoiceBoxHeight = 18; // between the heading's line and the controls
        constexpr int choiceGap = 8;

        // The delay row's controls: its field and its Measure button, each at most this wide.
        constexpr int delayFieldWidth = 84;
        constexpr int measureWidth = 84;
        constexpr int delayGap = 8;

        // Smooth enough for a meter's fall, while a take is armed or recorded; otherwise the panel ticks only
        // once, a moment after a song is chosen.
        constexpr int meterHz = 30;
        constexpr int statusTickMs = 100;

        using State = RecorderLink::State;

        /** The button's text in each state; the short one stands in where the long one can't fit on a line. */
        struct ButtonText
        {
            juce::String text, narrow;
        };

        ButtonText recordButtonText (State state)
        {
            switch (state)
            {
                case State::armed:
                    return { "Armed: press play in your DAW (click to cancel)", {} };
                case State::recording:
                    return { "Recording" + ellipsis + " stop your DAW to finish", {} };
                case State::sending:
                    return { "Sending to KALO" + ellipsis, "Sending" + ellipsis };
                case State::idle:
                case State::other:
                default:
                    return { "Record my vocal onto this take", {} };
            }
        }

        /** True when the look draws the text on one line of the button: the framework squeezes a line to 70 %
            of its width before it breaks it. */
        bool fitsOnOneLine (juce::TextButton& button, const juce::String& text)
        {
            const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
            const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
            const auto indent = juce::jmin (fontHeight, 2 + cornerSize / 2);
            return font.getStringWidthFloat (text) * juce::Font::getDefaultMinimumHorizontalScaleFactor()
                   < (float) (button.getWidth() - 2 * indent);
        }
    } // namespace

    RecordPanel::RecordPanel (RecorderLink& recorderToUse)
        : recorder (recorderToUse)
    {
        primary (recordButton);
        recordButton.onClick = [this] { recordClicked(); };

        startField.setText (juce::String (recorder.takeStart(), 2), juce::dontSendNotification);
        startField.setEditable (true, true, false);
        startField.setColour (juce::Label::backgroundColourId, coal);
        startField.setColour (juce::Label::outlineColourId, line);
        startField.onTextChange = [this] { takeStartChanged(); };

        startCaption.setColour (juce::Label::textColourId, dust);
        startCaption.setFont (juce::Font (12.0f, juce::Font::plain));

        delayField.setEditable (true, true, false);
        delayField.setFont (juce::Font (12.0f, juce::Font::plain));
        delayField.setColour (juce::Label::textColourId, paper);
        delayField.setColour (juce::Label::backgroundColourId, coal);
        delayField.setColour (juce::Label::outlineColourId, line);
        delayField.onTextChange = [this] { delayTyped(); };

        measureButton.setButtonText ("Measure" + ellipsis);
        measureButton.onClick = [this] { measureClicked(); };
        cancelMeasureButton.onClick = [this] { cancelMeasureClicked(); };

        whenStoppedBox.addItem (sendItText, sendItId);
        whenStoppedBox.addItem (keepItText, keepItId);
        whenStoppedBox.setSelectedId (recorder.keepsPasses() ? keepItId : sendItId, juce::dontSendNotification);
        whenStoppedBox.onChange = [this] { whenStoppedChosen(); };

        // Where the panel is too narrow for the caption, the pointer still finds it.
        whenStoppedBox.setTooltip (juce::String (whenStoppedCaption) + " " + sendItText + ", or " + keepItText);

        // The scroll bar must be seen on the panel's colour.
        listsContent.addAndMakeVisible (passesList);
        listsContent.addAndMakeVisible (keptList);
        keptViewport.setViewedComponent (&listsContent, false);
        keptViewport.setScrollBarsShown (true, false);
        keptViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, dust);

        keptList.onSendAgain = [this] (const KeptTake& kept)
        {
            // The list is built again when the recorder tells of it: the row whose button was clicked is still in
            // its click.
            setNotice ({});
            recorder.sendKeptTake (kept);
            repaint();
        };

        keptList.onShowInFolder = [this] (const juce::File& file) { recorder.showInFolder (file); };

        passesList.onPlay = [this] (const KeptTake& pass)
        {
            if (recorder.togglePass (pass))
                setNotice ({});
            else
                setNotice (stopTheDawFirstText);
        };
        passesList.onSend = [this] (const KeptTake& pass) { sendPass (pass); };
        passesList.onDelete = [this] (const KeptTake& pass)
        {
            setNotice ({});
            recorder.deletePass (pass);
        };

        passesList.onDeleteOthers = [this] { deleteOtherPasses(); };

        for (auto* c : std::initializer_list<juce::Component*> { &inputMeter, &keptViewport, &recordButton,
                                                                 &whenStoppedBox, &startCaption, &startField,
                                                                 &delayField, &measureButton, &cancelMeasureButton })
            addChildComponent (c);

        // A window opened mid-take shows it from the first tick.
        recorder.addChangeListener (this);
        refreshSoon();
    }

    RecordPanel::~RecordPanel() { recorder.removeChangeListener (this); }

    void RecordPanel::showTake (const SongRecord& newSong, const SongTake& newTake)
    {
        // The offer to delete the other passes was about the song it was made for. A song chosen anew is looked
        // at anew, even when another was chosen and this one again before the panel's next tick: takes may have
        // been put in its folder from outside meanwhile.
        if (newSong.id() != song.id())
        {
            offeringToDeleteOthers = false;
            keptTakesSongShown.clear();
        }

        song = newSong;
        take = newTake;
        refreshSoon();
    }

    void RecordPanel::setNotice (const juce::String& sentence)
    {
        notice = sentence;
        repaint();
        askForHeight();
    }

    bool RecordPanel::isMetering() const
    {
        const auto state = recorder.state();
        return state == State::armed || state == State::recording;
    }

    bool RecordPanel::isIdle() const
    {
        return notice.isEmpty() && recorder.state() == State::idle && recorder.statusText().isEmpty() && listRows() == 0
               && ! askingToMeasure && ! recorder.isMeasuringDelay() && recorder.delaySentence().isEmpty()
               && delayWarning().isEmpty();
    }

    int RecordPanel::heightIn (int room)
    {
        roomGiven = room;

        const auto keptTakes = listRows();
        const auto spareLines = (room - RecordPanelLayout::baseHeight - RecordPanelLayout::delayRowHeight
                                 - gapAboveHeight - FileGrid::rowPitch)
                                / RecordPanelLayout::keptLineHeight;
        const auto keptLines = keptTakes == 0 ? 0 : 1 + juce::jlimit (0, keptTakes - 1, spareLines);
        const auto height = RecordPanelLayout::heightFor (keptLines);

        if (! isIdle())
            return height;

        // With nothing but the hint to show, the panel makes way for two full rows of files.
        const auto leavesTwoRows = room - gapAboveHeight - FileGrid::twoRowsHeight;
        return juce::jlimit (RecordPanelLayout::compactHeight, height, leavesTwoRows);
    }

    void RecordPanel::resized()
    {
        const auto keptTakes = listRows();
        const auto keptLines = RecordPanelLayout::keptLinesIn (getHeight(), keptTakes);

        layout = RecordPanelLayout (getLocalBounds(), keptLines);

        // The choice of what the DAW's stop does takes its place first: the delay row's right end, the heading's
        // or the end of a compact panel's line of text.
        auto row = layout.delayRow;
        placeChoice (row);

        recordButton.setBounds (layout.recordButton);
        startCaption.setBounds (layout.startCaption);
        startField.setBounds (layout.startField);
        inputMeter.setBounds (layout.meter);
        inputMeter.setVisible (recordButton.isVisible() && isMetering());
        keptViewport.setBounds (layout.keptList);
        layOutLists();
        keptViewport.setVisible (recordButton.isVisible() && keptTakes > 0);

        // In a DAW: "Recording delay:", the field, and Measure (or Start measuring and Cancel while it is asked
        // for or under way). The standalone app's row is its sentence alone.
        const auto font = juce::Font (12.0f, juce::Font::plain);
        const auto inDaw = recordButton.isVisible() && ! recorder.delayComesFromDevice();
        const auto measuring = recorder.isMeasuringDelay();
        row.removeFromLeft (juce::roundToInt (font.getStringWidthFloat (delayRowText())) + 6);
        delayField.setBounds (row.removeFromLeft (juce::jmin (delayFieldWidth, row.getWidth())));
        row.removeFromLeft (delayGap);
        if (measuring || askingToMeasure)
        {
            cancelMeasureButton.setBounds (row.removeFromRight (juce::jmin (64, row.getWidth())));
            row.removeFromRight (6);
        }

        measureButton.setBounds (
            row.removeFromLeft (juce::jmin (askingToMeasure ? 118 : measureWidth, row.getWidth())));
        delayField.setVisible (inDaw && ! measuring && ! askingToMeasure);
        measureButton.setVisible (inDaw && ! measuring);
        cancelMeasureButton.setVisible (inDaw && (measuring || askingToMeasure));
        measureButton.setButtonText (askingToMeasure ? juce::String (startMeasuringText) : "Measure" + ellipsis);
        updateRecordButton();
    }

    void RecordPanel::placeChoice (juce::Rectangle<int>& delayRow)
    {
        // While the delay is asked for or measured nothing records, and its row needs the room.
        const auto shown = recordButton.isVisible() && ! recorder.isMeasuringDelay() && ! askingToMeasure;
        whenStoppedBox.setVisible (shown);
        choiceCaption = {};

        if (! shown)
            return;

        // A compact panel has its delay on the heading's line: the choice ends its line of text instead.
        if (layout.compact)
        {
            const auto box = layout.text.removeFromRight (juce::jmin (choiceBoxWidth, layout.text.getWidth() / 2));
            layout.text.removeFromRight (choiceGap);
            whenStoppedBox.setBounds (box.withSizeKeepingCentre (box.getWidth(), compactChoiceBoxHeight));
            return;
        }

        // The delay's own controls keep their room; the caption shows where there is room for it too.
        const auto font = juce::Font (12.0f, juce::Font::plain);
        const auto delayWidth = juce::roundToInt (font.getStringWidthFloat (delayRowText())) + 6 + delayFieldWidth
                                + delayGap + measureWidth;
        const auto room = delayRow.getWidth() - delayWidth - choiceGap;

        // Too narrow: the heading's right end, where the lists' count would go. The meter ends before it, and
        // while a take is recorded the time recorded has its place: the choice is back once the DAW stops.
        if (room < choiceBoxWidth)
        {
            const auto box = layout.heading.withLeft (layout.heading.getRight() - choiceBoxWidth);
            whenStoppedBox.setBounds (box.withSizeKeepingCentre (box.getWidth(), choiceBoxHeight));
            whenStoppedBox.setVisible (recorder.state() != State::recording);
            layout.keptCaption = {};
            layout.meter.setRight (juce::jmax (layout.meter.getX(), box.getX() - choiceGap));

            const auto headingWidth = juce::roundToInt (boldFont (14.0f).getStringWidthFloat (headingText)) + choiceGap;
            const auto caption = layout.heading.withRight (box.getX() - choiceGap / 2).withTrimmedLeft (headingWidth);

            if (! isMetering()
                && caption.getWidth() >= juce::roundToInt (font.getStringWidthFloat (whenStoppedCaption)))
                choiceCaption = caption;

            return;
        }

        whenStoppedBox.setBounds (
            delayRow.removeFromRight (choiceBoxWidth).withSizeKeepingCentre (choiceBoxWidth, choiceBoxHeight));
        delayRow.removeFromRight (choiceGap);

        const auto captionWidth = juce::roundToInt (font.getStringWidthFloat (whenStoppedCaption)) + 4;

        if (room - choiceBoxWidth - choiceGap >= captionWidth)
        {
            choiceCaption = delayRow.removeFromRight (captionWidth);
            delayRow.removeFromRight (choiceGap);
        }
    }

    juce::String RecordPanel::delayRowText() const
    {
        if (! recorder.delayComesFromDevice())
            return "Recording delay:";

        // The standalone app has nothing to offer here, only to say what it does; a compact panel says it short.
        if (! delay.isKnown())
            return {};

        return layout.compact ? RecordingDelay::delayText (delay) : RecordingDelay::placedText (delay);
    }

    juce::String RecordPanel::delayWarning() const
    {
        return delay.stale && ! isMetering() ? RecordingDelay::staleText (delay) : juce::String();
    }

    juce::String RecordPanel::panelText() const
    {
        if (notice.isNotEmpty())
            return notice;

        if (askingToMeasure)
            return RecordingDelay::consentText();

        if (recorder.isMeasuringDelay())
            return RecordingDelay::measuringText();

        if (const auto status = recorder.statusText(); status.isNotEmpty())
            return status;

        if (const auto measured = recorder.delaySentence(); measured.isNotEmpty())
            return measured;

        return juce::String (recordHintFirst) + " " + recordHintRest;
    }

    void RecordPanel::paint (juce::Graphics& g)
    {
        const auto area = getLocalBounds();
        g.setColour (coal);
        g.fillRoundedRectangle (area.toFloat(), 12.0f);
        g.setColour (line);
        g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 12.0f, 1.0f);

        g.setColour (paper);
        g.setFont (boldFont (14.0f));
        drawText (g, headingText, layout.heading, juce::Justification::centredLeft);

        const auto isRecording = recorder.state() == State::recording;

        // The lists say what they hold (the passes first) where the meter and the recording time show while a
        // take is armed or recorded.
        if (! isMetering() && listRows() > 0)
        {
            g.setColour (dust);
            g.setFont (juce::Font (12.0f, juce::Font::plain));
            g.drawText (passesList.getNumPasses() > 0 ? PassesList::countText (passesList.getNumPasses())
                                                      : KeptTakesList::countText (keptList.getNumRows()),
                        layout.keptCaption, juce::Justification::centredRight, true);
        }

        if (! choiceCaption.isEmpty() && whenStoppedBox.isVisible())
        {
            g.setColour (dust);
            g.setFont (juce::Font (12.0f, juce::Font::plain));
            g.drawText (whenStoppedCaption, choiceCaption, juce::Justification::centredRight, true);
        }

        if (isRecording)
        {
            g.setColour (rec);
            g.fillEllipse (layout.recordingDot);
            g.setColour (paper);
            g.drawText (recordedTimeText(), layout.recordedTime, juce::Justification::centredRight);
        }

        g.setFont (juce::Font (12.0f, juce::Font::plain));
        auto textArea = layout.text;
        auto textLines = layout.textLines;

        // A warning about the input, or else about the delay, goes first, on a line of its own.
        if (const auto warning = inputWarning.isNotEmpty() ? inputWarning : delayWarning();
            warning.isNotEmpty() && textLines > 1)
        {
            g.setColour (ember);
            g.drawFittedText (warning, textArea.removeFromTop (RecordPanelLayout::textLineHeight),
                              juce::Justification::topLeft, 1);
            --textLines;
        }

        g.setColour (dust);
        const auto text = layout.compact && isIdle() ? juce::String (recordHintFirst) : panelText();
        g.drawFittedText (text, textArea, juce::Justification::topLeft, textLines);

        if (recordButton.isVisible())
            g.drawText (delayRowText(), layout.delayRow, juce::Justification::centredLeft, true);
    }

    void RecordPanel::timerCallback()
    {
        if (std::exchange (refreshDue, false))
        {
            refresh();
            return;
        }

        // Between the recorder's news only the meter, its warnings and the time recorded move.
        updateInput();
        showRecordedTime();
    }

    void RecordPanel::changeListenerCallback (juce::ChangeBroadcaster*) { refresh(); }

    void RecordPanel::refreshSoon()
    {
        refreshDue = true;

        if (! isTimerRunning())
            startTimer (statusTickMs);
    }

    void RecordPanel::refresh()
    {
        refreshDue = false;

        // The host may restore its project's choice while the window is open.
        whenStoppedBox.setSelectedId (recorder.keepsPasses() ? keepItId : sendItId, juce::dontSendNotification);
        showDelay();
        updateInput();
        updateRecordButton();
        refreshKeptTakes();
        askForHeight();
        recordedTimeShown = recordedTimeText();
        repaint();

        if (isMetering())
            startTimerHz (meterHz);
        else
            stopTimer();

        // The choice may share the heading's line with the meter and the time recorded.
        if (std::exchange (stateLaidOut, recorder.state()) != recorder.state())
            resized();

        if (std::exchange (wasSinging, isSinging()) != isSinging() && onSingingChanged)
            onSingingChanged();
    }

    juce::String RecordPanel::recordedTimeText() const
    {
        return recorder.state() == State::recording ? juce::String (recorder.recordedSeconds(), 1) + " s"
                                                    : juce::String();
    }

    void RecordPanel::showRecordedTime()
    {
        if (auto text = recordedTimeText(); text != recordedTimeShown)
        {
            recordedTimeShown = std::move (text);
            repaint (layout.recordedTime);
        }
    }

    void RecordPanel::updateInput()
    {
        const auto metering = isMetering();

        if (inputMeter.isVisible() != (metering && recordButton.isVisible()))
            inputMeter.setVisible (metering && recordButton.isVisible());

        juce::String warning;

        if (metering)
        {
            const auto now = juce::Time::getMillisecondCounter();
            const auto level = recorder.readInputLevel();
            inputMeter.show (level, now);
            warning = inputWarningFor (level, now);
        }
        else
        {
            inputMeter.clear();
            clippedLately = false;
        }

        if (warning != inputWarning)
        {
            inputWarning = warning;
            repaint (layout.text);
        }
    }

    juce::String RecordPanel::inputWarningFor (const InputLevel& level, juce::uint32 nowMs)
    {
        // Nothing can come in through a muted input, which says why better than the silence does.
        if (recorder.isInputMuted())
            return mutedInputText();

        if (level.clipped)
        {
            clippedAtMs = nowMs;
            clippedLately = true;
        }

        if (clippedLately && nowMs - clippedAtMs < clippingWarningMs)
            return clippingText;

        clippedLately = false;

        if (recorder.state() == State::recording && level.silentSeconds >= silentWarningSeconds)
            return silentInputText;

        return {};
    }

    void RecordPanel::askForHeight()
    {
        // Laying the window out again hides and shows every control, which ends a clicked button's flash: only
        // when the height has to change.
        if (onHeightChanged && isVisible() && heightIn (roomGiven) != getHeight())
            onHeightChanged();
    }

    void RecordPanel::updateRecordButton()
    {
        const auto state = recorder.state();
        const auto texts = recordButtonText (state);
        const auto text =
            texts.narrow.isEmpty() || fitsOnOneLine (recordButton, texts.text) ? texts.text : texts.narrow;

        if (recordButton.getButtonText() != text)
            recordButton.setButtonText (text);

        // The chirps take the track's output: no take while they play.
        recordButton.setEnabled (state != State::recording && state != State::sending && ! recorder.isMeasuringDelay());
        measureButton.setEnabled (state == State::idle || state == State::other);
    }

    void RecordPanel::recordClicked()
    {
        if (recorder.state() == State::armed)
        {
            recorder.disarm();
            return;
        }

        if (! song.isValid() || ! take.isValid())
            return;

        if (song.isReadOnly())
        {
            setNotice (listenOnlyVocalText);
            return;
        }

        // The recorder's own sentences follow from here; an older one must not hide them.
        notice.clear();
        askingToMeasure = false;
        recorder.clearDelaySentence();
        recorder.arm (song, take);

        // A muted input is said at once, before the take can start; the recorder's news of the armed take,
        // which comes after this click, starts the meter.
        updateInput();
        repaint();
    }

    void RecordPanel::refreshKeptTakes()
    {
        const auto songId = song.id();
        const auto version = recorder.keptTakesVersion();
        const auto rowsBefore = listRows();
        const auto heard = [this] (const juce::File& file) { return recorder.isHeard (file); };

        if (version != keptTakesVersionShown || songId != keptTakesSongShown)
        {
            keptTakesVersionShown = version;
            keptTakesSongShown = songId;

            const auto sending = [this] (const juce::File& file) { return recorder.isSendingKeptTake (file); };
            keptList.setTakes (recorder.keptTakesOf (song), sending);
            passesList.setPasses (recorder.passesOf (song), sending, heard);
        }
        else
        {
            passesList.showPlaying (heard);
        }

        // Offered once: it goes with the last of the other passes, and never comes back by itself.
        if (passesList.countOtherThan (passSent) == 0)
            offeringToDeleteOthers = false;

        passesList.offerToDeleteOthers (offeringToDeleteOthers);
        layOutLists();

        // The panel grows or shrinks with the number of lines.
        if (listRows() != rowsBefore && onHeightChanged)
            onHeightChanged();
    }

    void RecordPanel::layOutLists()
    {
        const auto rows = listRows();
        const auto lines = RecordPanelLayout::keptLinesIn (getHeight(), rows);
        const auto width = keptViewport.getWidth() - (rows > lines ? keptViewport.getScrollBarThickness() : 0);
        passesList.setBounds (0, 0, width, passesList.getNumRows() * RecordPanelLayout::keptLineHeight);
        keptList.setBounds (0, passesList.getBottom(), width,
                            keptList.getNumRows() * RecordPanelLayout::keptLineHeight);
        listsContent.setSize (width, rows * RecordPanelLayout::keptLineHeight);
    }

    void RecordPanel::sendPass (const KeptTake& pass)
    {
        // The list is built again when the recorder tells of it: the row whose button was clicked is still in
        // its click.
        setNotice ({});
        passSent = pass.file;
        offeringToDeleteOthers = true;
        recorder.sendKeptTake (pass);
        repaint();
    }

    void RecordPanel::deleteOtherPasses()
    {
        offeringToDeleteOthers = false;

        for (const auto& pass : recorder.passesOf (song))
            if (pass.file != passSent)
                recorder.deletePass (pass);

        refreshKeptTakes();
    }

    void RecordPanel::whenStoppedChosen() { recorder.setKeepsPasses (whenStoppedBox.getSelectedId() == keepItId); }

    void RecordPanel::showDelay()
    {
        const auto textBefore = delayRowText();
        delay = recorder.recordingDelay();
        delayField.setText (delay.isKnown() ? juce::String (delay.ms, 1) + " ms" : juce::String ("not measured"),
                            juce::dontSendNotification);

        // The row's buttons change with a measurement starting or ending, its field's place with its text.
        const auto measuring = recorder.isMeasuringDelay();
        const auto measuringChanged = std::exchange (measuringShown, measuring) != measuring;

        if (measuringChanged || textBefore != delayRowText())
            resized();
    }

    void RecordPanel::delayTyped()
    {
        const auto typed = delayField.getText().retainCharacters ("-0123456789.,").replaceCharacter (',', '.');

        // Text that holds no number leaves the delay as it was.
        if (typed.containsAnyOf ("0123456789"))
            recorder.setTypedDelay (typed.getDoubleValue());

        showDelay();
        repaint();
    }

    void RecordPanel::measureClicked()
    {
        notice.clear();
        recorder.clearDelaySentence();

        // The first click asks; the chirps play only once the singer has set up for them.
        if (! askingToMeasure)
        {
            askingToMeasure = true;
            resized();
            repaint();
            askForHeight();
            return;
        }

        askingToMeasure = false;
        recorder.startMeasuringDelay();
        resized();
        repaint();
    }

    void RecordPanel::cancelMeasureClicked()
    {
        askingToMeasure = false;
        recorder.cancelMeasuringDelay();
        resized();
        repaint();
        askForHeight();
    }

    void RecordPanel::takeStartChanged()
    {
        const auto value = startField.getText().getDoubleValue();
        recorder.setTakeStart (std::isfinite (value) && value > 0.0 ? value : 0.0);
        startField.setText (juce::String (recorder.takeStart(), 2), juce::dontSendNotification);
    }
} // namespace kalo
