#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "plugin/audio/PreviewPlayer.h"
#include "plugin/editor/PanelLinks.h"
#include "plugin/editor/WaveformCache.h"
#include "plugin/fit/FitChoice.h"
#include "plugin/fit/FitRenders.h"
#include "plugin/songs/SongRecord.h"

#include <functional>
#include <memory>

namespace kalo
{
    /** One audio file of a take in the files pane.

        Clicking the row (or Enter) fetches the file into the music folder, showing how much has arrived; once
        it is on disk the row draws the file's waveform, becomes a drag source that hands the file to the DAW,
        offers a play button (or Space) to hear it through the plug-in's output first, and a menu (right click,
        Shift+F10 or the menu key) to show it in its folder or copy its path where a drag can't reach.

        With a fit chosen, the row hands over, plays and shows the fitted copy instead: a click fetches the
        original (unless it is there) and then renders the copy beside it, showing how far it is; a copy already
        rendered is used. A copy fitted to an earlier tempo of the DAW stays the row's until a click fits it anew.
        The play button does not wait for the render: the original is heard fitted live meanwhile.

        With "Play along with my DAW" on, the play button chooses the row to sound in time with the DAW while it
        plays, instead of a preview from the file's start.
    */
    class FileRow final : public juce::Component, private juce::ChangeListener, private juce::Timer
    {
    public:
        FileRow (SongRecord song, SongTake take, TakeFileInfo file, FileRowLink, std::function<void()> onChange);
        ~FileRow() override;

        /** What the row is to the musician. */
        enum class State
        {
            notFetched, // nothing to hand over yet: a click gets the file, and with a fit chosen renders its copy
            fetching,   // the file is on its way; the row shows how much has arrived
            onDisk,     // the file is in the music folder: it drags into the DAW and plays
            fitting,    // the copy fitted to the DAW renders beside the original, or waits its turn
            fitted,     // the fitted copy is on disk: it is what drags and plays
            stale,      // only a copy fitted to an earlier tempo of the DAW is there: it drags until a click fits anew
            failed      // the fetch or the render went wrong: the row says why, and a click tries again
        };

        /** The row's state now; what is on disk is checked afresh every time. */
        State state() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void parentHierarchyChanged() override;

        /** Fetches the file unless it is on disk or already being fetched; with a fit chosen, renders the fitted
            copy after (unless it is there). */
        void get();

        /** The fit chosen in the pane, and where copies render. stopRender: a render of another fit under way
            stops (the musician chose another fit); otherwise it ends and the row shows it as stale. */
        void setFit (kalo::FitRenders&, const kalo::TakeFit&, bool stopRender);

        /** Tells a row not yet shown that its file is already on disk, fetched in an earlier session. */
        void setFetchedFile (const juce::File&);

        const kalo::SongRecord& getSong() const noexcept { return song; }
        const kalo::SongTake& getTake() const noexcept { return take; }
        const kalo::TakeFileInfo& getFileInfo() const noexcept { return file; }

        /** The file a drag hands over, a preview plays and the menu names: the original, or with a fit chosen
            the fitted copy (a stale one while the copy for the current fit isn't rendered). */
        juce::File handedFile() const;

        /** The original file where it is, or where it will be fetched to. */
        juce::File originalFile() const;

        /** Where the original was fetched to (or found on disk); none before. */
        juce::File fetchedFile() const { return local; }

        /** True while the file is on its way. */
        bool isGetting() const noexcept { return current == State::fetching; }

        /** True while the fitted copy renders (or waits its turn). */
        bool isFitting() const noexcept { return current == State::fitting; }

        /** True when the row holds a copy fitted to another tempo than the DAW's now, and none for this one. */
        bool isStale() const;

        /** Starts hearing the file, or stops it when it is the one playing. Only for a row on disk. */
        void togglePreview();

        /** "Play along with my DAW" was turned on or off: a preview of this row goes on the new way. */
        void playAlongChanged();

        /** For a row on disk: the menu with "Show in folder" and "Copy file path". */
        void showMenu (const juce::PopupMenu::Options&);

        /** True when the file the row hands over is on disk; checked afresh every time. */
        bool isOnDisk() const;

        /** True for the full mix, false for a channel. */
        bool isMix() const;

        /** True while this row's file is the preview that plays (or plays along with the DAW). */
        bool isPreviewing() const;

        /** The file a preview of the row plays, by name: what a drag hands over, or while the fitted copy is
            not rendered yet (its original is here), the copy, heard fitted live until it is. None when the
            row has nothing to play. */
        juce::File heardFile() const;

        /** The second line of the row: the error, or what a click or a drag does now, or how far a fetch is. */
        juce::String statusText() const;

        /** What went wrong last (a fetch, a render, a preview), or why a preview can't start; empty when nothing. */
        juce::String getError() const { return errorText; }

        /** What a screen reader says after the file's name: its kind, its state and what a click or drag does. */
        juce::String accessibleDescription() const;

        /** True once the fetch in flight (or the last one) heard how far it is. */
        bool hasProgress() const noexcept { return progressArrived; }

        /** The bytes the fetch in flight (or the last one) received so far. */
        juce::int64 getBytesReceived() const noexcept { return bytesReceived; }

        /** The share of the fetch received so far, 0 to 1; -1 before the answer or when it gives no length. */
        double downloadShare() const;

        /** How far the fitted copy's render is, 0 to 1; -1 when none renders. */
        double fitShare() const;

        /** The file's waveform once the row is on disk and the file could be read; null otherwise. */
        const juce::AudioThumbnail* getWaveform() const { return waveform.get(); }

        std::function<void()> onDragStarted; // a drag of the file begins
        std::function<void()> onNothingTook; // it was released where nothing took the file

    private:
        class PlayButton;
        class Accessibility;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;

        /** The one place the row's state changes, and what each change brings. A fetch or a render starting
            clears the last error and shows its progress; a fetch shows nothing else until its file arrives. Every
            other change shows what the row holds now, hears what the play button asked for while a fetch or a
            render went on, and tells the pane. dontSendNotification: for a render stopped, only its progress ends;
            the caller shows the rest (or the row is going). */
        void moveTo (State, juce::NotificationType = juce::sendNotification);

        /** Brings the cursor, the waveform and the play button in line with the file on disk. */
        void fileChanged();
        void previewChanged();
        void activate();
        void fetchEnded (const juce::File& result, const juce::String& error);
        bool startFit();
        void stopFit();
        void fitEnded (const kalo::TakeFitter::Result&);
        PreviewPlayer::Source previewSource() const;
        void updateTimer();
        bool wantsFit() const { return wantedFit.changesAnything(); }
        juce::String formatName() const;
        juce::Rectangle<float> waveformArea() const;

        const kalo::SongRecord song;
        const kalo::SongTake take;
        const kalo::TakeFileInfo file;
        FileRowLink link;
        std::function<void()> onChange;

        // What the row became last. Fetching, fitting and failed hold until the next change; what a fetch or a
        // render left on disk, state() reads afresh (a copy gone stale, a file deleted behind the row's back).
        State current = State::notFetched;
        juce::File local; // where the original was fetched to; none before
        bool dragging = false;
        juce::String errorText;

        // The fit chosen in the pane; the fit of the copy rendered last (and that copy); the render under way.
        kalo::TakeFit wantedFit;
        kalo::TakeFit renderedFit;
        juce::File fitted;
        kalo::TakeFit fittingFit;
        juce::File fittingTarget;
        bool playWhenFitted = false; // the play button asked for a copy not yet rendered

        // How far the fetch in flight (or the last one) came: bytes received and the announced length (-1: none).
        bool progressArrived = false;
        juce::int64 bytesReceived = 0;
        juce::int64 bytesTotal = -1;

        juce::SharedResourcePointer<WaveformCache> waveforms;
        std::unique_ptr<juce::AudioThumbnail> waveform;
        juce::File waveformFile;
        int waveformRequest = 0; // counts the waveforms asked for; each answer knows its number
        int fitRequest = 0;      // counts the renders asked for: a stopped one may end after the next began
        std::unique_ptr<PlayButton> playButton;
        kalo::FitRenders* fits = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileRow)
    };
} // namespace kalo
