/*
 * Builds and drives the plug-in window. The constructor installs the look-and-feel and size
 * limits, configures and adds the children, then starts a 100 ms timer and the sign-in flow.
 * configureComponents wires each control to an editor action, fills the combo boxes, starts the
 * lyrics pane read-only and gives each child a component ID equal to its member name. All children
 * but the source link are added hidden. The timer mirrors the processor's record state into the
 * record button and repaints three areas, while showPane and phaseChanged lay out and repaint.
 */
#include "plugin/PluginEditor.h"

#include "plugin/Palette.h"

namespace
{
    // Where the source link leads.
    const char* const sourceRepositoryPage = "https://kalo.example/source";

    // Item ids follow list order from 1, so the default id 3 selects the third choice.
    const char* const energyChoices[] = { "Laid-back", "Relaxed", "Steady", "Driving", "Explosive" };
    const char* const voiceChoices[] = { "Warm", "Raspy", "Breathy", "Powerful", "Soulful", "Bright", "Deep", "Young" };

    // Any state without its own case, idle included, gets the invitation to record.
    juce::String recordButtonText (int state)
    {
        switch (state)
        {
            case KaloProcessor::armed:
                return "Armed: press play in your DAW (click to cancel)";
            case KaloProcessor::recording:
                return juce::String::fromUTF8 ("Recording\xe2\x80\xa6 stop your DAW to finish");
            case KaloProcessor::sending:
                return juce::String::fromUTF8 ("Sending to KALO\xe2\x80\xa6");
            default:
                return "Record my vocal onto this take";
        }
    }
} // namespace

KaloEditor::KaloEditor (KaloProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
{
    // The look is set on the editor, and children that have no look of their own use it.
    setLookAndFeel (&look);
    setResizable (true, true);
    // The window can grow from 720 by 560 to 1600 by 1200; it opens at 920 by 620, inside both
    // limits.
    setResizeLimits (720, 560, 1600, 1200);
    setSize (920, 620);

    configureComponents();
    addComponents();

    // The timer starts before start, so the record button shows the processor's state from the
    // first tick.
    startTimer (100);
    start();
}

KaloEditor::~KaloEditor()
{
    // The listener added in configureComponents is removed, and the look-and-feel is detached so
    // the member look is not in use when it is destroyed.
    dragAllLabel.removeMouseListener (this);
    setLookAndFeel (nullptr);
}

void KaloEditor::configureComponents()
{
    primary (connectButton);
    primary (recordButton);

    connectButton.onClick = [this] { connect (false); };
    createAccountButton.onClick = [this] { connect (true); };
    cancelButton.onClick = [this] { cancelSignIn(); };
    // The selected index is passed on as it is, which is -1 when nothing is selected.
    takeBox.onChange = [this] { selectTake (takeBox.getSelectedItemIndex()); };
    wavButton.onClick = [this] { setFormat (true); };
    mp3Button.onClick = [this] { setFormat (false); };
    studioButton.onClick = [this] { openSongPage(); };
    refreshButton.onClick = [this] { loadSongs(); };
    disconnectButton.onClick = [this] { signOut(); };
    folderButton.onClick = [this] { openKaloFolder(); };
    allChannelsButton.onClick = [this] { getAllChannels(); };
    sourceLink.onClick = [this] { processor.api.platform.openBrowser (juce::URL (sourceRepositoryPage)); };
    takesTab.onClick = [this] { showPane (takes); };
    lyricsTab.onClick = [this] { showPane (lyrics); };
    attachRecordingActions();
    attachNewTakeActions();

    songList.setRowHeight (52);
    songList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    // dontSendNotification shows the stored format without running setFormat.
    wavButton.setToggleState (processor.wav, juce::dontSendNotification);
    mp3Button.setToggleState (! processor.wav, juce::dontSendNotification);

    primary (newTakeButton);

    notesEditor.setTextToShowWhenEmpty ("Production notes, optional", kalo::dust);
    notesEditor.setColour (juce::TextEditor::outlineColourId, kalo::line);
    notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, kalo::flare);
    notesEditor.setFont (juce::Font (13.0f, juce::Font::plain));
    notesEditor.setJustification (juce::Justification::centredLeft);

    // The same counter numbers the energy items 1 to 5.
    int id = 1;

    for (auto* choice : energyChoices)
        energyBox.addItem (juce::String ("Energy: ") + choice, id++);

    energyBox.setSelectedId (3, juce::dontSendNotification);

    tempoBox.addItem ("Tempo: auto", 1);
    tempoBox.addItem ("Tempo: match my DAW", 2);
    tempoBox.setSelectedId (1, juce::dontSendNotification);

    voiceBox.addItem ("Voice: as it suits", 1);
    // The voice list starts at 2 because id 1 is taken by "as it suits"; the eight voices get ids
    // 2 to 9.
    id = 2;

    for (auto* choice : voiceChoices)
        voiceBox.addItem (juce::String ("Voice: ") + choice, id++);

    voiceBox.setSelectedId (1, juce::dontSendNotification);

    dragAllLabel.setJustificationType (juce::Justification::centred);
    dragAllLabel.setColour (juce::Label::backgroundColourId, kalo::flare);
    dragAllLabel.setColour (juce::Label::textColourId, kalo::ink);
    dragAllLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    dragAllLabel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The editor receives the label's own mouse events, not those of its children.
    dragAllLabel.addMouseListener (this, false);
    dragAllLabel.setTooltip ("Drag every channel at once: each lands on its own track");

    // false means the viewport does not delete filesContent, which is a member of the editor.
    filesViewport.setViewedComponent (&filesContent, false);
    filesViewport.setScrollBarsShown (true, false);

    // Two decimals, so a take start of 12.5 shows as "12.50".
    startField.setText (juce::String (processor.takeStart, 2), juce::dontSendNotification);
    // Edits begin on a single or double click, and losing focus keeps the typed text.
    startField.setEditable (true, true, false);
    startField.setColour (juce::Label::backgroundColourId, kalo::coal);
    startField.setColour (juce::Label::outlineColourId, kalo::line);

    startCaption.setColour (juce::Label::textColourId, kalo::dust);
    startCaption.setFont (juce::Font (12.0f, juce::Font::plain));

    takesTab.setToggleState (true, juce::dontSendNotification);
    primary (scoreButton);

    lyricsEditor.setMultiLine (true, true);
    lyricsEditor.setReturnKeyStartsNewLine (true);
    lyricsEditor.setFont (juce::Font (15.0f, juce::Font::plain));
    lyricsEditor.setIndents (14, 12);
    lyricsEditor.setColour (juce::TextEditor::outlineColourId, kalo::line);
    lyricsEditor.setColour (juce::TextEditor::focusedOutlineColourId, kalo::flare);
    lyricsEditor.setTextToShowWhenEmpty (
        "[Verse 1]  then your lines underneath; a new [Chorus] starts the next section", kalo::dust);

    // Nothing is loaded into the lyrics pane yet, so there is nothing to edit, save, score or rewrite.
    lyricsEditor.setReadOnly (true);
    saveButton.setEnabled (false);
    scoreButton.setEnabled (false);
    rewriteButton.setEnabled (false);

    scoreViewport.setViewedComponent (&scorePanel, false);
    scoreViewport.setScrollBarsShown (true, false);

    // Every child can be found by its member name.
    for (auto& [component, name] : std::initializer_list<std::pair<juce::Component*, const char*>> {
             { &connectButton, "connectButton" },
             { &createAccountButton, "createAccountButton" },
             { &cancelButton, "cancelButton" },
             { &songList, "songList" },
             { &takeBox, "takeBox" },
             { &wavButton, "wavButton" },
             { &mp3Button, "mp3Button" },
             { &studioButton, "studioButton" },
             { &refreshButton, "refreshButton" },
             { &disconnectButton, "disconnectButton" },
             { &folderButton, "folderButton" },
             { &allChannelsButton, "allChannelsButton" },
             { &dragAllLabel, "dragAllLabel" },
             { &newTakeButton, "newTakeButton" },
             { &sourceLink, "sourceLink" },
             { &notesEditor, "notesEditor" },
             { &energyBox, "energyBox" },
             { &tempoBox, "tempoBox" },
             { &voiceBox, "voiceBox" },
             { &filesViewport, "filesViewport" },
             { &filesContent, "filesContent" },
             { &recordButton, "recordButton" },
             { &startCaption, "startCaption" },
             { &startField, "startField" },
             { &takesTab, "takesTab" },
             { &lyricsTab, "lyricsTab" },
             { &saveButton, "saveButton" },
             { &scoreButton, "scoreButton" },
             { &rewriteButton, "rewriteButton" },
             { &lyricsEditor, "lyricsEditor" },
             { &scorePanel, "scorePanel" },
             { &scoreViewport, "scoreViewport" },
             { &transportButton, "transportButton" },
             { &transportPosition, "transportPosition" } })
        component->setComponentID (name);
}

void KaloEditor::addComponents()
{
    // Added hidden; only the source link is shown from the start.
    for (auto* component : std::initializer_list<juce::Component*> {
             &connectButton, &createAccountButton, &cancelButton,  &songList,         &takeBox,      &wavButton,
             &mp3Button,     &studioButton,        &refreshButton, &disconnectButton, &folderButton, &allChannelsButton,
             &dragAllLabel,  &filesViewport,       &recordButton,  &startCaption,     &startField,   &newTakeButton,
             &notesEditor,   &energyBox,           &tempoBox,      &voiceBox,         &takesTab,     &lyricsTab,
             &saveButton,    &scoreButton,         &rewriteButton, &lyricsEditor,     &scoreViewport })
        addChildComponent (component);

    addChildComponent (transportButton);
    addChildComponent (transportPosition);

    sourceLink.setFont (juce::Font (11.0f, juce::Font::plain), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, kalo::dust);
    addAndMakeVisible (sourceLink);
}

void KaloEditor::timerCallback()
{
    // The state is loaded once, so the label and the enabled flag come from the same value even if
    // the audio thread changes it.
    const auto state = processor.recordState.load();
    const auto text = recordButtonText (state);

    // Setting the text only when it differs avoids relaying the button every 100 ms.
    if (recordButton.getButtonText() != text)
        recordButton.setButtonText (text);

    // An armed button stays clickable so the user can cancel.
    recordButton.setEnabled (state != KaloProcessor::recording && state != KaloProcessor::sending);
    updateStandaloneTransport();

    // Each area is a copy clipped to the window, so a shrunk window never repaints outside itself,
    // and an empty area is skipped.
    for (auto area : { dawArea, recordArea, headerArea })
    {
        area = area.getIntersection (getLocalBounds());

        if (! area.isEmpty())
            repaint (area);
    }
}

void KaloEditor::showPane (Pane p)
{
    pane = p;
    takesTab.setToggleState (p == takes, juce::dontSendNotification);
    lyricsTab.setToggleState (p == lyrics, juce::dontSendNotification);

    // The tab toggles are set without notification, and the layout is redone for the new pane.
    resized();
    repaint();

    // Focus goes to the lyrics only when the editor is showing and the access is not "view".
    if (p == lyrics && lyricsEditor.isShowing() && lyricsAccess != "view")
        lyricsEditor.grabKeyboardFocus();
}

// Each change of phase lays the window out again and repaints it.
void KaloEditor::phaseChanged()
{
    resized();
    repaint();
}
