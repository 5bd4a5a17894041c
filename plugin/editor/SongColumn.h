#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/songs/SongRecord.h"
#include "plugin/songs/SongSearch.h"

#include <functional>

namespace kalo
{
    /** The column left of the panes: the search field, and the account's songs that match it (or the sentence
        that none does). It holds the song list and which song is selected; choosing a row asks the window to
        select that song. While KALO can't be reached, a line on top says that the list is the one kept from
        an earlier time. */
    class SongColumn final : public juce::Component
    {
    public:
        SongColumn();
        ~SongColumn() override;

        /** Takes a new song list; the search is applied to it at once. */
        void setSongs (const juce::var& newSongs);

        /** The index in the song list of the song to select after new songs arrived: the saved one when it is
            there, even when the search hides it, else the first song the list shows; -1 without songs. */
        int indexToSelect (const juce::String& savedSongId) const;

        int getNumSongs() const { return songs.size(); }

        /** Marks the song with this id as the selected one (none when there is no such song) and highlights its
            row without selecting it again. */
        void showSelected (const juce::String& songId);

        /** The song at an index of the song list, or an empty view. */
        SongRecord songRecord (int index) const;

        /** The selected song, or an empty view when there is none. */
        SongRecord currentSong() const { return songRecord (selected); }

        /** The rows the list shows now, following the search. */
        int getNumRows() const { return shownSongs.size(); }

        /** The song in a row of the list, or an empty view when there is no such row. */
        SongRecord songAt (int row) const;

        /** Shows only the songs that match the search field, keeping the selected song selected. */
        void applySearch();

        /** Shows the song list, or in its place the sentence that the search matches nothing. */
        void showSongsOrNoMatch();

        /** Says on top of the column that the songs are those loaded at that time, KALO being out of reach;
            an invalid time (0) takes the line away. */
        void showOffline (juce::Time listLoadedAt);

        bool isShowingOffline() const noexcept { return offlineSince != juce::Time(); }

        /** The offline line for a list loaded at that time, seen at `now`: the local time of day, with the
            day (and year) when it was not today. */
        static juce::String offlineText (juce::Time listLoadedAt, juce::Time now);

        /** The second line of a song in the list: genre, take count and whether it is shared. */
        static juce::String songDetailText (const SongRecord& song);

        /** What a screen reader says for a song row: title, genre and take count. */
        static juce::String accessibleName (const SongRecord& song);

        /** A row was chosen in the list: the window selects that song. */
        std::function<void (const juce::String& songId)> onSongChosen;

        juce::TextEditor searchField;
        juce::ListBox songList { "Songs" };
        juce::Label noMatchLabel;
        juce::Label offlineLabel;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        class Rows;

        void showSelectionInList();

        juce::var songs;
        SearchableSongs searchableSongs;  // `songs` as the search reads them, made when the songs arrive
        int selected = -1;                // index into `songs`
        juce::Array<int> shownSongs;      // indices into `songs` of the rows the list shows
        bool movingListSelection = false; // the list's highlight is following the selected song
        juce::Time offlineSince;          // the kept list's time while offline; 0 while KALO answers
        std::unique_ptr<Rows> rows;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongColumn)
    };
} // namespace kalo
