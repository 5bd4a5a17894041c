// The takes pane: the take, the files and their drags, and "REC new take" with its style.

#include "plugin/editor/TakePane.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/ExternalDrag.h"
#include "plugin/editor/FileGrid.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"
#include "plugin/editor/PopupMenus.h"
#include "plugin/editor/SafeCallback.h"

namespace kalo
{
    namespace
    {
        // takeHint falls back to this line when there is no drag notice, no play-along warning, no
        // fit that changes anything, and either the DAW's or the take's tempo is unknown.
        const char* const filesHint = "Click a file to get it, then drag it onto a track. Files are saved in "
                                      "Music/KALO.";
        // takeHint shows this in place of "Files are fitted to …" when a fit changes anything
        // while MP3 is the chosen format.
        const char* const fittedAreWav = "Fitted copies are always WAV, also with MP3 chosen.";
        const char* const fitTempoTip = "Fits the files you get to your DAW's tempo";
        const char* const fitKeyTip = "Moves the files you get to another key";
        // The play-along toggle's tooltip, unless playAlongNeedsFit is true; then playAlongFitHint
        // replaces it and also leads the hint line as a warning.
        const char* const playAlongTip = "While your DAW plays, the file you play sounds along with it, from where "
                                         "the take starts in your project";
        const char* const playAlongFitHint = "Fit to your DAW's tempo to play in time.";

        // The items get ids 1 to 5 in this order, and the constructor preselects id 3 ("Steady").
        // requestNewTake sends the choice lowercased, e.g. "driving energy".
        const char* const energyChoices[] = { "Laid-back", "Relaxed", "Steady", "Driving", "Explosive" };
        // These items get ids firstVoiceId (2) to 9. Id 1, "as it suits", adds no voice style to
        // the request.
        const char* const voiceChoices[] = { "Warm",    "Raspy",  "Breathy", "Powerful",
                                             "Soulful", "Bright", "Deep",    "Young" };

        const char* const listenOnlyText = "This song is shared with you to listen only.";
        // Sent through onNotice while a new take is being requested; the button stays disabled
        // until the answer comes.
        const juce::String busyText ("Recording a new take in KALO" + ellipsis + " about a minute.");
        const char* const readyText = "New take ready: drag it onto a track.";

        // Id 1 is "Tempo: auto". An exact BPM is asked for only with this id and a DAW tempo
        // within slowestTempo to fastestTempo.
        constexpr int matchDawTempoId = 2;
        constexpr int firstVoiceId = 2;
        // The range is inclusive. A DAW at 59.9 or 181 BPM sends no tempo part, just as "auto"
        // does.
        constexpr double slowestTempo = 60.0;
        constexpr double fastestTempo = 180.0;

        // The new take's first file is fetched a moment after the answer, once the take is on screen.
        constexpr int firstFileDelayMs = 1500;

        // Key box ids: asRecordedId is 1, and each key is firstKeyId plus its pitch class, so
        // pitch class 7 gets id 9.
        constexpr int asRecordedId = 1;
        constexpr int firstKeyId = 2; // then one per pitch class, C first
        constexpr int formatButtonWidth = 50;
        constexpr int keyBoxWidth = 124;

        /** The DAW's tempo differs from the take's enough to fit to it (a take without one always differs). */
        bool dawTempoDiffers (double dawTempo, double takeTempo)
        {
            // Tempos within 0.005 of each other count as equal. DAW 120.004 against take 120 gives
            // false, and 120.01 gives true. An unknown DAW tempo (0 or less) never differs.
            return dawTempo > 0.0 && (takeTempo <= 0.0 || std::abs (dawTempo - takeTempo) >= 0.005);
        }

        /** The choice in an item such as "Energy: Driving": the part after the first ": ". */
        juce::String choiceOf (const juce::ComboBox& box)
        {
            // "Energy: Driving" gives "Driving". Text without ": " gives an empty string.
            return box.getText().fromFirstOccurrenceOf (": ", false, false);
        }

        /** Cuts a gap off the right of a row, then the next control's width. */
        juce::Rectangle<int> nextFromRight (juce::Rectangle<int>& row, int gap, int width)
        {
            // The row is cut in place, so repeated calls place controls one after another toward
            // the left.
            row.removeFromRight (gap);
            return row.removeFromRight (width);
        }

        /** Cuts a gap off the left of a row, then the next control's width. */
        juce::Rectangle<int> nextFromLeft (juce::Rectangle<int>& row, int gap, int width)
        {
            row.removeFromLeft (gap);
            return row.removeFromLeft (width);
        }
    } // namespace

    // The settings are held by reference, so the pane reads and writes the same values its owner
    // passed in.
    TakePane::TakePane (KaloApi& client, SharedValue<bool>& wavSetting, FitSetting fit, ReadTransport transport,
                        MakeFileRow rowMaker)
        : api (client)
        , wav (wavSetting)
        , fitSetting (fit)
        , readTransport (std::move (transport))
        , makeFileRow (std::move (rowMaker))
    {
        // selectTake takes the item index, so box row i is take i. The -1 of an empty selection is
        // clamped to 0 there.
        takeBox.onChange = [this] { selectTake (takeBox.getSelectedItemIndex()); };
        wavButton.onClick = [this] { setFormat (true); };
        mp3Button.onClick = [this] { setFormat (false); };
        allChannelsButton.onClick = [this] { getAllChannels(); };
        // The stored settings are mirrored with dontSendNotification, so the onClick handlers do
        // not run while the pane is being built.
        playAlongButton.setToggleState (fitSetting.playAlong, juce::dontSendNotification);
        playAlongButton.onClick = [this] { setPlayAlong (playAlongButton.getToggleState()); };
        newTakeButton.onClick = [this] { requestNewTake(); };

        wavButton.setToggleState (wav, juce::dontSendNotification);
        mp3Button.setToggleState (! wav, juce::dontSendNotification);

        // The button toggles itself, so the handler reads the state the click has already flipped.
        fitTempoButton.setClickingTogglesState (true);
        fitTempoButton.setToggleState (fitSetting.tempo, juce::dontSendNotification);
        fitTempoButton.onClick = [this]
        {
            fitSetting.tempo = fitTempoButton.getToggleState();
            updateFit (true);
        };

        // The id is turned back into a key in the take's own mode. For a minor take, id 5 becomes
        // pitch class 3 minor. Id 1 clears the setting. Any other case leaves the setting
        // unchanged.
        keyBox.onChange = [this]
        {
            const auto id = keyBox.getSelectedId();
            const auto mode = parseKey (currentTake().key());

            if (id >= firstKeyId && mode)
                fitSetting.key = keyName ({ id - firstKeyId, mode->minor });
            else if (id == asRecordedId)
                fitSetting.key = juce::String();

            updateFit (true);
        };

        primary (newTakeButton);

        notesEditor.setTextToShowWhenEmpty ("Production notes, optional", dust);
        notesEditor.setColour (juce::TextEditor::outlineColourId, line);
        notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, flare);
        notesEditor.setFont (juce::Font (13.0f, juce::Font::plain));
        notesEditor.setJustification (juce::Justification::centredLeft);

        // One counter numbers the energy items from 1, then restarts at firstVoiceId for the voice
        // items.
        int id = 1;

        for (auto* choice : energyChoices)
            energyBox.addItem (juce::String ("Energy: ") + choice, id++);

        // Id 3 is the third choice, "Steady".
        energyBox.setSelectedId (3, juce::dontSendNotification);

        tempoBox.addItem ("Tempo: auto", 1);
        tempoBox.addItem ("Tempo: match my DAW", matchDawTempoId);
        tempoBox.setSelectedId (1, juce::dontSendNotification);

        voiceBox.addItem ("Voice: as it suits", 1);
        id = firstVoiceId;

        for (auto* choice : voiceChoices)
            voiceBox.addItem (juce::String ("Voice: ") + choice, id++);

        voiceBox.setSelectedId (1, juce::dontSendNotification);

        dragAllLabel.setJustificationType (juce::Justification::centred);
        dragAllLabel.setColour (juce::Label::backgroundColourId, flare);
        dragAllLabel.setColour (juce::Label::textColourId, ink);
        dragAllLabel.setFont (boldFont (14.0f));
        dragAllLabel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        dragAllLabel.addMouseListener (this, false);
        dragAllLabel.setTooltip ("Drag every channel at once: each lands on its own track");

        filesViewport.setViewedComponent (&filesContent, false);
        filesViewport.setScrollBarsShown (true, false);

        // All controls are added hidden. resized and layoutFiles decide which ones show, and each
        // checks isVisible() first.
        for (auto* c : std::initializer_list<juce::Component*> {
                 &wavButton, &mp3Button, &fitTempoButton, &keyBox, &takeBox, &allChannelsButton, &playAlongButton,
                 &dragAllLabel, &energyBox, &tempoBox, &voiceBox, &notesEditor, &newTakeButton, &filesViewport,
                 &singingLyrics })
            addChildComponent (c);

        // The pane's own mouse is the label's: clicks on the pane itself do nothing.
        setInterceptsMouseClicks (false, true);
    }

    // Undoes the addMouseListener from the constructor.
    TakePane::~TakePane() { dragAllLabel.removeMouseListener (this); }

    //==============================================================================
    void TakePane::resized()
    {
        auto column = getLocalBounds();
        auto titleRow = column.removeFromTop (titleRowHeight);
        // MP3 is cut first, so it sits rightmost with WAV to its left, then the key box and the
        // tempo fit.
        mp3Button.setBounds (titleRow.removeFromRight (formatButtonWidth));
        wavButton.setBounds (titleRow.removeFromRight (formatButtonWidth));
        keyBox.setBounds (nextFromRight (titleRow, 8, keyBoxWidth));

        // The tempo fit shows only while the DAW has a tempo of its own for it; the title has the rest.
        const auto fitShown = isVisible() && dawTempoDiffers (shownDawTempo, currentTake().bpm());
        // resized also runs from updateFit, so this button appears and disappears as the DAW's
        // tempo changes.
        fitTempoButton.setVisible (fitShown);

        if (fitShown)
            fitTempoButton.setBounds (
                nextFromRight (titleRow, 6, fitTempoButton.getBestWidthForHeight (titleRowHeight)));

        // paint draws the song title here.
        titleArea = titleRow.withTrimmedRight (8);

        column.removeFromTop (10);
        auto takeRow = column.removeFromTop (takeRowHeight);
        // The take box takes at most 320 pixels or half the column, whichever is less. A 500-pixel
        // column gives 250.
        takeBox.setBounds (takeRow.removeFromLeft (juce::jmin (320, column.getWidth() / 2)));
        allChannelsButton.setBounds (nextFromLeft (takeRow, 10, 160));
        // The drag label sits exactly on the button. layoutFiles shows at most one of the two.
        dragAllLabel.setBounds (allChannelsButton.getBounds());

        // While a take is armed or recorded, the lyrics take the place of what is not needed then: the files,
        // and asking for a new take. The hint line stays, with the toggle to play along.
        const auto singing = singingLyrics.hasText();

        // Hidden while the pane is hidden, and while lyrics are shown.
        for (auto* c : std::initializer_list<juce::Component*> { &energyBox, &tempoBox, &voiceBox, &notesEditor,
                                                                 &newTakeButton, &filesViewport })
            c->setVisible (isVisible() && ! singing);

        singingLyrics.setVisible (isVisible() && singing);

        if (! singing)
        {
            column.removeFromTop (8);
            auto styleRow = column.removeFromTop (styleRowHeight);
            // The three boxes share the width minus two 8-pixel gaps. A 616-pixel column gives 200
            // each. The voice box takes what is left, which absorbs any rounding.
            const auto styleWidth = (column.getWidth() - 16) / 3;
            energyBox.setBounds (styleRow.removeFromLeft (styleWidth));
            tempoBox.setBounds (nextFromLeft (styleRow, 8, styleWidth));
            styleRow.removeFromLeft (8);
            voiceBox.setBounds (styleRow);

            column.removeFromTop (6);
            auto notesRow = column.removeFromTop (notesRowHeight);
            newTakeButton.setBounds (notesRow.removeFromRight (140));
            notesRow.removeFromRight (8);
            notesEditor.setBounds (notesRow);
        }

        // While singing, the style and notes rows are not cut, so the hint line sits right under
        // the take row.
        hintArea = column.removeFromTop (hintHeight);
        // The toggle's tick and gap, then its text.
        const auto playAlongWidth =
            hintHeight + 6 + juce::Font (14.0f).getStringWidth (playAlongButton.getButtonText());
        playAlongButton.setBounds (hintArea.removeFromRight (playAlongWidth).reduced (0, 1));
        hintArea.removeFromRight (8);
        // The files and the lyrics share one area; only one of them is visible at a time.
        filesViewport.setBounds (column);
        singingLyrics.setBounds (column);
        // layoutFiles runs last because its grid reads the viewport's new width.
        layoutFiles();
    }

    void TakePane::paint (juce::Graphics& g)
    {
        paintSongTitle (g, song, titleArea);

        const auto hint = takeHint();
        // Tempo warnings and drag notices are drawn in ember, every other hint in dust.
        g.setColour (hint.isWarning() ? ember : dust);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (hint.text, hintArea, juce::Justification::centredLeft, true);
    }

    TakePane::TakeHint TakePane::takeHint() const
    {
        // The checks below run in priority order: drag notice, play-along warning, active fit,
        // tempo comparison, then the general hint.
        if (filesNotice.isNotEmpty())
            return { filesNotice, false, true };

        if (playAlongNeedsFit())
            return { playAlongFitHint, true };

        // Fitted copies are WAV, so under MP3 the line explains that instead of describing the
        // fit.
        if (const auto fit = currentFit(); fit.changesAnything())
            return { wav ? "Files are fitted to " + fitText (fit) + " as you get them." : juce::String (fittedAreWav) };

        const auto takeTempo = currentTake().bpm();
        // This reads the DAW's tempo live, not shownDawTempo, so the hint can be newer than the
        // controls until dawTempoChanged runs.
        const auto dawTempo = readTransport().bpm;

        // Without the DAW's tempo there is nothing to match the take's against.
        if (dawTempo <= 0.0 || takeTempo <= 0.0)
            return { filesHint };

        // The hint allows half a BPM. Take 120 with DAW 122 warns "…Set the DAW to 120…", while
        // DAW 120.4 reads as a match. This tolerance is wider than the 0.005 used by
        // dawTempoDiffers.
        if (std::abs (takeTempo - dawTempo) > 0.5)
        {
            // The tempo is rounded for display, so 119.6 shows as 120.
            const auto take = juce::String (juce::roundToInt (takeTempo));
            return { "This take is " + take + " BPM and your DAW is at " + juce::String (juce::roundToInt (dawTempo))
                         + ". Set the DAW to " + take + " so it lines up.",
                     true };
        }

        return { "Tempo matches your DAW." };
    }

    juce::String TakePane::takeLabel (const SongTake& take)
    {
        // The label is built as "Take" and the number, then the rounded BPM when known (95.7 shows
        // as 96), then the key when known, each joined by the separator.
        auto label = "Take " + take.number();

        if (const auto bpm = take.bpm(); bpm > 0.0)
            label << separator << juce::roundToInt (bpm) << " BPM";

        if (const auto key = take.key(); key.isNotEmpty())
            label << separator << key;

        return label;
    }

    //==============================================================================
    void TakePane::showSong (const SongRecord& newSong, const juce::String& takeId)
    {
        song = newSong;
        // The box is filled without notifications, so onChange does not call selectTake while the
        // list is half built.
        takeBox.clear (juce::dontSendNotification);
        // An unknown or empty takeId falls back to the first take.
        int preselect = 0;

        for (int i = 0; i < song.numTakes(); ++i)
        {
            const auto take = song.take (i);
            // Ids start at 1 because a ComboBox treats id 0 as no item.
            takeBox.addItem (takeLabel (take), i + 1);

            if (take.id() == takeId)
                preselect = i;
        }

        if (takeBox.getNumItems() > 0)
            takeBox.setSelectedItemIndex (preselect, juce::dontSendNotification);

        // selectTake is called directly because the box's own selection sent no notification. It
        // also runs for a song without takes.
        selectTake (preselect);
    }

    void TakePane::selectTake (int index)
    {
        // Clamps the -1 of an empty box to 0.
        selectedTake = juce::jmax (0, index);
        // The key choices depend on the take's mode, so they are refilled before the listener and
        // the rows see the new take.
        fillKeyBox();

        if (onTakeSelected)
            onTakeSelected (currentTake());

        // rebuildFiles ends in updateFit(true).
        rebuildFiles();
    }

    SongTake TakePane::currentTake() const { return song.take (selectedTake); }

    //==============================================================================
    void TakePane::rebuildFiles()
    {
        // The OwnedArray deletes the old rows.
        fileRows.clear();
        // A new take clears the last drag notice.
        setFilesNotice ({});

        const auto take = currentTake();

        for (const auto& file : take.files())
        {
            // Ownership moves into fileRows. The row's change callback lays out and repaints the
            // grid.
            auto* row = fileRows.add (makeFileRow (song, take, file,
                                                   [this]
                                                   {
                                                       layoutFiles();
                                                       repaint();
                                                   })
                                          .release());

            // The target path depends on the chosen format. A file already there shows as fetched
            // and needs no new fetch.
            const auto target = api.targetFor (song.json(), take.json(), file.json(), wav);

            if (target.existsAsFile())
                row->setFetchedFile (target);

            row->onDragStarted = [this] { setFilesNotice ({}); };
            // A drag that nothing took leaves a notice on the hint line until the next drag or
            // take.
            row->onNothingTook = [this] { setFilesNotice (dragTexts::nothingTookTheFile); };
            row->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            filesContent.addAndMakeVisible (row);
        }

        // New rows get the current fit, and renders of the old rows' fit stop.
        updateFit (true);
    }

    //==============================================================================
    FitChoice TakePane::currentChoice() const
    {
        FitChoice choice;
        // A tempo of 0 means no tempo fit. shownDawTempo is used so the choice matches what the
        // controls show.
        choice.tempo = fitSetting.tempo ? shownDawTempo : 0.0;
        choice.key = parseKey (fitSetting.key);
        return choice;
    }

    TakeFit TakePane::currentFit() const { return fitFor (currentTake(), currentChoice()); }

    void TakePane::fillKeyBox()
    {
        const auto take = currentTake();
        const auto takeKey = parseKey (take.key());
        keyBox.clear (juce::dontSendNotification);
        keyBox.addItem ("Key: as recorded", asRecordedId);

        if (takeKey)
            for (const auto& key : keysOf (takeKey->minor))
                keyBox.addItem ("Key: " + keyName (key), firstKeyId + key.pitchClass);

        const auto chosen = parseKey (fitSetting.key);
        // Only the saved key's pitch class is used. A saved "E minor" selects id 6 (E) for a major
        // take.
        keyBox.setSelectedId (takeKey && chosen ? firstKeyId + chosen->pitchClass : asRecordedId,
                              juce::dontSendNotification);
        // Without a readable take key the box stays at "as recorded", disabled, with a tooltip
        // that says why.
        keyBox.setEnabled (takeKey.has_value());
        keyBox.setTooltip (takeKey ? juce::String (fitKeyTip) : whyNoKeyFit (take));
    }

    void TakePane::updateFit (bool stopRenders)
    {
        // This is refreshed here; dawTempoChanged compares the live tempo against it.
        shownDawTempo = readTransport().bpm;
        const auto take = currentTake();

        fitTempoButton.setButtonText ("Fit to my DAW: " + tempoText (shownDawTempo) + " BPM");
        fitTempoButton.setToggleState (fitSetting.tempo, juce::dontSendNotification);
        fitTempoButton.setEnabled (offersTempoFit (take));
        fitTempoButton.setTooltip (offersTempoFit (take) ? juce::String (fitTempoTip) : whyNoTempoFit (take));
        playAlongButton.setToggleState (fitSetting.playAlong, juce::dontSendNotification);
        playAlongButton.setTooltip (playAlongNeedsFit() ? juce::String (playAlongFitHint)
                                                        : juce::String (playAlongTip));

        // Computed after shownDawTempo is updated, because currentChoice reads it.
        const auto fit = currentFit();

        // Every row shares the pane's fitRenders.
        for (auto* row : fileRows)
            row->setFit (fitRenders, fit, stopRenders);

        // The fit button's text and visibility depend on the tempo, so the layout is redone.
        resized();
        repaint();
    }

    void TakePane::showSingingLyrics (const juce::String& lyrics)
    {
        // A repeated call with the same lyrics does nothing.
        if (lyrics == singingLyrics.getText())
            return;

        singingLyrics.setText (lyrics);
        // resized swaps the files and new-take controls for the lyrics; empty lyrics bring them
        // back.
        resized();
    }

    bool TakePane::playAlongNeedsFit() const
    {
        // With play-along on, no tempo fit, DAW at 124 and take at 120, this is true. Turning the
        // tempo fit on makes changesTempo true, so it becomes false.
        return fitSetting.playAlong && ! currentFit().changesTempo()
               && dawTempoDiffers (readTransport().bpm, currentTake().bpm());
    }

    void TakePane::setPlayAlong (bool on)
    {
        fitSetting.playAlong = on;

        // Rows are told before the fit controls refresh. false keeps renders running, since the
        // fit itself did not change.
        for (auto* row : fileRows)
            row->playAlongChanged();

        updateFit (false);
    }

    void TakePane::dawTempoChanged()
    {
        // Any change, however small, refreshes. false because the musician did not choose another
        // fit.
        if (readTransport().bpm != shownDawTempo)
            updateFit (false);
    }

    void TakePane::layoutFiles()
    {
        // The grid gives each row its cell by index, from the viewport's width.
        const FileGrid grid (filesViewport.getWidth());

        for (int i = 0; i < fileRows.size(); ++i)
            fileRows[i]->setBounds (grid.cell (i));

        filesContent.setSize (grid.contentWidth, grid.contentHeight (fileRows.size()));

        // Counts only channel rows; the mix is left out.
        int channels = 0, have = 0;

        for (auto* row : fileRows)
        {
            if (row->isMix())
                continue;

            ++channels;

            if (row->isOnDisk())
                ++have;
        }

        // Rows finishing a fetch lay out again in any phase and pane; the controls show only with the pane, and
        // only for a take with two channels or more.
        const auto shown = isVisible() && channels >= 2;
        // With 4 channels and 3 on disk, the button shows; with all 4 on disk, the drag label
        // shows. A take with one channel and a mix shows neither.
        allChannelsButton.setVisible (shown && have < channels);
        dragAllLabel.setVisible (shown && have == channels);
    }

    void TakePane::getAllChannels()
    {
        // Fetches each channel row and skips the mix.
        for (auto* row : fileRows)
            if (! row->isMix())
                row->get();
    }

    void TakePane::mouseDrag (const juce::MouseEvent& e)
    {
        // A drag starts only from the label, once per gesture (mouseUp resets draggingAll), after
        // 4 pixels of movement, and not on a popup gesture.
        if (e.eventComponent != &dragAllLabel || draggingAll || e.getDistanceFromDragStart() < 4 || isPopupGesture (e))
            return;

        // Only channels already on disk are dragged, in row order, without the mix.
        const auto paths = fetchedChannelPaths();

        if (paths.isEmpty())
            return;

        // Set before the drag, so later drag events in the same gesture return early.
        draggingAll = true;
        setFilesNotice ({});

        // If nothing took the files, the notice leads the hint line in the warning colour.
        dragFilesOut (paths, dragAllLabel,
                      whileAlive (*this, [] (TakePane& pane)
                                  { pane.setFilesNotice (juce::String::fromUTF8 (dragTexts::nothingTookTheFiles)); }));
    }

    void TakePane::mouseDown (const juce::MouseEvent& e)
    {
        // A popup gesture on the label opens the menu instead of starting a drag.
        if (e.eventComponent == &dragAllLabel && isPopupGesture (e))
            showDragAllMenu();
    }

    void TakePane::mouseUp (const juce::MouseEvent&) { draggingAll = false; }

    juce::StringArray TakePane::fetchedChannelPaths() const
    {
        juce::StringArray paths;

        for (auto* row : fileRows)
            if (! row->isMix() && row->isOnDisk())
                paths.add (row->handedFile().getFullPathName());

        return paths;
    }

    void TakePane::showDragAllMenu()
    {
        juce::PopupMenu menu;
        // Id 1 is the only item; the callback checks for it.
        menu.addItem (1, dragTexts::copyAllChannelsPaths);

        showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&dragAllLabel),
                  whileAlive (*this,
                              [] (TakePane& pane, int chosen)
                              {
                                  // The paths are gathered when the item is chosen, one per line,
                                  // so they follow rows fetched since the menu opened.
                                  if (chosen == 1)
                                      juce::SystemClipboard::copyTextToClipboard (
                                          pane.fetchedChannelPaths().joinIntoString ("\n"));
                              }));
    }

    void TakePane::setFilesNotice (const juce::String& notice)
    {
        // An unchanged notice causes no repaint.
        if (filesNotice == notice)
            return;

        filesNotice = notice;
        // Only the hint line shows the notice, so only it is repainted.
        repaint (hintArea);
    }

    void TakePane::setFormat (bool useWav)
    {
        // wav is the shared setting reference, so the owner sees the new format. The rows are
        // rebuilt because each target path depends on it.
        wav = useWav;
        wavButton.setToggleState (useWav, juce::dontSendNotification);
        mp3Button.setToggleState (! useWav, juce::dontSendNotification);
        rebuildFiles();
    }

    juce::File TakePane::fetchedMix() const
    {
        // Prefers the mix in the chosen format.
        for (auto* row : fileRows)
            if (row->isMix() && row->isOnDisk())
                return row->handedFile();

        // A mix fetched earlier in the other format plays just as well.
        for (auto* row : fileRows)
            if (row->isMix())
                if (const auto other =
                        api.targetFor (row->getSong().json(), row->getTake().json(), row->getFileInfo().json(), ! wav);
                    other.existsAsFile())
                    return other;

        // Returns an empty File when the mix is on disk in neither format.
        return {};
    }

    //==============================================================================
    void TakePane::requestNewTake()
    {
        // newTakeBusy blocks a second request until the first is answered.
        if (! song.isValid() || newTakeBusy)
            return;

        // Listen-only songs get a notice and send no request.
        if (song.isReadOnly())
        {
            onNotice (listenOnlyText);
            return;
        }

        newTakeBusy = true;
        onNotice (busyText);
        newTakeButton.setEnabled (false);

        // Notes "more bass", Driving, and a matched DAW at 96.4 give "more bass, driving energy,
        // exactly 96 BPM".
        juce::StringArray parts;

        if (const auto notes = notesEditor.getText().trim(); notes.isNotEmpty())
            parts.add (notes);

        parts.add (choiceOf (energyBox).toLowerCase() + " energy");

        if (const auto tempo = readTransport().bpm;
            tempoBox.getSelectedId() == matchDawTempoId && tempo >= slowestTempo && tempo <= fastestTempo)
            parts.add ("exactly " + juce::String (juce::roundToInt (tempo)) + " BPM");

        juce::StringArray voiceStyle;

        // "As it suits" sends an empty voice style.
        if (voiceBox.getSelectedId() >= firstVoiceId)
            voiceStyle.add (choiceOf (voiceBox));

        // The id is captured by value, so the answer reports the song it was asked for, even if
        // another song is shown by then.
        const auto songId = song.id();

        api.newTake (songId, parts.joinIntoString (", "), voiceStyle,
                     whileAlive (*this, [songId] (TakePane& pane, KaloApi::Result r) { pane.onNewTake (r, songId); }));
    }

    void TakePane::onNewTake (const KaloApi::Result& r, const juce::String& songId)
    {
        // Busy is cleared and the button re-enabled whether the request succeeded or failed.
        newTakeBusy = false;
        newTakeButton.setEnabled (true);

        if (! r.succeeded())
        {
            onNotice (r.error);
            return;
        }

        // The notes are cleared only on success, so a failed request keeps them for another try.
        notesEditor.clear();
        onNotice (readyText);

        // The answer's id is kept in newTakeFirstFile and passed to onNewTakeMade as the take id.
        newTakeFirstFile = r.json["id"].toString();
        // Not due until the delay below has passed.
        newTakeFileDue = false;
        onNewTakeMade (songId, newTakeFirstFile);

        // After firstFileDelayMs (1500 ms), the timer fetches the file only if no newer take has
        // replaced this one.
        juce::Timer::callAfterDelay (firstFileDelayMs, whileAlive (*this,
                                                                   [takeId = newTakeFirstFile] (TakePane& pane)
                                                                   {
                                                                       // A later new take has its own moment.
                                                                       if (pane.newTakeFirstFile == takeId)
                                                                       {
                                                                           pane.newTakeFileDue = true;
                                                                           pane.fetchNewTakeFirstFile (false);
                                                                       }
                                                                   }));
    }

    void TakePane::fetchNewTakeFirstFile (bool songsArrived)
    {
        // Nothing to do unless a new take is pending and its delay has passed.
        if (! newTakeFileDue || newTakeFirstFile.isEmpty())
            return;

        // The song list can answer after the moment has come: then the file is fetched when it does,
        // so that it is always the new take's file and never the one shown before.
        if (currentTake().id() == newTakeFirstFile)
        {
            // The new take is shown: its first row is fetched. A take with no files fetches
            // nothing but still ends the wait.
            if (! fileRows.isEmpty())
                fileRows.getFirst()->get();
        }
        else if (! songsArrived)
        {
            // The new take is not shown yet and the songs have not arrived: keep waiting. If the
            // songs have arrived and another take is shown, the wait ends without a fetch.
            return;
        }

        // Cleared, so later calls and timers do nothing.
        newTakeFirstFile.clear();
        newTakeFileDue = false;
    }
} // namespace kalo
