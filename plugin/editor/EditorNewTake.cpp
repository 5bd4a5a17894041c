// "REC new take": the request made from the style boxes and notes, and what its answer changes.

#include "plugin/editor/PluginEditor.h"

namespace
{
    const char* const listenOnlyText = "This song is shared with you to listen only.";
    const juce::String busyText (juce::String::fromUTF8 ("Recording a new take in KALO\xe2\x80\xa6 about a minute."));
    const char* const readyText = "New take ready: drag it onto a track.";

    constexpr int matchDawTempoId = 2;
    constexpr int firstVoiceId = 2;
    constexpr double slowestTempo = 60.0;
    constexpr double fastestTempo = 180.0;

    // The new take's first file is fetched a moment after the answer, once the take is on screen.
    constexpr int firstFileDelayMs = 1500;

    /** The choice in an item such as "Energy: Driving": the part after the first ": ". */
    juce::String choiceOf (const juce::ComboBox& box)
    {
        return box.getText().fromFirstOccurrenceOf (": ", false, false);
    }
} // namespace

void KaloEditor::configureNewTakeActions()
{
    newTakeButton.onClick = [this] { requestNewTake(); };
}

void KaloEditor::requestNewTake()
{
    const auto song = currentSong();

    if (! song.isObject() || newTakeBusy)
        return;

    if (song["access"].toString() == "view")
    {
        message = listenOnlyText;
        repaint();
        return;
    }

    newTakeBusy = true;
    message = busyText;
    newTakeButton.setEnabled (false);
    repaint();

    juce::StringArray parts;

    if (const auto notes = notesEditor.getText().trim(); notes.isNotEmpty())
        parts.add (notes);

    parts.add (choiceOf (energyBox).toLowerCase() + " energy");

    if (const auto tempo = processor.bpm.load();
        tempoBox.getSelectedId() == matchDawTempoId && tempo >= slowestTempo && tempo <= fastestTempo)
        parts.add ("exactly " + juce::String (juce::roundToInt (tempo)) + " BPM");

    juce::StringArray voiceStyle;

    if (voiceBox.getSelectedId() >= firstVoiceId)
        voiceStyle.add (choiceOf (voiceBox));

    const auto songId = song["id"].toString();
    juce::Component::SafePointer<KaloEditor> safeThis (this);

    processor.api.newTake (songId, parts.joinIntoString (", "), voiceStyle,
                           [safeThis, songId] (KaloApi::Result r)
                           {
                               if (auto* editor = safeThis.getComponent())
                                   editor->onNewTake (r, songId);
                           });
}

void KaloEditor::onNewTake (const KaloApi::Result& r, const juce::String& songId)
{
    newTakeBusy = false;
    newTakeButton.setEnabled (true);

    if (! r.succeeded())
    {
        message = r.error;
        repaint();
        return;
    }

    notesEditor.clear();
    message = readyText;
    processor.track = r.json["id"].toString();
    processor.song = songId;

    newTakeFirstFile = processor.track;
    newTakeFileDue = false;
    loadSongs();

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    juce::Timer::callAfterDelay (firstFileDelayMs,
                                 [safeThis, takeId = newTakeFirstFile]
                                 {
                                     // A later new take has its own moment.
                                     if (auto* editor = safeThis.getComponent();
                                         editor != nullptr && editor->newTakeFirstFile == takeId)
                                     {
                                         editor->newTakeFileDue = true;
                                         editor->fetchNewTakeFirstFile (false);
                                     }
                                 });
}

void KaloEditor::fetchNewTakeFirstFile (bool songsArrived)
{
    if (! newTakeFileDue || newTakeFirstFile.isEmpty())
        return;

    // The song list can answer after the moment has come: then the file is fetched when it does,
    // so that it is always the new take's file and never the one shown before.
    if (currentTake()["id"].toString() == newTakeFirstFile)
    {
        if (! fileRows.isEmpty())
            fileRows.getFirst()->get();
    }
    else if (! songsArrived)
    {
        return;
    }

    newTakeFirstFile.clear();
    newTakeFileDue = false;
}
