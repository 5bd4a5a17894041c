/*
 * Filters the song list by the text typed in the search field, keeps the selected song highlighted
 * among the matches without selecting it again, and swaps the list for a no-match sentence when a
 * library with songs shows none. applySearch runs on every text change and leaves the list
 * content, highlight, scroll and visibility in step with shownSongs.
 */
#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/Palette.h"

void KaloEditor::configureSearch()
{
    searchField.setTextToShowWhenEmpty (juce::String::fromUTF8 ("Search songs  \xc2\xb7  bpm:92  \xc2\xb7  key:Am"),
                                        kalo::dust);
    searchField.setColour (juce::TextEditor::outlineColourId, kalo::line);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, kalo::flare);
    searchField.setFont (juce::Font (13.0f, juce::Font::plain));
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setIndents (10, 0);
    searchField.onTextChange = [this] { applySearch(); };
    // Clearing with a change notification runs applySearch, so the full list comes back.
    searchField.onEscapeKey = [this] { searchField.setText ({}, true); };
    searchField.onReturnKey = [this]
    {
        // Focus moves to the list only when it is visible; while the no-match sentence is up it
        // stays in the field.
        if (songList.isShowing())
            songList.grabKeyboardFocus();
    };

    noMatchLabel.setColour (juce::Label::textColourId, kalo::dust);
    noMatchLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    noMatchLabel.setJustificationType (juce::Justification::centredTop);
    noMatchLabel.setBorderSize ({ 24, 12, 12, 12 });
}

void KaloEditor::applySearch()
{
    // List rows index shownSongs, so updateContent must follow every refilter before rows are
    // selected or scrolled to.
    shownSongs = kalo::SongQuery::parse (searchField.getText()).filter (searchableSongs);
    songList.updateContent();
    showSelectionInList();

    // The list scrolls only when the selected song is among the matches; otherwise its position
    // stays.
    if (const auto row = shownSongs.indexOf (selectedSong); row >= 0)
        songList.scrollToEnsureRowIsOnscreen (row);

    showSongsOrNoMatch();
    songList.repaint();
}

void KaloEditor::showSelectionInList()
{
    // Moving the highlight must not select the song again: that would rebuild the file rows mid-fetch.
    const juce::ScopedValueSetter<bool> following (movingListSelection, true);

    if (const auto row = shownSongs.indexOf (selectedSong); row >= 0)
        songList.selectRow (row, true, true);
    else
        songList.deselectAllRows();
}

void KaloEditor::showSongsOrNoMatch()
{
    // A library with songs of which the search shows none says so where the list was.
    const auto columnShown = isShownNow (songList);
    // An empty library keeps the empty list rather than this sentence.
    const auto nothingShown = songs.size() > 0 && shownSongs.isEmpty();

    noMatchLabel.setText (juce::String::fromUTF8 ("No song matches \xe2\x80\x9c") + searchField.getText().trim()
                              + juce::String::fromUTF8 ("\xe2\x80\x9d.\nClear the search to see all your songs."),
                          juce::dontSendNotification);
    // With the column hidden, both the label and the list stay hidden.
    noMatchLabel.setVisible (columnShown && nothingShown);
    songList.setVisible (columnShown && ! nothingShown);
}

juce::String KaloEditor::getNameForRow (int row)
{
    const auto song = songAt (row);
    const auto* takesArray = song["takes"].getArray();
    // A song without a takes array counts as 0 takes.
    const auto count = takesArray != nullptr ? takesArray->size() : 0;

    juce::StringArray parts { song["title"].toString() };

    if (const auto genre = song["genre"].toString(); genre.isNotEmpty())
        parts.add (genre);

    // 1 gives "1 take"; 0 or 3 give "0 takes" and "3 takes", so a row reads like "Song, Pop, 3
    // takes".
    parts.add (juce::String (count) + (count == 1 ? " take" : " takes"));

    // Any access other than "owner", including a missing one, adds the shared marker.
    if (song["access"].toString() != "owner")
        parts.add ("shared with you");

    return parts.joinIntoString (", ");
}
