#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/recording/KeptTakes.h"
#include "plugin/lyrics/PendingLyrics.h"
#include "plugin/audio/PreviewPlayer.h"
#include "plugin/recording/RecordingFeed.h"
#include "plugin/recording/RecordingWriter.h"
#include "plugin/state/SharedValue.h"
#include "plugin/audio/StandaloneTransport.h"
#include "service/KaloApi.h"

#include <atomic>
#include <cstdint>

/** The audio processor the host creates once per plug-in instance.

    It passes audio through unchanged, publishes a snapshot of the host transport for the editor,
    keeps the settings the host saves with its project, and owns the service client and the vocal recorder.
*/
class KaloProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    enum RecordState : int
    {
        idle = 0,
        armed = 1,
        recording = 2,
        sending = 3,
        stopped = 4,
        failed = 5
    };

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

    // Lyrics texts not yet saved, by song id; kept here so they outlive the editor window. The editor
    // hands its text over as it changes, so whatever state the host takes holds every unsaved text.
    PendingLyrics unsavedLyrics { [this] { unsavedLyricsChanged(); } };

    // Transport snapshot, written by the audio thread.
    std::atomic<double> bpm { 0.0 };
    std::atomic<double> positionSeconds { -1.0 };
    std::atomic<bool> playing { false };

    // Vocal recorder.
    std::atomic<int> recordState { idle };
    std::atomic<double> recordStart { 0.0 };
    std::atomic<int64_t> samplesRecorded { 0 };
    kalo::SharedValue<double> sampleRate { 48000.0 };         // set by the host's thread, read by the editor's paint
    juce::TimeSliceThread recorderThread { "KALO recorder" }; // started by the first take
    std::unique_ptr<kalo::RecordingWriter> writer;
    juce::SpinLock writerLock;
    kalo::RecordingWriter* activeWriter = nullptr;
    juce::File recordingFile;
    juce::String armedSong, armedTrack;
    int armedTakeNumber = 0;
    double armedTakeStart = 0.0;
    juce::CriticalSection recordStatusLock;
    juce::String recordStatus;

    //==============================================================================
    // Recorder operations, on the message thread (PluginProcessorRecording.cpp).

    /** Opens a recording file for this take of this song and waits for the host to play. */
    void arm (const juce::var& songRecord, const juce::var& takeRecord);

    /** Abandons an armed take, or clears a finished or failed one. */
    void disarm();

    /** Closes a take the host has stopped, and sends it or discards it. */
    void finishRecording();

    //==============================================================================
    // Kept takes: those not in KALO yet, waiting in their song's Unsent vocals folder (message thread).

    /** The song's kept takes that can be sent, oldest first. */
    juce::Array<kalo::KeptTake> keptTakesOf (const juce::var& songRecord) const;

    /** Sends a kept take to the take its record names; once it is in KALO, its file and record go. */
    void sendKeptTake (const kalo::KeptTake&);

    /** True while that kept take is being sent, by this instance or another. */
    bool isSendingKeptTake (const juce::File&) const;

    /** Changes whenever kept takes may have come or gone in this process, whichever instance kept, sent or
        recovered them: every window showing them lists them again. */
    static inline std::atomic<int> keptTakesVersion { 0 };

    /** True once the leftovers of earlier sessions have been looked for and kept. */
    bool leftoverTakesRecovered() const noexcept;

    /** True in the standalone app, where the window's Play and Stop stand in for a DAW's transport. */
    bool hasStandaloneTransport() const noexcept { return wrapperType == wrapperType_Standalone; }

    kalo::StandaloneTransport standaloneTransport { *this };

    // Fetched files heard through the plug-in's output: previews, and the standalone app's backing track.
    PreviewPlayer previewPlayer;

private:
    void timerCallback() override;

    /** Tells the host that the state it would save has changed, so that it marks the project modified. */
    void unsavedLyricsChanged();

    // Set once the host has been told of a change since it last took the state: telling it again for
    // every keystroke would only repeat the news.
    std::atomic<bool> hostToldOfChange { false };

    // Recorder steps (PluginProcessorRecording.cpp).
    void captureBlock (const juce::AudioBuffer<float>&, bool isPlaying, double seconds) noexcept;
    void updateRecorder();
    void openTake();
    void reopenStaleTake();
    void discardTake();
    void onVocalSent (const KaloApi::Result&, int takeNumber, int offsetMs, double lostSeconds);
    void keepInterruptedTake();
    juce::File keepCurrentTake();
    juce::String takeEndNote (juce::int64 frames, double rate) const;
    void setRecordState (RecordState, const juce::String& status);
    void setRecordStatus (const juce::String& status);
    void onKeptTakeSent (const KaloApi::Result&, const juce::File&, const kalo::TakeRecord&);

    kalo::RecordingFeed recordingFeed;
    juce::File armedSongFolder;
    juce::Time armedAt;
    double armedSampleRate = 0.0;
    juce::String sendingStatus, endNote;
    std::shared_ptr<std::atomic<double>> uploadProgress;

    // The current take's file, locked from its creation until it is sent, kept or deleted, and what
    // sending it takes, also written beside it so that a crash does not lose the take.
    std::unique_ptr<kalo::TakeFile> takeFile;
    kalo::TakeRecord armedRecord;
    bool offsetWritten = false;

    // The audio format the host last prepared: a take holds one rate and channel count from start to end.
    // The generation changes (after the values) whenever the format does; the audio thread compares it
    // with the one the take was opened under.
    double preparedRate = 0.0;
    int preparedChannels = 0;
    std::atomic<juce::uint32> formatGeneration { 0 };
    std::atomic<juce::uint32> takeGeneration { 0 };
    std::atomic<bool> endedByFormatChange { false };

    // Kept takes being sent again, each held so that no other instance sends it at the same time.
    std::vector<std::unique_ptr<kalo::TakeFile>> keptTakesSending;

    // Shared by every instance alive in the process; the last one to go stops a search still under way.
    struct LeftoverSearch;
    juce::SharedResourcePointer<LeftoverSearch> leftoverSearch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaloProcessor)
};
