#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/Palette.h"

namespace
{
    // Where the source link leads.
    const char* const sourceRepositoryPage = "https://kalo.example/source";

    const char* const energyChoices[] = { "Laid-back", "Relaxed", "Steady", "Driving", "Explosive" };
    const char* const voiceChoices[] = { "Warm", "Raspy", "Breathy", "Powerful", "Soulful", "Bright", "Deep", "Young" };

    juce::String recordButtonText (int state)
    {
        switch (state)
        {
            case kalo::VocalRecorder::armed:
                return "Armed: press play in your DAW (click to cancel)";
            case kalo::VocalRecorder::recording:
                return juce::String::fromUTF8 ("Recording\xe2\x80\xa6 stop your DAW to finish");
            case kalo::VocalRecorder::sending:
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
    setLookAndFeel (&look);
    setResizable (true, true);
    setResizeLimits (720, 560, 1600, 1200);
    setSize (920, 620);

    configureComponents();
    addComponents();

    startTimer (100);
    start();
}

KaloEditor::~KaloEditor()
{
    flushLyrics();
    dragAllLabel.removeMouseListener (this);
    setLookAndFeel (nullptr);
}

void KaloEditor::configureComponents()
{
    kalo::primary (connectButton);
    kalo::primary (recordButton);

    connectButton.onClick = [this] { connect (false); };
    createAccountButton.onClick = [this] { connect (true); };
    cancelButton.onClick = [this] { cancelSignIn(); };
    takeBox.onChange = [this] { selectTake (takeBox.getSelectedItemIndex()); };
    wavButton.onClick = [this] { setFormat (true); };
    mp3Button.onClick = [this] { setFormat (false); };
    studioButton.onClick = [this] { openSongPage(); };
    refreshButton.onClick = [this] { refresh(); };
    disconnectButton.onClick = [this] { signOut(); };
    folderButton.onClick = [this] { openKaloFolder(); };
    allChannelsButton.onClick = [this] { getAllChannels(); };
    sourceLink.onClick = [this] { processor.api.platform.openBrowser (juce::URL (sourceRepositoryPage)); };
    takesTab.onClick = [this] { showPane (takes); };
    lyricsTab.onClick = [this] { showPane (lyrics); };
    configureRecordingActions();
    configureNewTakeActions();
    configureLyricsActions();
    configureSearch();

    songList.setRowHeight (52);
    songList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    wavButton.setToggleState (processor.wav, juce::dontSendNotification);
    mp3Button.setToggleState (! processor.wav, juce::dontSendNotification);

    kalo::primary (newTakeButton);

    notesEditor.setTextToShowWhenEmpty ("Production notes, optional", kalo::dust);
    notesEditor.setColour (juce::TextEditor::outlineColourId, kalo::line);
    notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, kalo::flare);
    notesEditor.setFont (juce::Font (13.0f, juce::Font::plain));
    notesEditor.setJustification (juce::Justification::centredLeft);

    int id = 1;

    for (auto* choice : energyChoices)
        energyBox.addItem (juce::String ("Energy: ") + choice, id++);

    energyBox.setSelectedId (3, juce::dontSendNotification);

    tempoBox.addItem ("Tempo: auto", 1);
    tempoBox.addItem ("Tempo: match my DAW", 2);
    tempoBox.setSelectedId (1, juce::dontSendNotification);

    voiceBox.addItem ("Voice: as it suits", 1);
    id = 2;

    for (auto* choice : voiceChoices)
        voiceBox.addItem (juce::String ("Voice: ") + choice, id++);

    voiceBox.setSelectedId (1, juce::dontSendNotification);

    dragAllLabel.setJustificationType (juce::Justification::centred);
    dragAllLabel.setColour (juce::Label::backgroundColourId, kalo::flare);
    dragAllLabel.setColour (juce::Label::textColourId, kalo::ink);
    dragAllLabel.setFont (kalo::boldFont (14.0f));
    dragAllLabel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    dragAllLabel.addMouseListener (this, false);
    dragAllLabel.setTooltip ("Drag every channel at once: each lands on its own track");

    filesViewport.setViewedComponent (&filesContent, false);
    filesViewport.setScrollBarsShown (true, false);

    startField.setText (juce::String (processor.takeStart, 2), juce::dontSendNotification);
    startField.setEditable (true, true, false);
    startField.setColour (juce::Label::backgroundColourId, kalo::coal);
    startField.setColour (juce::Label::outlineColourId, kalo::line);

    startCaption.setColour (juce::Label::textColourId, kalo::dust);
    startCaption.setFont (juce::Font (12.0f, juce::Font::plain));

    takesTab.setToggleState (true, juce::dontSendNotification);
    kalo::primary (scoreButton);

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
    updateLyricsButtons();

    scoreViewport.setViewedComponent (&scorePanel, false);
    scoreViewport.setScrollBarsShown (true, false);

    sourceLink.setFont (juce::Font (11.0f, juce::Font::plain), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, kalo::dust);
}

std::vector<KaloEditor::Control> KaloEditor::makeControls()
{
    constexpr auto onCard = [] (Phase p) { return 1 << p; };
    constexpr int inReady = 1 << ready;
    constexpr int takesPane = 1 << takes;
    constexpr int lyricsPane = 1 << lyrics;
    constexpr int bothPanes = takesPane | lyricsPane;

    // Only the standalone app has a transport of its own; there it shows in every phase.
    constexpr int everyPhase = onCard (checking) | onCard (signedOut) | onCard (approving) | inReady | onCard (offline);
    const int standaloneOnly = processor.hasStandaloneTransport() ? everyPhase : 0;

    // In reading order, which is the order Tab goes through the window: the header, the song column, then
    // the pane beside it. The layout fills in their bounds for the current phase. Screen readers get the
    // title of controls whose text doesn't say what they are, and a description of the less obvious ones.
    return {
        { transportButton, "transportButton", Control::child, standaloneOnly, bothPanes, "",
          "Plays from the top and stops, as a DAW would: the take's fetched mix plays along, and an armed take "
          "records" },
        { transportPosition, "transportPosition", Control::child, standaloneOnly, bothPanes, "Position" },
        { folderButton, "folderButton", Control::child, inReady, bothPanes, "",
          "Shows Music/KALO, where fetched files are saved" },
        { refreshButton, "refreshButton", Control::child, onCard (offline) | inReady, bothPanes },
        { disconnectButton, "disconnectButton", Control::child, inReady, bothPanes },
        { connectButton, "connectButton", Control::child, onCard (signedOut), bothPanes },
        { createAccountButton, "createAccountButton", Control::child, onCard (signedOut), bothPanes },
        { cancelButton, "cancelButton", Control::child, onCard (approving), bothPanes },
        { searchField, "searchField", Control::child, inReady, bothPanes, "Search songs",
          "Words find titles and genres. bpm:92 or bpm:90-100 finds takes at that tempo, key:Am or "
          "key:\"A minor\" takes in that key. Escape clears the search." },
        // showSongsOrNoMatch() shows one of these two: the list, or the sentence that the search finds nothing.
        { songList, "songList", Control::child, inReady, bothPanes, "Songs", "Arrow keys choose a song." },
        { noMatchLabel, "noMatchLabel", Control::child, inReady, bothPanes },
        { takesTab, "takesTab", Control::child, inReady, bothPanes },
        { lyricsTab, "lyricsTab", Control::child, inReady, bothPanes },
        { studioButton, "studioButton", Control::child, inReady, bothPanes, "",
          "Opens this song's page in your browser" },
        { wavButton, "wavButton", Control::child, inReady, takesPane, "", "Get files as WAV" },
        { mp3Button, "mp3Button", Control::child, inReady, takesPane, "", "Get files as MP3" },
        { takeBox, "takeBox", Control::child, inReady, takesPane, "Take" },
        // layoutFiles() shows at most one of these two, once the take has two channels or more.
        { allChannelsButton, "allChannelsButton", Control::child, inReady, takesPane, "",
          "Gets every channel of this take that isn't fetched yet" },
        { dragAllLabel, "dragAllLabel", Control::child, inReady, takesPane, "",
          "Drag every channel at once: each lands on its own track" },
        { energyBox, "energyBox", Control::child, inReady, takesPane, "Energy of the new take" },
        { tempoBox, "tempoBox", Control::child, inReady, takesPane, "Tempo of the new take" },
        { voiceBox, "voiceBox", Control::child, inReady, takesPane, "Voice of the new take" },
        { notesEditor, "notesEditor", Control::child, inReady, takesPane, "Production notes for the new take" },
        { newTakeButton, "newTakeButton", Control::child, inReady, takesPane, "",
          "Asks KALO for a new take of this song in the style chosen" },
        { filesViewport, "filesViewport", Control::child, inReady, takesPane },
        { filesContent, "filesContent", Control::insideViewport, 0, 0 },
        // The kept takes show (under the panel's text, above its controls) only when there are some.
        { keptViewport, "keptTakesViewport", Control::child, inReady, takesPane, "Takes not in KALO yet" },
        { keptList, "keptTakesList", Control::insideViewport, 0, 0, "Takes not in KALO yet" },
        { recordButton, "recordButton", Control::child, inReady, takesPane, "",
          "Arms the recorder: press play in your DAW and sing; stopping the DAW sends it" },
        { startCaption, "startCaption", Control::child, inReady, takesPane },
        { startField, "startField", Control::child, inReady, takesPane, "Take starts in my DAW at (seconds)" },
        { saveButton, "saveButton", Control::child, inReady, lyricsPane },
        { scoreButton, "scoreButton", Control::child, inReady, lyricsPane },
        { rewriteButton, "rewriteButton", Control::child, inReady, lyricsPane },
        { lyricsEditor, "lyricsEditor", Control::child, inReady, lyricsPane, "Lyrics" },
        { scoreViewport, "scoreViewport", Control::child, inReady, lyricsPane },
        { scorePanel, "scorePanel", Control::insideViewport, 0, 0, "Lyrics score" },
        { sourceLink, "sourceLink", Control::alwaysShown, 0, 0, "Source code",
          "Opens the plug-in's source code in your browser" },
    };
}

bool KaloEditor::Control::showsIn (Phase p, Pane shownPane) const
{
    if (home == alwaysShown)
        return true;

    return (phases & (1 << p)) != 0 && (p != ready || (panes & (1 << shownPane)) != 0);
}

bool KaloEditor::isShownNow (const juce::Component& component) const
{
    for (auto& control : controls)
        if (&control.component == &component)
            return control.showsIn (phase, pane);

    return false;
}

void KaloEditor::addComponents()
{
    int focusOrder = 0;

    for (auto& control : controls)
    {
        control.component.setComponentID (control.id);
        control.component.setExplicitFocusOrder (++focusOrder);

        if (*control.title != 0)
            control.component.setTitle (control.title);

        if (*control.description != 0)
            control.component.setDescription (control.description);

        if (control.home == Control::child)
            addChildComponent (control.component);
        else if (control.home == Control::alwaysShown)
            addAndMakeVisible (control.component);
    }

    // The file rows take the focus themselves (and scroll into view); the viewports around them are no stop.
    filesViewport.setWantsKeyboardFocus (false);
    keptViewport.setWantsKeyboardFocus (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

void KaloEditor::timerCallback()
{
    const auto state = processor.recorder.getState();
    const auto text = recordButtonText (state);

    if (recordButton.getButtonText() != text)
        recordButton.setButtonText (text);

    recordButton.setEnabled (state != kalo::VocalRecorder::recording && state != kalo::VocalRecorder::sending);
    updateStandaloneTransport();
    handOverLyrics();
    refreshKeptTakes();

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

    if (const auto song = currentSong(); p == lyrics && song.isObject() && song["id"].toString() != lyricsSongId)
        loadLyrics();

    resized();
    repaint();

    if (p == lyrics && lyricsEditor.isShowing() && lyricsAccess != "view")
        lyricsEditor.grabKeyboardFocus();
}

void KaloEditor::setPhase (Phase newPhase)
{
    phase = newPhase;
    resized();
    repaint();
}
