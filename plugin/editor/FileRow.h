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

        /** The file a drag hands over, a preview plays and the menu names: the original, or with a fit chosen
            the fitted copy (a stale one while the copy for the current fit isn't rendered). */
        juce::File handedFile() const;

        /** The original file where it is, or where it will be fetched to. */
        juce::File originalFile() const;

        /** True while the fitted copy renders (or waits its turn). */
        bool isFitting() const { return fitting; }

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

        /** What a screen reader says after the file's name: its kind, its state and what a click or drag does. */
        juce::String accessibleDescription() const;

        /** The share of the fetch received so far, 0 to 1; -1 before the answer or when it gives no length. */
        double downloadShare() const;

        /** How far the fitted copy's render is, 0 to 1; -1 when none renders. */
        double fitShare() const;

        /** The file's waveform once the row is on disk and the file could be read; null otherwise. */
        const juce::AudioThumbnail* getWaveform() const { return waveform.get(); }

        kalo::SongRecord song;
        kalo::SongTake take;
        kalo::TakeFileInfo file;
        FileRowLink link;
        std::function<void()> onChange;
        std::function<void()> onDragStarted; // a drag of the file begins
        std::function<void()> onNothingTook; // it was released where nothing took the file
        juce::File local;
        bool getting = false;
        bool dragging = false;
        juce::String errorText;

        // The fit chosen in the pane; the fit of the copy rendered last (and that copy); the render under way.
        kalo::TakeFit wantedFit;
        kalo::TakeFit renderedFit;
        juce::File fitted;
        bool fitting = false;
        kalo::TakeFit fittingFit;
        juce::File fittingTarget;
        bool playWhenFitted = false; // the play button asked for a copy not yet rendered

        // How far the fetch in flight (or the last one) came: bytes received and the announced length (-1: none).
        bool progressArrived = false;
        juce::int64 bytesReceived = 0;
        juce::int64 bytesTotal = -1;

    private:
        class PlayButton;
        class Accessibility;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;

        /** Brings the waveform and the play button in line with the file on disk. */
        void fileChanged();
        void previewChanged();
        void activate();
        void startFit();
        void stopFit();
        void fitEnded (const kalo::TakeFitter::Result&);
        PreviewPlayer::Source previewSource() const;
        void updateTimer();
        bool wantsFit() const { return wantedFit.changesAnything(); }
        juce::String formatName() const;
        juce::Rectangle<float> waveformArea() const;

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
