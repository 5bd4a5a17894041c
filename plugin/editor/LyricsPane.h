#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/LyricsEditor.h"
#include "plugin/editor/ScorePanel.h"
#include "plugin/lyrics/PendingLyrics.h"
#include "plugin/songs/SongRecord.h"
#include "service/KaloApi.h"

#include <functional>
#include <memory>

namespace kalo
{
    namespace test
    {
        struct TimerProbe;
    }

    /** The lyrics pane beside the song list: the selected song's lyrics as sectioned text, saved to KALO with
        a version check (and a dialog when they changed there), scored, and rewritten a section at a time from
        a menu of new takes. Unsaved text is handed to the processor's pending texts as it is typed, so that it
        outlives the window. */
    class LyricsPane final : public juce::Component, private juce::Timer
    {
    public:
        /** pending holds the texts not yet saved; it outlives this pane. */
        LyricsPane (KaloApi&, PendingLyrics& pending);
        ~LyricsPane() override;

        /** The song the pane is for, shown or not: the old song's text is kept and saved, and the new song's
            lyrics load when the pane is the one chosen. */
        void selectSong (const SongRecord& song, bool paneChosen);

        /** The pane comes into view: loads the selected song's lyrics unless they are loaded. */
        void paneShown();

        void loadLyrics();

        /** Keeps unsaved lyrics as the song's pending text and saves them in the background, silently. */
        void flushLyrics();

        /** Saves the lyrics; `then` runs once they are saved, or at once when there was nothing to save. */
        void saveLyrics (bool overwrite, std::function<void()> then);

        void runScore();
        void runRewrite();

        /** A song's lyrics can be changed: loaded, and not shared to read only. */
        bool lyricsEditable() const;

        /** Editable, and the text differs from the one last loaded or saved. */
        bool lyricsDirty() const;

        /** The status line of the pane as drawn, and its colour. */
        juce::String lyricsStatusText() const;
        juce::Colour lyricsStatusColour() const;

        /** The id of the song whose lyrics the pane holds or loads; empty for none. */
        const juce::String& getSongId() const noexcept { return lyricsSongId; }

        /** Which lyrics requests are running for the song in the pane. */
        struct LyricsActivity
        {
            bool loading, saving, scoring, rewriting;
        };

        LyricsActivity getLyricsActivity() const noexcept
        {
            return { lyricsLoading, lyricsSaving, scoring, rewriting };
        }

        /** True when the lyrics can be typed into: loaded and not read only. */
        bool takesTyping() const { return ! lyricsReadOnly; }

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

        /** A lyrics request found the client signed out: the window goes back to the connect card. */
        std::function<void()> onDisconnected;

        /** Whether the text has unsaved changes changed: the Lyrics tab says so. */
        std::function<void (bool dirty)> onDirtyChanged;

        /** The lyrics on screen changed: loaded, restored or typed. */
        std::function<void()> onTextChanged;

        /** The lyrics of the song as they are on screen, saved or not; empty until they are loaded. */
        juce::String shownText() const;

        juce::TextButton saveButton { "Save" };
        juce::TextButton scoreButton { "Score" };
        juce::TextButton rewriteButton { "Rewrite section" };
        LyricsEditor lyricsEditor;
        juce::Viewport scoreViewport;
        ScorePanel scorePanel;

        void paint (juce::Graphics&) override;
        void resized() override;

        /** Lays the score panel out for its viewport; the lyrics editor keeps the focus it had. */
        void fitScorePanel();

    private:
        // Tests see which timers run while nothing moves.
        friend struct test::TimerProbe;

        // Typing is handed over at most this often; the timer runs only while there is typing to hand over.
        static constexpr int handOverTickMs = 100;

        void timerCallback() override;

        void applyLyrics (const juce::var& answer);
        void setLyricsInfo (const juce::String& text, bool isError);
        void updateLyricsButtons();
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

        /** With unsaved lyrics, saves them and runs the action again once saved, returning true; else false. */
        bool savedFirstThenRuns (void (LyricsPane::*action)());

        /** Keeps and saves the old song's text and clears the pane before another song comes. */
        void leaveLyricsSong (const juce::String& newSongId);

        KaloApi& api;
        PendingLyrics& unsavedLyrics;

        SongRecord song;
        juce::String lyricsSongId, savedText, scoredText, lyricsInfo;
        bool lyricsReadOnly = false; // the last lyrics loaded are shared to read only
        juce::var lyricsSections, lyricsScore;
        juce::int64 lyricsUpdatedAt = 0;
        bool lyricsLoading = false, lyricsSaving = false, scoring = false, rewriting = false;
        bool lyricsInfoIsError = false;
        bool lyricsHandOverDue = false; // the text changed since it was last handed to the processor
        bool dirtyShown = false;
        std::unique_ptr<juce::AlertWindow> conflictDialog;
        juce::Rectangle<int> titleArea, lyricsInfoArea;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsPane)
    };
} // namespace kalo
