#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/FileRow.h"
#include "plugin/editor/PanelLinks.h"
#include "plugin/editor/SingingLyrics.h"
#include "plugin/fit/FitChoice.h"
#include "plugin/fit/FitRenders.h"
#include "plugin/state/SharedValue.h"
#include "service/KaloApi.h"

#include <functional>
#include <memory>

namespace kalo
{
    /** The takes pane beside the song list: the song's title with the fit (to the DAW's tempo, to a key) and
        the file format, the take picker and "Get all channels", the style of a new take with its notes and "REC new
       take", the hint line, and the grid of the take's files that a click fetches and a drag hands to the DAW. */
    class TakePane final : public juce::Component
    {
    public:
        /** The fit chosen, saved with the plug-in: the DAW's tempo on or off, and a key's name (empty: as
            recorded); and whether the file played sounds along with the DAW. */
        struct FitSetting
        {
            SharedValue<bool>& tempo;
            SharedValue<juce::String>& key;
            SharedValue<bool>& playAlong;
        };

        /** Makes the row of one file; the pane places it and listens to it. */
        using MakeFileRow = std::function<std::unique_ptr<FileRow> (
            const SongRecord& song, const SongTake& take, const TakeFileInfo& file, std::function<void()> onChange)>;

        TakePane (KaloApi&, SharedValue<bool>& wav, FitSetting, ReadTransport, MakeFileRow);
        ~TakePane() override;

        /** Shows a song (an empty view: none) with the take whose id is given, else its first take. */
        void showSong (const SongRecord& song, const juce::String& takeId);

        void selectTake (int index);

        /** The selected take, or an empty view when there is none. */
        SongTake currentTake() const;

        /** The line above the files: what the last drag of all channels left to say, a tempo hint for the
            selected take, or how the files pane works. */
        struct TakeHint
        {
            juce::String text;
            bool warnsAboutTempo = false; // the take and the DAW disagree on the tempo
            bool isNotice = false;        // about the last drag, until the next one or another take

            bool isWarning() const noexcept { return warnsAboutTempo || isNotice; }
        };

        TakeHint takeHint() const;

        /** The fit of the selected take as chosen, to the DAW's tempo now. */
        TakeFit currentFit() const;

        /** The selected take's mix when it is on disk (in either format), else none. */
        juce::File fetchedMix() const;

        /** The DAW's tempo may have changed: the fit controls and the rows follow it (stale fits say so). */
        void dawTempoChanged();

        /** While a take is armed or recorded, the song's lyrics in the place of the files and of asking for a
            new take (neither is needed then); empty: those again. */
        void showSingingLyrics (const juce::String& lyrics);

        /** A new take's first file is fetched once it shows: when songs arrive or its moment has come. */
        void fetchNewTakeFirstFile (bool songsArrived);

        /** The height of the rows above the files, from the title row to the hint. */
        static constexpr int titleRowHeight = 34, takeRowHeight = 32, styleRowHeight = 28, notesRowHeight = 32,
                             hintHeight = 24;
        static constexpr int headHeight =
            titleRowHeight + 10 + takeRowHeight + 8 + styleRowHeight + 6 + notesRowHeight + hintHeight;

        /** Another take was selected (an empty view: none). */
        std::function<void (const SongTake& take)> onTakeSelected;

        /** A sentence for the window to show while ready (in the record panel). */
        std::function<void (const juce::String&)> onNotice;

        /** KALO made a new take of this song: the window loads the songs again and shows it. */
        std::function<void (const juce::String& songId, const juce::String& takeId)> onNewTakeMade;

        juce::TextButton wavButton { "WAV" };
        juce::TextButton mp3Button { "MP3" };
        juce::TextButton fitTempoButton;
        juce::ComboBox keyBox;
        juce::ComboBox takeBox;
        juce::TextButton allChannelsButton { "Get all channels" };
        juce::ToggleButton playAlongButton { "Play along with my DAW" };
        juce::Label dragAllLabel { {}, "Drag all channels" };
        juce::ComboBox energyBox, tempoBox, voiceBox;
        juce::TextEditor notesEditor;
        juce::TextButton newTakeButton { "REC new take" };
        juce::Viewport filesViewport;
        juce::Component filesContent;
        SingingLyrics singingLyrics;

        /** A take as the take box lists it. */
        static juce::String takeLabel (const SongTake& take);

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        /** The fit controls for the take and the DAW's tempo now; the rows get the fit. stopRenders: the
            musician chose another fit, so renders of the last one stop. */
        void updateFit (bool stopRenders);
        void fillKeyBox();
        void setPlayAlong (bool);

        /** True when playing along would not be in time: the DAW's tempo is not the take's, and no fit to it
            is chosen. */
        bool playAlongNeedsFit() const;
        FitChoice currentChoice() const;

        // "Drag all channels" is a label: the pane listens to its mouse.
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        void rebuildFiles();
        void layoutFiles();
        void setFormat (bool wav);
        void getAllChannels();
        juce::StringArray fetchedChannelPaths() const;
        void showDragAllMenu();
        void setFilesNotice (const juce::String&);

        void requestNewTake();
        void onNewTake (const KaloApi::Result&, const juce::String& songId);

        KaloApi& api;
        SharedValue<bool>& wav;
        FitSetting fitSetting;
        ReadTransport readTransport;
        MakeFileRow makeFileRow;

        SongRecord song;
        int selectedTake = 0;

        // Before the rows, which stop their renders as they go.
        FitRenders fitRenders;
        double shownDawTempo = 0.0; // the DAW's tempo the fit controls and rows were last given

        juce::OwnedArray<FileRow> fileRows;
        juce::Rectangle<int> titleArea, hintArea;

        bool draggingAll = false; // "Drag all channels" has started a drag in the current gesture
        juce::String filesNotice; // what the last drag of all channels left to say, until the next one

        bool newTakeBusy = false;

        // The new take whose first file is fetched once it is shown, and whether its moment has come.
        juce::String newTakeFirstFile;
        bool newTakeFileDue = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakePane)
    };
} // namespace kalo
