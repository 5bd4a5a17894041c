#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/editor/EditorGeometry.h"
#include "plugin/editor/FileRow.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/KeptTakesList.h"
#include "plugin/editor/LyricsEditor.h"
#include "plugin/lyrics/LyricsFormat.h"
#include "plugin/audio/PluginProcessor.h"
#include "plugin/editor/ScorePanel.h"
#include "plugin/songs/SongSearch.h"
#include "plugin/editor/WaveformCache.h"

/** The plug-in window.

    It signs the plug-in in to KALO, lists the account's songs and their takes, turns a take's files into
    drag sources for the DAW, and holds the lyrics pane. What it shows depends on its phase (sign-in state)
    and, once ready, on the pane chosen with the two tabs.

    The member functions are grouped by area, each defined in a source file of its own:
    PluginEditor.cpp (construction, the table of controls with their names and Tab order, timer, panes),
    EditorLayout.cpp (resized, paint; the card and record panel figures are in EditorGeometry.h),
    EditorSignIn.cpp, EditorSongs.cpp, EditorSearch.cpp, EditorFiles.cpp, EditorPreview.cpp, EditorLyrics.cpp,
    EditorRecording.cpp and EditorNewTake.cpp.
*/
class KaloEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::ListBoxModel, public LyricsFormat
{
public:
    enum Phase : int
    {
        checking = 0,  // a token is stored; the account check is under way
        signedOut = 1, // no token: the connect card
        approving = 2, // a link code is shown; waiting for approval in the browser
        ready = 3,     // account and songs loaded
        offline = 4    // a token is stored but the service could not be asked
    };

    enum Pane : int
    {
        takes = 0,
        lyrics = 1
    };

    explicit KaloEditor (KaloProcessor&);
    ~KaloEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void showPane (Pane);

    //==============================================================================
    // Sign-in

    /** Shows the connect card, or, with a stored token, checks the account and then loads the songs. */
    void start();

    /** Starts the browser sign-in; createAccount opens the registration page first. */
    void connect (bool createAccount);

    //==============================================================================
    // Songs and takes

    void loadSongs();
    void selectSong (const juce::String& id);
    void selectTake (int index);

    /** The selected take record, or void when there is none. */
    juce::var currentTake() const;

    /** The selected song record, or void when there is none. */
    juce::var currentSong() const;

    /** The song record in a row of the list, or void when there is no such row. Rows follow the search. */
    juce::var songAt (int row) const;

    //==============================================================================
    // Files

    void rebuildFiles();
    void layoutFiles();

    //==============================================================================
    // Lyrics (EditorLyrics.cpp)

    /** The save shortcut anywhere in the window while the lyrics pane is shown. */
    bool keyPressed (const juce::KeyPress&) override;

    void loadLyrics();
    void applyLyrics (const juce::var& answer);
    void setLyricsInfo (const juce::String& text, bool isError);

    /** Keeps unsaved lyrics as the song's pending text and saves them in the background, silently. */
    void flushLyrics();

    /** Saves the lyrics; `then` runs once they are saved, or at once when there was nothing to save. */
    void saveLyrics (bool overwrite, std::function<void()> then);

    void updateLyricsButtons();
    void runScore();
    void runRewrite();

    /** With unsaved lyrics, saves them and runs the action again once saved, returning true; else false. */
    bool savedFirstThenRuns (void (KaloEditor::*action)());

    /** A song's lyrics can be changed: loaded, and not shared to read only. */
    bool lyricsEditable() const;

    /** Editable, and the text differs from the one last loaded or saved. */
    bool lyricsDirty() const;

    /** The status line of the lyrics pane as drawn, and its colour. */
    juce::String lyricsStatusText() const;
    juce::Colour lyricsStatusColour() const;

    const juce::String& getLyricsSongId() const noexcept { return lyricsSongId; }

    /** Which lyrics requests are running for the song in the pane. */
    struct LyricsActivity
    {
        bool loading, saving, scoring, rewriting;
    };

    LyricsActivity getLyricsActivity() const noexcept { return { lyricsLoading, lyricsSaving, scoring, rewriting }; }

    /** The choices of the rewrite menu: a header, then each option's label and its lines, every line
        carrying the option's number counted from 1. */
    static juce::PopupMenu rewriteMenu (const juce::String& sectionName, const juce::var& options);

    /** What the conflict dialog answers: one of its two buttons, or 0 when it was closed without a choice. */
    enum ConflictChoice : int
    {
        conflictDismissed = 0,
        keepMine = 1,
        loadFromKalo = 2
    };

    //==============================================================================
    // What the window shows, for assistive tools and tests.

    Phase getPhase() const noexcept { return phase; }
    Pane getPane() const noexcept { return pane; }
    const juce::String& getMessage() const noexcept { return message; }
    const juce::String& getLinkCode() const noexcept { return linkCode; }
    const juce::String& getAccountName() const noexcept { return accountName; }
    const juce::String& getTracksLine() const noexcept { return tracksLine; }

    /** The line above the files: what the last drag of all channels left to say, a tempo hint for the selected
        take, or how the files pane works. */
    struct TakeHint
    {
        juce::String text;
        bool warnsAboutTempo = false; // the take and the DAW disagree on the tempo
        bool isNotice = false;        // about the last drag, until the next one or another take

        bool isWarning() const noexcept { return warnsAboutTempo || isNotice; }
    };

    TakeHint takeHint() const;

    /** The DAW status in the header: tempo, transport and position. */
    juce::String dawStatusText() const;

    /** The text of the record panel under its heading. */
    juce::String recordPanelText() const;

    /** The second line of a song in the list: genre, take count and whether it is shared. */
    static juce::String songDetailText (const juce::var& song);

    /** A take as the take box lists it. */
    static juce::String takeLabel (const juce::var& take);

    //==============================================================================
    // Finding and hearing songs: the search above the list (EditorSearch.cpp), the backing track
    // (EditorPreview.cpp). Names and Tab order for keyboards and screen readers come from the table of controls.

    /** Shows only the songs that match the search field, keeping the selected song selected. */
    void applySearch();

    /** What a screen reader says for a song row: title, genre and take count. */
    juce::String getNameForRow (int row) override;

    /** The selected take's mix when it is on disk (in either format), else none. */
    juce::File fetchedMix() const;

    /** Plays the selected take's fetched mix along with the transport, which is at transportSeconds; false
        when the mix isn't fetched. The standalone app's Play calls this. */
    bool playBackingTrack (double transportSeconds);

private:
    KaloProcessor& processor;
    KaloLook look;

    Phase phase = checking;
    juce::String accountName, tracksLine, linkCode, message;

    juce::var songs;
    kalo::SearchableSongs searchableSongs; // `songs` as the search reads them, made when the songs arrive
    int selectedSong = -1;
    int selectedTake = 0;

    juce::TextButton connectButton { "Connect to KALO" };
    juce::TextButton createAccountButton { "New to KALO? Create an account" };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextEditor searchField;
    juce::ListBox songList { "Songs", this };
    juce::Label noMatchLabel;
    juce::ComboBox takeBox;
    juce::TextButton wavButton { "WAV" };
    juce::TextButton mp3Button { "MP3" };
    juce::TextButton studioButton { "Open in studio" };
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton disconnectButton { "Disconnect" };
    juce::TextButton folderButton { "Open KALO folder" };
    juce::TextButton allChannelsButton { "Get all channels" };
    juce::Label dragAllLabel { {}, "Drag all channels" };
    juce::TextButton newTakeButton { "REC new take" };
    juce::HyperlinkButton sourceLink { "", juce::URL() };
    juce::TextEditor notesEditor;
    juce::ComboBox energyBox, tempoBox, voiceBox;
    bool newTakeBusy = false;
    juce::Viewport filesViewport;
    juce::Component filesContent;
    juce::OwnedArray<FileRow> fileRows;
    juce::TextButton recordButton { "Record my vocal onto this take" };
    juce::Label startCaption { {}, "Take starts in my DAW at (seconds)" };
    juce::Label startField;
    juce::Viewport keptViewport;
    KeptTakesList keptList;
    int keptTakesVersionShown = -1;
    juce::String keptTakesSongShown;
    Pane pane = takes;
    juce::TextButton takesTab { "Takes" };
    juce::TextButton lyricsTab { "Lyrics" };
    juce::TextButton saveButton { "Save" };
    juce::TextButton scoreButton { "Score" };
    juce::TextButton rewriteButton { "Rewrite section" };
    LyricsEditor lyricsEditor;
    ScorePanel scorePanel;
    juce::Viewport scoreViewport;

    juce::String lyricsSongId, lyricsAccess, savedText, scoredText, lyricsInfo;
    juce::var lyricsSections, lyricsScore;
    juce::int64 lyricsUpdatedAt = 0;
    bool lyricsLoading = false, lyricsSaving = false, scoring = false, rewriting = false;
    bool lyricsInfoIsError = false;
    bool lyricsHandOverDue = false; // the text changed since it was last handed to the processor
    std::unique_ptr<juce::AlertWindow> conflictDialog;

    juce::Rectangle<int> headerArea, dawArea, recordArea, titleArea, hintArea, lyricsInfoArea;
    juce::Rectangle<int> loadingArea;
    kalo::CardLayout card;
    kalo::RecordPanelLayout recordPanel;

    // The standalone app's own transport, in the header where a DAW's status would be.
    juce::TextButton transportButton { "Play" };
    juce::Label transportPosition;

    // The new take whose first file is fetched once it is shown, and whether its moment has come.
    juce::String newTakeFirstFile;
    bool newTakeFileDue = false;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    bool draggingAll = false; // "Drag all channels" has started a drag in the current gesture
    juce::String filesNotice; // what the last drag of all channels left to say, until the next one

    juce::Array<int> shownSongs;                          // indices into `songs` of the rows the list shows
    bool movingListSelection = false;                     // the list's highlight is following the selected song
    juce::SharedResourcePointer<WaveformCache> waveforms; // kept while file rows come and go

    //==============================================================================
    /** One control of the window: its component ID, where it lives and in which phases and panes it shows. */
    struct Control
    {
        enum Home
        {
            child,          // a child of the editor, shown by the layout when its phase and pane come up
            insideViewport, // the content of a viewport: shown with the viewport
            alwaysShown     // a child of the editor, shown in every phase
        };

        juce::Component& component;
        const char* id;
        Home home;
        int phases;                   // bits (1 << Phase) of the phases in which it shows
        int panes;                    // bits (1 << Pane) of the panes in which it shows while the phase is ready
        const char* title = "";       // for screen readers, when the control's own text doesn't say what it is
        const char* description = ""; // for screen readers: what the control does, when that isn't obvious

        bool showsIn (Phase, Pane) const;
    };

    std::vector<Control> makeControls();
    bool isShownNow (const juce::Component&) const;

    void configureComponents();
    void addComponents();

    /** Every phase change goes through here: the window is laid out and drawn again for the new phase. */
    void setPhase (Phase);

    /** The connect card, with a sentence on it (an error or a notice) or with none. */
    void showSignedOut (const juce::String& sentence = {});
    void showDisconnected();
    void showLoadFailure (const KaloApi::Result&);

    /** Checks the account again from the start; the card's sentence and code are done with. */
    void startAgain();

    void onAccount (const KaloApi::Result&);
    void onSongs (const KaloApi::Result&);
    void cancelSignIn();
    void signOut();
    void refresh();

    void openSongPage();

    void setFormat (bool wav);
    void getAllChannels();
    juce::StringArray fetchedChannelPaths() const;
    void showDragAllMenu();
    void setFilesNotice (const juce::String&);
    void openKaloFolder();

    void layoutCard();
    void layoutReady();

    // Recording (EditorRecording.cpp)
    void configureRecordingActions();
    void recordClicked();
    void takeStartChanged();

    /** Lists the selected song's kept takes again when they, or the song, have changed. */
    void refreshKeptTakes();
    void layoutStandaloneTransport();
    void updateStandaloneTransport();

    // New takes (EditorNewTake.cpp)
    void configureNewTakeActions();
    void requestNewTake();
    void onNewTake (const KaloApi::Result&, const juce::String& songId);
    void fetchNewTakeFirstFile (bool songsArrived);

    // Search (EditorSearch.cpp)
    void configureSearch();
    void showSelectionInList();

    /** Shows the song list, or in its place the sentence that the search matches nothing. */
    void showSongsOrNoMatch();

    /** The song record at an index of `songs` (as `selectedSong` counts), or void. */
    juce::var songRecord (int index) const;

    void layoutTakesPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow);
    void layoutLyricsPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow);
    void paintHeader (juce::Graphics&);
    void paintCard (juce::Graphics&);
    void paintReady (juce::Graphics&);
    void paintRecordPanel (juce::Graphics&);

    void configureLyricsActions();
    void lyricsTextChanged();

    /** Hands the text on screen to the processor when it changed since the last time, as the song's pending
        text (or none, when it is the saved text). Called from the timer, so typing is handed over at most
        once a tick. */
    void handOverLyrics();
    void lyricsCallFailed (const KaloApi::Result&);
    void onLyricsLoaded (const KaloApi::Result&);
    void onLyricsSaved (const KaloApi::Result&, const juce::String& text, const std::function<void()>& then);
    void showConflictDialog (const juce::String& songId, const juce::var& stored);
    void settleConflict (int choice, const juce::var& stored);
    void onScored (const KaloApi::Result&, const juce::String& text);
    void onRewritten (const KaloApi::Result&, const juce::String& sectionId, const juce::String& name);
    void useRewrite (int choice, const juce::String& sectionId, const juce::var& options);

    /** The lyrics side of selecting another song: before (keep and save the old song's text, clear the
        pane) and after (load the new song's lyrics when the pane shows them). */
    void leaveLyricsSong (const juce::String& newSongId);
    void lyricsSongSelected();

    // Declared after the components it refers to.
    const std::vector<Control> controls = makeControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloEditor)
};
