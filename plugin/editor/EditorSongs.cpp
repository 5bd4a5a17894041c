/*
 * Loads the editor's song list through the processor's API and keeps the song and take choice in
 * step with it. Songs hold every record, and shownSongs holds the indices the search leaves
 * visible, so songAt maps a list row to a record while songRecord takes an index into the full
 * array. Selecting a song fills the take box, writes the chosen ids into the processor's song and
 * track, and rebuilds the files. A selectedSong of -1 means no song is chosen.
 */
#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/Palette.h"

void KaloEditor::loadSongs()
{
    // The answer may come after the window has closed; the safe pointer turns such a late answer
    // into nothing.
    juce::Component::SafePointer<KaloEditor> safeThis (this);

    processor.api.songs (
        [safeThis] (KaloApi::Result r)
        {
            if (auto* editor = safeThis.getComponent())
                editor->onSongs (r);
        });
}

void KaloEditor::onSongs (const KaloApi::Result& r)
{
    if (! r.succeeded())
    {
        // Returning here leaves songs and the selection as they were.
        showLoadFailure (r);
        return;
    }

    // Coming from a card, its sentence (an error, a sign-in hint) must not linger in the record panel;
    // a sentence shown while already ready stays.
    if (phase != ready)
        message.clear();

    songs = r.json;
    searchableSongs = kalo::SearchableSongs (songs);
    applySearch();

    if (const auto count = songs.size(); count > 0)
    {
        // The saved song, even when the search hides it; else the first song the list shows.
        int index = shownSongs.isEmpty() ? 0 : shownSongs.getFirst();

        // The loop runs to the end, so if several records carry the saved id, the last one is
        // chosen.
        for (int i = 0; i < count; ++i)
            if (songRecord (i)["id"].toString() == processor.song)
                index = i;

        // Selecting the song also highlights its row, without scrolling the list.
        selectSong (songRecord (index)["id"].toString());
    }
    else
    {
        // Nothing to select: the window shows no song, while the processor keeps the saved song and take.
        selectedSong = -1;
        // The take box and files are emptied here, but processor.song and processor.track are not
        // touched.
        selectedTake = 0;
        takeBox.clear (juce::dontSendNotification);
        rebuildFiles();
    }

    setPhase (ready);
    fetchNewTakeFirstFile (true);
}

// Rows count the filtered songs, not every song.
int KaloEditor::getNumRows() { return shownSongs.size(); }

juce::String KaloEditor::songDetailText (const juce::var& song)
{
    const auto* takesArray = song["takes"].getArray();
    // A song without a takes array counts as 0 takes, so it reads as, say, "Rock", a separator,
    // then "0 takes".
    const auto count = takesArray != nullptr ? takesArray->size() : 0;

    return song["genre"].toString() + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (count)
           + (count == 1 ? " take" : " takes")
           + (song["access"].toString() != "owner" ? juce::String::fromUTF8 (" \xc2\xb7 shared") : juce::String());
}

juce::String KaloEditor::takeLabel (const juce::var& take)
{
    const juce::String separator (juce::String::fromUTF8 ("  \xc2\xb7  "));
    auto label = "Take " + take["number"].toString();
    // A missing bpm reads as 0 and adds no BPM part, and 119.6 shows as 120.
    const auto bpm = (double) take["bpm"];

    if (bpm > 0.0)
        label << separator << juce::roundToInt (bpm) << " BPM";

    if (const auto key = take["key"].toString(); key.isNotEmpty())
        label << separator << key;

    return label;
}

void KaloEditor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto song = songAt (row);

    if (selected)
    {
        g.setColour (kalo::ash);
        g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 4),
                                8.0f);
    }

    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (14.0f));
    g.drawText (song["title"].toString(), 12, 6, width - 20, 20, juce::Justification::centredLeft, true);

    g.setColour (kalo::dust);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (songDetailText (song), 12, 26, width - 20, 18, juce::Justification::centredLeft, true);
}

void KaloEditor::selectedRowsChanged (int row)
{
    // While movingListSelection is set, a row change made by the code itself does not select
    // again.
    if (! movingListSelection && row >= 0 && row < getNumRows())
        selectSong (songAt (row)["id"].toString());
}

void KaloEditor::selectSong (const juce::String& id)
{
    leaveLyricsSong (id);

    // An id that matches no record leaves -1, yet processor.song still takes the id.
    selectedSong = -1;

    for (int i = 0; i < songs.size(); ++i)
        if (songRecord (i)["id"].toString() == id)
            selectedSong = i;

    processor.song = id;

    takeBox.clear (juce::dontSendNotification);
    const auto song = currentSong();
    // If processor.track matches no take, the first take is chosen.
    int preselect = 0;

    if (song.isObject())
    {
        if (auto* takesArray = song["takes"].getArray())
        {
            for (int i = 0; i < takesArray->size(); ++i)
            {
                const auto& take = takesArray->getReference (i);
                takeBox.addItem (takeLabel (take), i + 1);

                if (take["id"].toString() == processor.track)
                    preselect = i;
            }
        }
    }

    if (takeBox.getNumItems() > 0)
        takeBox.setSelectedItemIndex (preselect, juce::dontSendNotification);

    showSelectionInList();
    // This runs even with no takes; currentTake is then empty, so processor.track keeps its old
    // value.
    selectTake (preselect);

    lyricsSongSelected();
}

void KaloEditor::selectTake (int index)
{
    // Negative indices are clamped to 0. An index past the end makes currentTake return an empty
    // var.
    selectedTake = juce::jmax (0, index);

    if (const auto take = currentTake(); take.isObject())
        processor.track = take["id"].toString();

    rebuildFiles();
}

juce::var KaloEditor::songRecord (int index) const
{
    if (auto* array = songs.getArray(); array != nullptr && juce::isPositiveAndBelow (index, array->size()))
        return array->getReference (index);

    return {};
}

juce::var KaloEditor::songAt (int row) const
{
    // A row outside shownSongs gives an empty var, so painting such a row draws empty text.
    return juce::isPositiveAndBelow (row, shownSongs.size()) ? songRecord (shownSongs[row]) : juce::var();
}

juce::var KaloEditor::currentSong() const { return songRecord (selectedSong); }

juce::var KaloEditor::currentTake() const
{
    const auto song = currentSong();

    if (! song.isObject())
        return {};

    const auto* takesArray = song["takes"].getArray();

    // An out-of-range take gives an empty var, and callers test isObject before they read it.
    if (takesArray == nullptr || selectedTake >= takesArray->size())
        return {};

    return takesArray->getReference (selectedTake);
}

void KaloEditor::openSongPage()
{
    const auto song = currentSong();

    // With no song selected, no page opens.
    if (! song.isObject())
        return;

    // The id is escaped so that ids with spaces or slashes still make one valid path segment.
    processor.api.platform.openBrowser (
        juce::URL (processor.api.base + "/song/" + juce::URL::addEscapeChars (song["id"].toString(), false)));
}
