#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/audio/PreviewPlayer.h"
#include "plugin/audio/StandaloneTransport.h"
#include "plugin/lyrics/PendingLyrics.h"
#include "plugin/recording/VocalRecorder.h"
#include "plugin/state/SharedValue.h"
#include "service/KaloApi.h"

#include <atomic>

/** The audio processor the host creates once per plug-in instance.

    It passes audio through unchanged, publishes a snapshot of the host transport for the editor,
    keeps the settings the host saves with its project, and owns the service client and the vocal recorder.
*/
class KaloProcessor : public juce::AudioProcessor
{
public:
    KaloProcessor();
    ~KaloProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    KaloApi api;

    // Settings saved with the host's project. The editor changes them on the message thread while the
    // host may save or restore the state on a thread of its own, so each is read and written whole.
    kalo::SharedValue<juce::String> song { juce::String() };
    kalo::SharedValue<juce::String> track { juce::String() };
    kalo::SharedValue<double> takeStart { 0.0 };
    kalo::SharedValue<bool> wav { true };

    // What files are fitted to when fetched: the DAW's tempo (on or off) and a key's name (empty: as recorded).
    kalo::SharedValue<bool> fitTempo { false };
    kalo::SharedValue<juce::String> fitKey { juce::String() };

    // Whether the file chosen in the takes pane sounds along with the DAW, in time, while it plays.
    kalo::SharedValue<bool> playAlong { false };

    // Lyrics texts not yet saved, by song id; kept here so they outlive the editor window. The editor
    // hands its text over as it changes, so whatever state the host takes holds every unsaved text.
    PendingLyrics unsavedLyrics { [this] { unsavedLyricsChanged(); } };

    // Transport snapshot, written by the audio thread.
    std::atomic<double> bpm { 0.0 };
    std::atomic<double> positionSeconds { -1.0 };
    std::atomic<bool> playing { false };

    // How late the host hands the singer's voice over: the device's round trip in the standalone app, measured
    // once per DAW otherwise. The audio thread plays and hears a measurement through it.
    kalo::RecordingDelay recordingDelay { [this] { return dawName(); }, deviceRoundTrip() };

    // The vocal recorder: the audio thread hands it every block, the editor arms it and reads its status.
    kalo::VocalRecorder recorder { api, takeStart, [this] { return getTotalNumInputChannels(); },
                                   [this] { return recordingDelay.inUse(); } };

    /** True in the standalone app, where the window's Play and Stop stand in for a DAW's transport. */
    bool hasStandaloneTransport() const noexcept { return wrapperType == wrapperType_Standalone; }

    kalo::StandaloneTransport standaloneTransport { *this };

    // Fetched files heard through the plug-in's output: previews, and the standalone app's backing track.
    PreviewPlayer previewPlayer;

private:
    /** The DAW this instance runs in, as its recording delay is kept for. */
    juce::String dawName() const;

    /** In the standalone app, what its audio device says of its round trip; nothing in a DAW. */
    std::function<std::optional<kalo::DeviceRoundTrip>()> deviceRoundTrip() const;

    /** Tells the host that the state it would save has changed, so that it marks the project modified. */
    void unsavedLyricsChanged();

    // Set once the host has been told of a change since it last took the state: telling it again for
    // every keystroke would only repeat the news.
    std::atomic<bool> hostToldOfChange { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloProcessor)
};
