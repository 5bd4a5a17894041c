/*
 * Shows the library's songs in a column: an optional offline notice, a search field, and a list or
 * a no-match note in the same place. setSongs keeps the songs, builds a searchable index and runs
 * the search. Each search keeps shownSongs, the indices into songs that match, in list order. Rows
 * draws and names list rows through songAt, which maps a row to its song. selected holds an index
 * into songs, not a row. When the highlight is moved in code, movingListSelection is set so that
 * onSongChosen fires only for the user's own choices.
 */
#include "plugin/editor/SongColumn.h"

#include "plugin/editor/EditorGeometry.h"
#include "plugin/text/TextMarks.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

namespace kalo
{
    namespace
    {
        // 1 gives "1 take"; 0 and 2 give "0 takes" and "2 takes".
        juce::String takesText (int count) { return juce::String (count) + (count == 1 ? " take" : " takes"); }

        // Room for the offline line's two or three lines over the search field, and the gap under it.
        constexpr int offlineLineHeight = 54;
        constexpr int offlineLineGap = 8;
    } // namespace

    /** The list's rows: drawn and named from the column's songs; choosing one asks for that song. */
    class SongColumn::Rows final : public juce::ListBoxModel
    {
    public:
        explicit Rows (SongColumn& columnToShow)
            : column (columnToShow)
        {
        }

        int getNumRows() override { return column.getNumRows(); }

        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override
        {
            const auto song = column.songAt (row);

            if (isSelected)
            {
                g.setColour (ash);
                g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, width - 4),
                                        (float) juce::jmax (0, height - 4), 8.0f);
            }

            g.setColour (paper);
            g.setFont (boldFont (14.0f));
            // The title fills the row's top 6 to 26 px and the detail fills 26 to 44 px, inside
            // the 52 px row height.
            drawText (g, song.title(), juce::Rectangle<int> (12, 6, width - 20, 20), juce::Justification::centredLeft);

            g.setColour (dust);
            g.setFont (juce::Font (12.0f, juce::Font::plain));
            g.drawText (songDetailText (song), 12, 26, width - 20, 18, juce::Justification::centredLeft, true);
        }

        void selectedRowsChanged (int row) override
        {
            // Changes made by showSelectionInList are ignored, and so are rows outside the shown
            // list, such as -1 when nothing is selected.
            if (! column.movingListSelection && row >= 0 && row < getNumRows() && column.onSongChosen)
                column.onSongChosen (column.songAt (row).id());
        }

        juce::String getNameForRow (int row) override { return accessibleName (column.songAt (row)); }

    private:
        SongColumn& column;
    };

    SongColumn::SongColumn()
        : rows (std::make_unique<Rows> (*this))
    {
        songList.setModel (rows.get());
        // 52 px holds the title line and the detail line together with their padding.
        songList.setRowHeight (52);
        songList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

        searchField.setTextToShowWhenEmpty ("Search songs" + separator + "bpm:92" + separator + "key:Am", dust);
        searchField.setColour (juce::TextEditor::outlineColourId, line);
        searchField.setColour (juce::TextEditor::focusedOutlineColourId, flare);
        searchField.setFont (juce::Font (13.0f, juce::Font::plain));
        searchField.setJustification (juce::Justification::centredLeft);
        searchField.setIndents (10, 0);
        searchField.onTextChange = [this] { applySearch(); };
        // Clearing sends a change notification, so the search re-runs and the full list returns.
        searchField.onEscapeKey = [this] { searchField.setText ({}, true); };
        searchField.onReturnKey = [this]
        {
            if (songList.isShowing())
                songList.grabKeyboardFocus();
        };

        noMatchLabel.setColour (juce::Label::textColourId, dust);
        noMatchLabel.setFont (juce::Font (13.0f, juce::Font::plain));
        noMatchLabel.setJustificationType (juce::Justification::centredTop);
        noMatchLabel.setBorderSize ({ 24, 12, 12, 12 });

        offlineLabel.setComponentID ("offlineLine");
        offlineLabel.setColour (juce::Label::textColourId, paper);
        offlineLabel.setFont (juce::Font (12.0f, juce::Font::plain));
        offlineLabel.setJustificationType (juce::Justification::centredLeft);
        offlineLabel.setBorderSize ({ 6, 28, 6, 10 });
        offlineLabel.setMinimumHorizontalScale (1.0f);

        addChildComponent (searchField);
        addChildComponent (songList);
        addChildComponent (noMatchLabel);
        addChildComponent (offlineLabel);
    }

    // The list loses its model before the column is destroyed, so it cannot call into a Rows that
    // has already gone.
    SongColumn::~SongColumn() { songList.setModel (nullptr); }

    void SongColumn::resized()
    {
        auto column = getLocalBounds();

        if (isShowingOffline())
        {
            // When offline, the notice takes 54 px and an 8 px gap, and everything below moves
            // down by 62 px.
            offlineLabel.setBounds (column.removeFromTop (offlineLineHeight));
            column.removeFromTop (offlineLineGap);
        }

        searchField.setBounds (column.removeFromTop (searchFieldHeight));
        column.removeFromTop (searchFieldGap);
        songList.setBounds (column);
        // The list and the no-match label share one area; showSongsOrNoMatch makes sure only one
        // of them is visible.
        noMatchLabel.setBounds (column);
    }

    void SongColumn::paint (juce::Graphics& g)
    {
        if (! isShowingOffline())
            return;

        // A card in the accent's outline with a hollow dot: the list is there, the connection is not.
        const auto card = offlineLabel.getBounds().toFloat().reduced (0.5f);
        g.setColour (coal);
        g.fillRoundedRectangle (card, 8.0f);
        g.setColour (ember);
        g.drawRoundedRectangle (card, 8.0f, 1.0f);
        g.drawEllipse (card.getX() + 10.0f, card.getCentreY() - 4.5f, 9.0f, 9.0f, 1.5f);
    }

    void SongColumn::showOffline (juce::Time listLoadedAt)
    {
        offlineSince = listLoadedAt;
        offlineLabel.setText (isShowingOffline() ? offlineText (listLoadedAt, juce::Time::getCurrentTime()) : "",
                              juce::dontSendNotification);
        offlineLabel.setVisible (isShowingOffline());
        // The layout is redone here because the offline notice's rectangle appears or disappears.
        resized();
        repaint();
    }

    juce::String SongColumn::offlineText (juce::Time listLoadedAt, juce::Time now)
    {
        // The time alone when the list was loaded on the same day.
        auto when = listLoadedAt.formatted ("%H:%M");

        // Not today: the day goes in front, in the kept takes' style, and the year when it was another.
        if (listLoadedAt.getYear() != now.getYear())
            when = listLoadedAt.formatted ("%d %b %Y ") + when;
        else if (listLoadedAt.getDayOfYear() != now.getDayOfYear())
            when = listLoadedAt.formatted ("%d %b ") + when;

        return "Offline: showing your songs as of " + when + ". Files you fetched still drag.";
    }

    void SongColumn::setSongs (const juce::var& newSongs)
    {
        songs = newSongs;
        // The index is rebuilt before the search runs, so the filter never works on songs that
        // have been replaced.
        searchableSongs = SearchableSongs (songs);
        applySearch();
    }

    int SongColumn::indexToSelect (const juce::String& savedSongId) const
    {
        const auto count = songs.size();

        // -1 is returned only when there are no songs at all.
        if (count == 0)
            return -1;

        // The fallback is the first song the search shows, or the first song when none match. The
        // loop below replaces it with the index of a song whose id matches; the last match wins.
        // The result indexes songs, not rows, and may point at a song the search hides.
        int index = shownSongs.isEmpty() ? 0 : shownSongs.getFirst();

        for (int i = 0; i < count; ++i)
            if (songRecord (i).id() == savedSongId)
                index = i;

        return index;
    }

    void SongColumn::showSelected (const juce::String& songId)
    {
        // An id that is not found leaves no selection, and the list highlight is cleared.
        selected = -1;

        for (int i = 0; i < songs.size(); ++i)
            if (songRecord (i).id() == songId)
                selected = i;

        showSelectionInList();
    }

    SongRecord SongColumn::songRecord (int index) const
    {
        // Out-of-range indices, and songs that are not an array, give a default SongRecord instead
        // of failing.
        if (auto* array = songs.getArray(); array != nullptr && juce::isPositiveAndBelow (index, array->size()))
            return SongRecord (array->getReference (index));

        return {};
    }

    SongRecord SongColumn::songAt (int row) const
    {
        return juce::isPositiveAndBelow (row, shownSongs.size()) ? songRecord (shownSongs[row]) : SongRecord();
    }

    void SongColumn::applySearch()
    {
        // The order matters: filter first, then refresh the list's rows, then move the highlight
        // onto the new rows, and then scroll to it.
        shownSongs = SongQuery::parse (searchField.getText()).filter (searchableSongs);
        songList.updateContent();
        showSelectionInList();

        if (const auto row = shownSongs.indexOf (selected); row >= 0)
            songList.scrollToEnsureRowIsOnscreen (row);

        showSongsOrNoMatch();
        songList.repaint();
    }

    void SongColumn::showSelectionInList()
    {
        // Moving the highlight must not select the song again: that would rebuild the file rows mid-fetch.
        const juce::ScopedValueSetter<bool> following (movingListSelection, true);

        if (const auto row = shownSongs.indexOf (selected); row >= 0)
            songList.selectRow (row, true, true);
        else
            songList.deselectAllRows();
    }

    void SongColumn::showSongsOrNoMatch()
    {
        // A library with songs of which the search shows none says so where the list was.
        const auto columnShown = isVisible();
        // An empty library does not count as a failed search: the empty list is shown, not the
        // note.
        const auto nothingShown = songs.size() > 0 && shownSongs.isEmpty();

        noMatchLabel.setText (juce::String (juce::CharPointer_UTF8 ("No song matches \xe2\x80\x9c"))
                                  + searchField.getText().trim()
                                  + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d.\nClear the search to see all "
                                                                          "your songs.")),
                              juce::dontSendNotification);
        // While the column itself is hidden, both children stay hidden.
        noMatchLabel.setVisible (columnShown && nothingShown);
        songList.setVisible (columnShown && ! nothingShown);
    }

    juce::String SongColumn::songDetailText (const SongRecord& song)
    {
        // The detail line joins the genre, the take count and, for shared songs, "shared".
        return song.genre() + narrowSeparator + takesText (song.numTakes())
               + (song.isShared() ? narrowSeparator + "shared" : juce::String());
    }

    juce::String SongColumn::accessibleName (const SongRecord& song)
    {
        // Unlike the detail line, an empty genre is left out, so a screen reader hears no empty
        // entry.
        juce::StringArray parts { song.title() };

        if (const auto genre = song.genre(); genre.isNotEmpty())
            parts.add (genre);

        parts.add (takesText (song.numTakes()));

        if (song.isShared())
            parts.add ("shared with you");

        return parts.joinIntoString (", ");
    }
} // namespace kalo
