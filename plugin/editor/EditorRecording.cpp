// The record panel's controls, and the standalone app's transport.

#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/Palette.h"

namespace
{
    const char* const listenOnlyVocalText = "This song is shared with you to listen only, so you can't add a vocal.";

    juce::String positionText (double seconds) { return juce::String (seconds, 1) + " s"; }
} // namespace

void KaloEditor::configureRecordingActions()
{
    recordButton.onClick = [this] { recordClicked(); };
    startField.onTextChange = [this] { takeStartChanged(); };

    // The scroll bar must be seen on the panel's colour.
    keptViewport.setViewedComponent (&keptList, false);
    keptViewport.setScrollBarsShown (true, false);
    keptViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, kalo::dust);

    keptList.onSendAgain = [this] (const kalo::KeptTake& take)
    {
        // The list is built again from the timer: the row whose button was clicked is still in its click.
        message.clear();
        processor.recorder.sendKeptTake (take);
        repaint();
    };

    keptList.onShowInFolder = [this] (const juce::File& file) { processor.api.platform.showInFolder (file); };

    transportButton.onClick = [this]
    {
        auto& transport = processor.standaloneTransport;

        if (transport.isPlaying())
        {
            transport.stop();
        }
        else
        {
            // With no DAW to play along with, the selected take's fetched mix is the backing track; Play
            // starts the transport from the top, and the backing track ends when it stops.
            playBackingTrack (0.0);
            transport.play();
        }

        updateStandaloneTransport();
    };

    transportPosition.setText (positionText (0.0), juce::dontSendNotification);
    transportPosition.setColour (juce::Label::textColourId, kalo::dust);
    transportPosition.setFont (juce::Font (13.0f, juce::Font::plain));
    transportPosition.setJustificationType (juce::Justification::centredLeft);
}

void KaloEditor::recordClicked()
{
    if (processor.recorder.getState() == kalo::VocalRecorder::armed)
    {
        processor.recorder.disarm();
        return;
    }

    const auto song = currentSong();
    const auto take = currentTake();

    if (! song.isObject() || ! take.isObject())
        return;

    if (song["access"].toString() == "view")
    {
        message = listenOnlyVocalText;
        repaint();
        return;
    }

    // The recorder's own sentences follow from here; an older one must not hide them.
    message.clear();
    processor.recorder.arm (song, take);
    repaint();
}

void KaloEditor::refreshKeptTakes()
{
    const auto song = phase == ready ? currentSong() : juce::var();
    const auto songId = song["id"].toString();
    const auto version = kalo::VocalRecorder::keptTakesVersion();

    if (version == keptTakesVersionShown && songId == keptTakesSongShown)
        return;

    keptTakesVersionShown = version;
    keptTakesSongShown = songId;

    const auto rowsBefore = keptList.getNumRows();
    keptList.setTakes (processor.recorder.keptTakesOf (song),
                       [this] (const juce::File& file) { return processor.recorder.isSendingKeptTake (file); });

    // The panel grows or shrinks with the number of lines.
    if (keptList.getNumRows() != rowsBefore)
    {
        resized();
        repaint();
    }
}

void KaloEditor::takeStartChanged()
{
    const auto value = startField.getText().getDoubleValue();
    processor.takeStart = std::isfinite (value) && value > 0.0 ? value : 0.0;
    startField.setText (juce::String (processor.takeStart, 2), juce::dontSendNotification);
}

void KaloEditor::layoutStandaloneTransport()
{
    if (! processor.hasStandaloneTransport())
        return;

    // With no DAW around, the window's own Play and Stop stand where the DAW's status would be.
    auto row = dawArea.reduced (0, juce::jmin (11, dawArea.getHeight() / 2));
    transportButton.setBounds (row.removeFromLeft (72));
    row.removeFromLeft (12);
    transportPosition.setBounds (row.removeFromLeft (110));
    dawArea = {};
}

void KaloEditor::updateStandaloneTransport()
{
    if (! processor.hasStandaloneTransport())
        return;

    const auto& transport = processor.standaloneTransport;
    const auto isPlaying = transport.isPlaying();
    const juce::String text (isPlaying ? "Stop" : "Play");

    if (transportButton.getButtonText() != text)
        transportButton.setButtonText (text);

    transportButton.setToggleState (isPlaying, juce::dontSendNotification);
    transportPosition.setText (positionText (transport.getSeconds()), juce::dontSendNotification);
}
