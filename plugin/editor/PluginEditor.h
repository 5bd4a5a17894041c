#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/audio/PluginProcessor.h"
#include "plugin/editor/BackOffRetry.h"
#include "plugin/editor/HeaderPanel.h"
#include "plugin/editor/HoverTooltips.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/LyricsPane.h"
#include "plugin/editor/RecordPanel.h"
#include "plugin/editor/SignInCard.h"
#include "plugin/editor/SongColumn.h"
#include "plugin/editor/TakePane.h"

/** The plug-in window.

    It holds the phase (sign-in state) and, once ready, the pane chosen with the two tabs, and places its
    panels for them: the header, the sign-in card, the song column, and beside it the take pane with the record
    panel under it or the lyrics pane. The panels own their controls; the window keeps the one table of them
    that gives their IDs, their reading and Tab order and their names for screen readers, and shows each in
    its phases and panes. Sign-in and the song list's arrival are in EditorSignIn.cpp.
*/
class KaloEditor final : public juce::AudioProcessorEditor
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

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The save shortcut anywhere in the window while the lyrics pane is shown. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Tab follows the table of controls, wherever in the panels a control lives. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void showPane (Pane);

    /** Shows the connect card, or, with a stored token, checks the account and then loads the songs. */
    void start();

    /** Starts the browser sign-in; createAccount opens the registration page first. */
    void connect (bool createAccount);

    void loadSongs();
    void selectSong (const juce::String& id);

    /** The selected song and take, or empty views when there is none. */
    kalo::SongRecord currentSong() const { return songColumn.currentSong(); }
    kalo::SongTake currentTake() const { return takePane.currentTake(); }

    /** Plays the selected take's fetched mix along with the transport, which is at transportSeconds; false
        when the mix isn't fetched. The standalone app's Play calls this. */
    bool playBackingTrack (double transportSeconds);

    /** While a take is armed or recorded, the song's lyrics in the take pane (loaded first if need be). */
    void showSingingLyrics();

    //==============================================================================
    // What the window shows, for assistive tools and tests.

    Phase getPhase() const noexcept { return phase; }

    /** KALO can't be reached: the window shows the card saying so, or (ready) the songs it kept, marked. It
        asks again by itself, after pauses that grow, and comes back to normal once the songs load. */
    bool isOffline() const { return phase == offline || songColumn.isShowingOffline(); }
    Pane getPane() const noexcept { return pane; }

    /** The sentence shown: on the card, or in the record panel while ready. */
    juce::String getMessage() const;
    const juce::String& getLinkCode() const noexcept { return linkCode; }
    const juce::String& getAccountName() const noexcept { return accountName; }
    const juce::String& getTracksLine() const noexcept { return tracksLine; }

    kalo::HeaderPanel& getHeader() noexcept { return header; }
    kalo::SongColumn& getSongColumn() noexcept { return songColumn; }
    kalo::TakePane& getTakePane() noexcept { return takePane; }
    kalo::RecordPanel& getRecordPanel() noexcept { return recordPanel; }
    kalo::LyricsPane& getLyricsPane() noexcept { return lyricsPane; }
    const kalo::HoverTooltips& getTooltips() const noexcept { return tooltips; }

private:
    class Recorder;
    class TableTraverser;

    KaloProcessor& processor;
    KaloLook look;

    Phase phase = checking;
    Pane pane = takes;
    juce::String accountName, tracksLine, linkCode, message;

    std::unique_ptr<Recorder> recorder;
    kalo::HeaderPanel header;
    kalo::SignInCard card;
    kalo::SongColumn songColumn;
    kalo::TakePane takePane;
    kalo::RecordPanel recordPanel;
    kalo::LyricsPane lyricsPane;

    // The window's own controls: the refresh button serves the header once ready and the card when offline.
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton takesTab { "Takes" };
    juce::TextButton lyricsTab { "Lyrics" };
    juce::TextButton studioButton { "Open in studio" };
    juce::HyperlinkButton sourceLink { "", juce::URL() };

    juce::Rectangle<int> loadingArea;
    juce::Time songsLoadedAt; // when the songs shown were loaded from KALO

    // Declared after everything its attempt reaches, so that it stops first.
    kalo::BackOffRetry reconnect;
    kalo::HoverTooltips tooltips { *this, 700 };

    //==============================================================================
    /** One control of the window: its component ID, where it lives and in which phases and panes it shows. */
    struct Control
    {
        enum Home
        {
            shown,          // shown by the layout when its phase and pane come up
            insideViewport, // the content of a viewport: shown with the viewport
            alwaysShown     // shown in every phase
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
    void addComponents();
    void connectPanels();

    /** Every phase change goes through here: the window is laid out and drawn again for the new phase. */
    void setPhase (Phase);

    /** The connect card, with a sentence on it (an error or a notice) or with none. */
    void showSignedOut (const juce::String& sentence = {});
    void showDisconnected();
    void showLoadFailure (const KaloApi::Result&);

    /** Checks the account again from the start; the card's sentence and code are done with. */
    void startAgain();

    void checkAccount();
    void onAccount (const KaloApi::Result&);
    void onSongs (const KaloApi::Result&);

    /** Shows a song list and selects the saved song in it, else the first one shown. */
    void showSongs (const juce::var& songs);

    /** KALO can't be reached: the songs on screen (or, when none are, the list kept on disk) stay up,
        marked as offline, else the card says so with the sentence; either way KALO is asked again later. */
    void goOffline (const juce::String& sentence);
    void showKeptSongs (const std::optional<kalo::KeptSongList>&);

    /** KALO answers again, or there is no sign-in to keep trying for: no more asking, nothing held back. */
    void goOnline();

    /** Something the client sent found nobody answering: the window goes offline when it was not already. */
    void kaloUnreachable();
    void cancelSignIn();
    void signOut();
    void refresh();
    void openSongPage();
    void openKaloFolder();
    void takeSelected (const kalo::SongTake& take);
    void layoutReady();

    // Declared after the components it refers to.
    const std::vector<Control> controls = makeControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloEditor)
};
