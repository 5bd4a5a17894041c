#include "plugin/editor/PluginEditor.h"

#include "plugin/audio/StandaloneInput.h"
#include "plugin/editor/EditorGeometry.h"
#include "plugin/editor/Palette.h"
#include "plugin/editor/SafeCallback.h"
#include "plugin/text/TextMarks.h"
#include "service/ClientConstants.h"

namespace
{
    // Where the source link leads.
    const char* const sourceRepositoryPage = "https://kalo.example/source";

    kalo::ReadTransport transportOf (const KaloProcessor& p)
    {
        // The standalone app's tempo is the window's own: it counts as soon as it is typed, whether or not an
        // audio device runs blocks that would report it.
        return [&p]
        {
            const auto bpm = p.hasStandaloneTransport() ? p.standaloneTransport.getBpm() : p.bpm.load();
            return kalo::DawTransport { bpm, p.positionSeconds.load(), p.playing.load() };
        };
    }
} // namespace

/** The processor's recorder as the record panel sees it. */
class KaloEditor::Recorder final : public kalo::RecorderLink
{
public:
    explicit Recorder (KaloProcessor& p)
        : processor (p)
    {
    }

    State state() const override
    {
        switch (processor.recorder.getState())
        {
            case kalo::VocalRecorder::idle:
                return State::idle;
            case kalo::VocalRecorder::armed:
                return State::armed;
            case kalo::VocalRecorder::recording:
                return State::recording;
            case kalo::VocalRecorder::sending:
                return State::sending;
            case kalo::VocalRecorder::stopped:
            case kalo::VocalRecorder::failed:
            default:
                return State::other;
        }
    }

    double recordedSeconds() const override { return processor.recorder.getStatus().secondsRecorded; }
    juce::String statusText() const override { return processor.recorder.getStatus().sentence; }
    kalo::InputLevel readInputLevel() override { return processor.recorder.readInputLevel(); }
    bool isInputMuted() const override { return processor.hasStandaloneTransport() && kalo::isStandaloneInputMuted(); }

    void arm (const kalo::SongRecord& song, const kalo::SongTake& take) override
    {
        processor.recorder.arm (song, take);
    }

    void disarm() override { processor.recorder.disarm(); }
    double takeStart() const override { return processor.takeStart; }
    void setTakeStart (double seconds) override { processor.takeStart = seconds; }

    kalo::DelayInUse recordingDelay() const override { return processor.recordingDelay.inUse(); }
    bool delayComesFromDevice() const override { return processor.recordingDelay.comesFromDevice(); }
    bool setTypedDelay (double ms) override { return processor.recordingDelay.setTyped (ms); }

    void startMeasuringDelay() override
    {
        // The chirps take the track's output: never while a take is armed, recorded or finished.
        if (const auto s = processor.recorder.getState();
            s == kalo::VocalRecorder::idle || s == kalo::VocalRecorder::failed)
            processor.recordingDelay.startMeasuring();
    }

    void cancelMeasuringDelay() override { processor.recordingDelay.cancelMeasuring(); }
    bool isMeasuringDelay() const override { return processor.recordingDelay.isMeasuring(); }
    juce::String delaySentence() const override { return processor.recordingDelay.getSentence(); }
    void clearDelaySentence() override { processor.recordingDelay.clearSentence(); }

    juce::Array<kalo::KeptTake> keptTakesOf (const kalo::SongRecord& song) const override
    {
        return processor.recorder.keptTakesOf (song);
    }

    void sendKeptTake (const kalo::KeptTake& take) override { processor.recorder.sendKeptTake (take); }

    bool isSendingKeptTake (const juce::File& file) const override
    {
        return processor.recorder.isSendingKeptTake (file);
    }

    int keptTakesVersion() const override { return kalo::VocalRecorder::keptTakesVersion(); }
    void showInFolder (const juce::File& file) override { processor.api.platform.showInFolder (file); }

    bool keepsPasses() const override { return processor.recorder.keepsPassesToChoose(); }
    void setKeepsPasses (bool keep) override { processor.recorder.keepPassesToChoose (keep); }

    juce::Array<kalo::KeptTake> passesOf (const kalo::SongRecord& song) const override
    {
        return processor.recorder.passesOf (song);
    }

    bool deletePass (const kalo::KeptTake& pass) override
    {
        // Nothing goes on sounding from a file that is gone.
        if (processor.previewPlayer.isPlaying (pass.file))
            processor.previewPlayer.stop();

        return processor.recorder.deletePass (pass);
    }

    bool togglePass (const kalo::KeptTake& pass) override
    {
        auto& preview = processor.previewPlayer;

        if (preview.isPlaying (pass.file))
        {
            preview.stop();
            return true;
        }

        if (! processor.playAlong.get())
        {
            if (processor.playing.load())
                return false;

            preview.play (pass.file);
            return true;
        }

        // Heard where it was sung: its first sample belongs that far past the take's start.
        PreviewPlayer::Source source (pass.file);
        source.startsAt = pass.record.offsetMs.value_or (0) / 1000.0;
        preview.playAlong (source);
        return true;
    }

    bool isHeard (const juce::File& file) const override { return processor.previewPlayer.isPlaying (file); }

    void addChangeListener (juce::ChangeListener* l) override
    {
        processor.recorder.addChangeListener (l);
        processor.recordingDelay.addChangeListener (l);
        processor.previewPlayer.addChangeListener (l);
    }

    void removeChangeListener (juce::ChangeListener* l) override
    {
        processor.recorder.removeChangeListener (l);
        processor.recordingDelay.removeChangeListener (l);
        processor.previewPlayer.removeChangeListener (l);
    }

private:
    KaloProcessor& processor;
};

/** Tab goes through the controls in the order of the table, and through what a control holds (the file rows
    in their viewport, say) in the framework's order, wherever the panels put them. */
class KaloEditor::TableTraverser final : public juce::ComponentTraverser
{
public:
    explicit TableTraverser (const KaloEditor& editorToFollow)
        : editor (editorToFollow)
    {
    }

    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        const auto all = getAllComponents (parent);
        return all.empty() ? nullptr : all.front();
    }

    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }

    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override
    {
        auto all = juce::KeyboardFocusTraverser().getAllComponents (parent);
        std::stable_sort (all.begin(), all.end(),
                          [this] (juce::Component* a, juce::Component* b) { return rankOf (a) < rankOf (b); });
        return all;
    }

private:
    /** The place in the table of the control that is, or holds, the component. */
    int rankOf (const juce::Component* c) const
    {
        for (; c != nullptr && c != &editor; c = c->getParentComponent())
            for (size_t i = 0; i < editor.controls.size(); ++i)
                if (&editor.controls[i].component == c)
                    return (int) i;

        return std::numeric_limits<int>::max();
    }

    juce::Component* step (juce::Component* current, int direction)
    {
        const auto all = getAllComponents (const_cast<KaloEditor*> (&editor));
        const auto at = std::find (all.begin(), all.end(), current);

        // A component outside the table's reach (focus on something that takes none) moves as the framework moves it.
        if (at == all.end())
            return direction > 0 ? juce::KeyboardFocusTraverser().getNextComponent (current)
                                 : juce::KeyboardFocusTraverser().getPreviousComponent (current);

        const auto index = (int) std::distance (all.begin(), at) + direction;
        return juce::isPositiveAndBelow (index, (int) all.size()) ? all[(size_t) index] : nullptr;
    }

    const KaloEditor& editor;
};

KaloEditor::KaloEditor (KaloProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , recorder (std::make_unique<Recorder> (p))
    , header (transportOf (p), p.hasStandaloneTransport() ? &p.standaloneTransport : nullptr)
    , takePane (p.api, p.wav, { p.fitTempo, p.fitKey, p.playAlong }, transportOf (p),
                [&p] (const kalo::SongRecord& song, const kalo::SongTake& take, const kalo::TakeFileInfo& file,
                      std::function<void()> onChange)
                {
                    return std::make_unique<kalo::FileRow> (
                        song, take, file,
                        kalo::FileRowLink { p.api, p.previewPlayer, p.wav, transportOf (p), p.playAlong },
                        std::move (onChange));
                })
    , recordPanel (*recorder)
    , lyricsPane (p.api, p.unsavedLyrics)
    , reconnect ([this] { checkAccount(); }, kalo::timeouts::reconnectFirst, kalo::timeouts::reconnectLongest)
{
    setLookAndFeel (&look);
    setResizable (true, true);
    setResizeLimits (720, 560, 1600, 1200);
    setSize (920, 620);

    connectPanels();
    addComponents();
    start();
}

KaloEditor::~KaloEditor()
{
    // Without a window nobody asks KALO again: what the processor sends meanwhile tries the network itself.
    processor.api.onUnreachable = nullptr;
    processor.api.setOffline (false);

    lyricsPane.flushLyrics();
    setLookAndFeel (nullptr);
}

void KaloEditor::connectPanels()
{
    header.onOpenFolder = [this] { openKaloFolder(); };
    header.onDisconnect = [this] { signOut(); };
    header.onPlay = [this] { playBackingTrack (0.0); };
    header.onTempoChanged = [this] { takePane.dawTempoChanged(); };

    card.onConnect = [this] (bool createAccount) { connect (createAccount); };
    card.onCancel = [this] { cancelSignIn(); };

    songColumn.onSongChosen = [this] (const juce::String& id) { selectSong (id); };

    takePane.onTakeSelected = [this] (const kalo::SongTake& take) { takeSelected (take); };
    takePane.onNotice = [this] (const juce::String& sentence) { recordPanel.setNotice (sentence); };
    takePane.onNewTakeMade = [this] (const juce::String& songId, const juce::String& takeId)
    {
        processor.track = takeId;
        processor.song = songId;
        loadSongs();
    };

    processor.api.onUnreachable = kalo::whileAlive (*this, [] (KaloEditor& editor) { editor.kaloUnreachable(); });

    recordPanel.onHeightChanged = [this]
    {
        resized();
        repaint();
    };

    recordPanel.onSingingChanged = [this] { showSingingLyrics(); };
    lyricsPane.onTextChanged = [this]
    {
        if (recordPanel.isSinging())
            showSingingLyrics();
    };

    lyricsPane.onDisconnected = [this] { showDisconnected(); };
    lyricsPane.onDirtyChanged = [this] (bool dirty)
    { lyricsTab.setButtonText (dirty ? juce::String (juce::CharPointer_UTF8 ("Lyrics \xe2\x80\xa2")) : "Lyrics"); };

    refreshButton.onClick = [this] { refresh(); };
    studioButton.onClick = [this] { openSongPage(); };
    takesTab.onClick = [this] { showPane (takes); };
    lyricsTab.onClick = [this] { showPane (lyrics); };
    takesTab.setToggleState (true, juce::dontSendNotification);
    sourceLink.onClick = [this] { processor.api.platform.openBrowser (juce::URL (sourceRepositoryPage)); };
    sourceLink.setFont (juce::Font (11.0f, juce::Font::plain), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, kalo::dust);
}

std::vector<KaloEditor::Control> KaloEditor::makeControls()
{
    constexpr auto onCard = [] (Phase p) { return 1 << p; };
    constexpr int inReady = 1 << ready;
    constexpr int takesPane = 1 << takes;
    constexpr int lyricsPaneShown = 1 << lyrics;
    constexpr int bothPanes = takesPane | lyricsPaneShown;

    // Only the standalone app has a transport of its own; there it shows in every phase.
    constexpr int everyPhase = onCard (checking) | onCard (signedOut) | onCard (approving) | inReady | onCard (offline);
    const int standaloneOnly = processor.hasStandaloneTransport() ? everyPhase : 0;

    auto& h = header;
    auto& s = songColumn;
    auto& t = takePane;
    auto& r = recordPanel;
    auto& l = lyricsPane;

    // In reading order, which is the order Tab goes through the window: the header, the song column, then
    // the pane beside it. The panels place them for the current phase. Screen readers get the title of
    // controls whose text doesn't say what they are, and a description of the less obvious ones.
    return {
        { h.transportButton, "transportButton", Control::shown, standaloneOnly, bothPanes, "",
          "Plays from the top and stops, as a DAW would: the take's fetched mix plays along, and an armed take "
          "records" },
        { h.transportPosition, "transportPosition", Control::shown, standaloneOnly, bothPanes, "Position" },
        { h.tempoField, "tempoField", Control::shown, standaloneOnly, bothPanes, "Tempo (BPM)",
          "The project's tempo, which takes are fitted to. Type a tempo and press Enter." },
        { h.folderButton, "folderButton", Control::shown, inReady, bothPanes, "",
          "Shows Music/KALO, where fetched files are saved" },
        { refreshButton, "refreshButton", Control::shown, onCard (offline) | inReady, bothPanes },
        { h.disconnectButton, "disconnectButton", Control::shown, inReady, bothPanes },
        { card.connectButton, "connectButton", Control::shown, onCard (signedOut), bothPanes },
        { card.createAccountButton, "createAccountButton", Control::shown, onCard (signedOut), bothPanes },
        { card.cancelButton, "cancelButton", Control::shown, onCard (approving), bothPanes },
        { s.searchField, "searchField", Control::shown, inReady, bothPanes, "Search songs",
          "Words find titles and genres. bpm:92 or bpm:90-100 finds takes at that tempo, key:Am or "
          "key:\"A minor\" takes in that key. Escape clears the search." },
        // showSongsOrNoMatch() shows one of these two: the list, or the sentence that the search finds nothing.
        { s.songList, "songList", Control::shown, inReady, bothPanes, "Songs", "Arrow keys choose a song." },
        { s.noMatchLabel, "noMatchLabel", Control::shown, inReady, bothPanes },
        { takesTab, "takesTab", Control::shown, inReady, bothPanes },
        { lyricsTab, "lyricsTab", Control::shown, inReady, bothPanes },
        { studioButton, "studioButton", Control::shown, inReady, bothPanes, "",
          "Opens this song's page in your browser" },
        // The take pane shows the tempo fit only while the DAW's tempo differs from the take's.
        { t.fitTempoButton, "fitTempoButton", Control::shown, inReady, takesPane, "",
          "Fits the files you get to your DAW's tempo: each is rendered beside the original" },
        { t.keyBox, "keyBox", Control::shown, inReady, takesPane, "Key of the files you get" },
        { t.wavButton, "wavButton", Control::shown, inReady, takesPane, "", "Get files as WAV" },
        { t.mp3Button, "mp3Button", Control::shown, inReady, takesPane, "", "Get files as MP3" },
        { t.takeBox, "takeBox", Control::shown, inReady, takesPane, "Take" },
        // The take pane shows at most one of these two, once the take has two channels or more.
        { t.allChannelsButton, "allChannelsButton", Control::shown, inReady, takesPane, "",
          "Gets every channel of this take that isn't fetched yet" },
        { t.dragAllLabel, "dragAllLabel", Control::shown, inReady, takesPane, "",
          "Drag every channel at once: each lands on its own track" },
        { t.energyBox, "energyBox", Control::shown, inReady, takesPane, "Energy of the new take" },
        { t.tempoBox, "tempoBox", Control::shown, inReady, takesPane, "Tempo of the new take" },
        { t.voiceBox, "voiceBox", Control::shown, inReady, takesPane, "Voice of the new take" },
        { t.notesEditor, "notesEditor", Control::shown, inReady, takesPane, "Production notes for the new take" },
        { t.newTakeButton, "newTakeButton", Control::shown, inReady, takesPane, "",
          "Asks KALO for a new take of this song in the style chosen" },
        // Beside the hint line, just above the files it plays.
        { t.playAlongButton, "playAlongButton", Control::shown, inReady, takesPane, "",
          "While your DAW plays, the file you play sounds along with it, from where the take starts in your "
          "project" },
        { t.filesViewport, "filesViewport", Control::shown, inReady, takesPane },
        // In the files' place while a take is armed or recorded, when the song has lyrics.
        { t.singingLyrics, "singingLyrics", Control::shown, inReady, takesPane, "Lyrics to sing",
          "The song's lyrics while you record. Scroll with the mouse wheel, or the arrow and page keys." },
        { t.filesContent, "filesContent", Control::insideViewport, 0, 0 },
        // The meter shows while a take is armed or recorded; the kept takes (under the panel's text, above its
        // controls) only when there are some.
        { r.inputMeter, "inputMeter", Control::shown, inReady, takesPane, "Input level" },
        { r.keptViewport, "keptTakesViewport", Control::shown, inReady, takesPane, "Takes not in KALO yet" },
        { r.passesList, "passesList", Control::insideViewport, 0, 0, "Passes to choose from" },
        { r.keptList, "keptTakesList", Control::insideViewport, 0, 0, "Takes not in KALO yet" },
        { r.recordButton, "recordButton", Control::shown, inReady, takesPane, "",
          "Arms the recorder: press play in your DAW and sing; stopping the DAW sends it, or keeps it as a pass to "
          "choose from" },
        // Beside the delay, or at the end of a compact panel's line; hidden while the delay is measured.
        { r.whenStoppedBox, "whenStoppedBox", Control::shown, inReady, takesPane, "When the DAW stops",
          "Send it: each take goes to KALO when your DAW stops. Keep it to choose: every pass you sing is kept "
          "below, and you send the one you like." },
        { r.startCaption, "startCaption", Control::shown, inReady, takesPane },
        { r.startField, "startField", Control::shown, inReady, takesPane, "Take starts in my DAW at (seconds)" },
        // In a DAW the panel offers to type or measure the recording delay; the standalone app's device says it.
        { r.delayField, "delayField", Control::shown, inReady, takesPane, "Recording delay (ms)",
          "How late your audio interface hands KALO your voice; takes are placed that much earlier. Type it in "
          "milliseconds, or measure it." },
        { r.measureButton, "measureButton", Control::shown, inReady, takesPane, "",
          "Plays five quiet chirps through your interface and listens for them to measure the recording delay" },
        { r.cancelMeasureButton, "cancelMeasureButton", Control::shown, inReady, takesPane, "",
          "Stops measuring the recording delay" },
        { l.saveButton, "saveButton", Control::shown, inReady, lyricsPaneShown },
        { l.scoreButton, "scoreButton", Control::shown, inReady, lyricsPaneShown },
        { l.rewriteButton, "rewriteButton", Control::shown, inReady, lyricsPaneShown },
        { l.lyricsEditor, "lyricsEditor", Control::shown, inReady, lyricsPaneShown, "Lyrics" },
        { l.scoreViewport, "scoreViewport", Control::shown, inReady, lyricsPaneShown },
        { l.scorePanel, "scorePanel", Control::insideViewport, 0, 0, "Lyrics score" },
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
    }

    // The panels hold their own controls; the window holds the panels and the few controls that are its own.
    for (auto* panel :
         std::initializer_list<juce::Component*> { &header, &card, &songColumn, &takePane, &recordPanel, &lyricsPane })
        addChildComponent (panel);

    for (auto* own : std::initializer_list<juce::Component*> { &refreshButton, &takesTab, &lyricsTab, &studioButton })
        addChildComponent (own);

    addAndMakeVisible (sourceLink);
    header.setVisible (true);

    // The file rows take the focus themselves (and scroll into view); the viewports around them are no stop.
    takePane.filesViewport.setWantsKeyboardFocus (false);
    recordPanel.keptViewport.setWantsKeyboardFocus (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

std::unique_ptr<juce::ComponentTraverser> KaloEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<TableTraverser> (*this);
}

//==============================================================================
void KaloEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    sourceLink.setBounds (kalo::bodyMargin, height - 18, 300, 18);

    const juce::Rectangle<int> headerArea (0, 0, width, juce::jmin (kalo::headerHeight, height));
    header.setAccountLine (accountName + kalo::separator + tracksLine, phase == ready && accountName.isNotEmpty());
    header.setBounds (headerArea);

    const auto lyricsHadFocus = lyricsPane.lyricsEditor.hasKeyboardFocus (true);

    // Every control is hidden first and the phase's controls shown again after placing them: hiding ends a
    // clicked button's flash and hands keyboard focus back to the window. The host's corner resizer is the
    // framework's child, not in the table, and stays as it is.
    for (auto& control : controls)
        if (control.home == Control::shown)
            control.component.setVisible (false);

    const auto onCard = phase == signedOut || phase == approving || phase == offline;
    card.setVisible (onCard);
    songColumn.setVisible (phase == ready);
    takePane.setVisible (phase == ready && pane == takes);
    recordPanel.setVisible (phase == ready && pane == takes);
    lyricsPane.setVisible (phase == ready && pane == lyrics);

    if (phase == checking)
        loadingArea = kalo::loadingArea (width, height);
    else if (phase == ready)
        layoutReady();

    if (onCard)
    {
        card.show (phase == approving ? kalo::SignInCard::Mode::approving
                   : phase == offline ? kalo::SignInCard::Mode::offline
                                      : kalo::SignInCard::Mode::signedOut,
                   message, linkCode);
        card.layOut (width, height);

        if (phase == offline)
            refreshButton.setBounds (card.retryButtonArea());
    }

    for (auto& control : controls)
        if (control.home == Control::shown && control.showsIn (phase, pane))
            control.component.setVisible (true);

    if (phase != ready)
        return;

    songColumn.showSongsOrNoMatch();

    if (pane == takes)
    {
        takePane.resized();
        recordPanel.resized();
    }
    else
    {
        lyricsPane.fitScorePanel();

        if (lyricsHadFocus)
            lyricsPane.lyricsEditor.grabKeyboardFocus();
    }
}

void KaloEditor::layoutReady()
{
    refreshButton.setBounds (kalo::HeaderPanel::ButtonRow (header.getBounds()).refresh);

    juce::Rectangle<int> body (kalo::bodyMargin, kalo::bodyTop, kalo::bodyWidth (getWidth()),
                               juce::jmax (0, getHeight() - 116));
    songColumn.setBounds (body.removeFromLeft (kalo::songColumnWidth));
    body.removeFromLeft (24);
    auto column = body;

    auto tabRow = column.removeFromTop (30);
    takesTab.setBounds (tabRow.removeFromLeft (84));
    tabRow.removeFromLeft (6);
    lyricsTab.setBounds (tabRow.removeFromLeft (84));
    studioButton.setBounds (tabRow.removeFromRight (130));
    column.removeFromTop (10);

    if (pane == lyrics)
    {
        lyricsPane.setBounds (column);
        return;
    }

    // The record panel takes the bottom of the column, the take pane the rest.
    const auto room = juce::jmax (0, column.getHeight() - kalo::TakePane::headHeight);
    recordPanel.setBounds (column.removeFromBottom (recordPanel.heightIn (room)));
    column.removeFromBottom (kalo::RecordPanel::gapAboveHeight);
    takePane.setBounds (column);
}

void KaloEditor::paint (juce::Graphics& g)
{
    g.fillAll (kalo::ink);

    if (getWidth() > 0)
    {
        g.setColour (kalo::line);
        g.fillRect (0, header.getBottom(), getWidth(), 1);
    }

    if (phase == checking)
    {
        g.setColour (kalo::dust);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText ("Loading" + kalo::ellipsis, loadingArea, juce::Justification::centred);
    }
}

//==============================================================================
bool KaloEditor::keyPressed (const juce::KeyPress& key)
{
    // The lyrics editor handles the shortcut itself while it has focus; this catches it anywhere else
    // in the window while the lyrics are shown.
    if (! LyricsEditor::isSaveShortcut (key) || phase != ready || pane != lyrics)
        return false;

    lyricsPane.saveLyrics (false, {});
    return true;
}

void KaloEditor::showPane (Pane p)
{
    pane = p;
    takesTab.setToggleState (p == takes, juce::dontSendNotification);
    lyricsTab.setToggleState (p == lyrics, juce::dontSendNotification);

    if (p == lyrics)
        lyricsPane.paneShown();

    resized();
    repaint();

    if (p == lyrics && lyricsPane.lyricsEditor.isShowing() && lyricsPane.takesTyping())
        lyricsPane.lyricsEditor.grabKeyboardFocus();
}

void KaloEditor::setPhase (Phase newPhase)
{
    phase = newPhase;
    recordPanel.showTake (phase == ready ? currentSong() : kalo::SongRecord(), currentTake());
    resized();
    repaint();
}

juce::String KaloEditor::getMessage() const { return phase == ready ? recordPanel.getNotice() : message; }

//==============================================================================
void KaloEditor::selectSong (const juce::String& id)
{
    songColumn.showSelected (id);
    processor.song = id;

    takePane.showSong (currentSong(), processor.track);
    lyricsPane.selectSong (currentSong(), pane == lyrics);
    showSingingLyrics();
}

void KaloEditor::showSingingLyrics()
{
    if (! recordPanel.isSinging())
    {
        takePane.showSingingLyrics ({});
        return;
    }

    // Lyrics not loaded yet (the lyrics pane never shown) are loaded now; they show once they arrive.
    if (lyricsPane.shownText().isEmpty())
        lyricsPane.paneShown();

    takePane.showSingingLyrics (lyricsPane.shownText());
}

void KaloEditor::takeSelected (const kalo::SongTake& take)
{
    if (take.isValid())
        processor.track = take.id();

    // The standalone app's tempo starts at the take's, which fits nothing until the musician types another.
    processor.standaloneTransport.setDefaultBpm (take.bpm());
    header.transportChanged();

    recordPanel.showTake (phase == ready ? currentSong() : kalo::SongRecord(), take);
}

bool KaloEditor::playBackingTrack (double transportSeconds)
{
    // A file chosen to play along follows the transport already, in place of the mix.
    if (processor.previewPlayer.isPlayingAlong())
        return true;

    const auto mix = takePane.fetchedMix();

    if (mix == juce::File())
        return false;

    // The take starts takeStart seconds into the timeline, so that is where the mix's first sample plays.
    processor.previewPlayer.startBacking (mix, transportSeconds - processor.takeStart);
    return true;
}

void KaloEditor::openSongPage()
{
    const auto song = currentSong();

    if (! song.isValid())
        return;

    // The id is escaped so that ids with spaces or slashes still make one valid path segment.
    processor.api.platform.openBrowser (
        juce::URL (processor.api.base + "/song/" + juce::URL::addEscapeChars (song.id(), false)));
}

void KaloEditor::openKaloFolder()
{
    const auto folder = KaloApi::musicFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    if (folder.isDirectory())
        processor.api.platform.openFolder (folder);
}
