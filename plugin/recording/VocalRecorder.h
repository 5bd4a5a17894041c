#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "plugin/recording/InputLevel.h"
#include "plugin/recording/KeptTakes.h"
#include "plugin/recording/LoopPasses.h"
#include "plugin/recording/RecordingDelay.h"
#include "plugin/recording/RecordingFeed.h"
#include "plugin/recording/RecordingWriter.h"
#include "plugin/songs/SongRecord.h"
#include "plugin/state/SharedValue.h"
#include "service/KaloApi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kalo
{
    namespace test
    {
        struct RecorderProbe;
    }

    /** The host's transport in one block, as the processor reads it from the play head. */
    struct BlockTransport
    {
        bool known = false;   // the host said anything at all of its transport in this block
        bool playing = false; // playing or recording
        bool hasTime = false;
        double seconds = 0.0; // where the block begins on the host's timeline; negative during a count-in
    };

    /** The vocal recorder of one plug-in instance: it arms a take, captures the host's input into its file
        while the host plays, closes and sends it when the host stops, and keeps whatever could not be sent
        in its song's Unsent vocals folder, where it can be sent again. With passes kept to choose from, a take
        the host stopped is kept in the song's Passes folder instead, and the recorder arms again for the next.

        The message thread arms, disarms and reads the recorder; the host's audio thread calls capture() once
        a block and nothing else, which never blocks, allocates or makes a system call. Its own 100 ms timer,
        running from arming until the take is sent or given up, finishes a take the host stopped, so a take
        finishes whether or not a window is open. Everything of a take (its writer, locks, thread and files) is
        its own: readers get copies.
    */
    class VocalRecorder final : private juce::Timer
    {
    public:
        enum State : int
        {
            idle = 0,      // nothing armed or in flight
            armed = 1,     // the file is open; waiting for the host to play
            recording = 2, // the host plays; the audio thread feeds the file
            sending = 3,   // the take is closed and on its way to KALO
            stopped = 4,   // the host stopped while recording; the timer finishes the take
            failed = 5     // the file could not be started, or the take could not be sent
        };

        /** A copy of what the record panel shows: each value whole, though not all taken at one instant. */
        struct Status
        {
            State state = idle;
            juce::String sentence;           // the recorder's last word to the singer; empty when it has none
            juce::int64 samplesRecorded = 0; // of the take being recorded, or of the last one
            double secondsRecorded = 0.0;    // the same at the rate the host last prepared
            double start = 0.0;              // the host position at which recording began (0 when none was given)
            double sampleRate = 0.0;         // the rate the host last prepared
            juce::File file;                 // the file of the take armed last
        };

        /** Takes are sent through the client, placed by the take start the user sets for the selected take
            and moved earlier by the recording delay in use when they are armed (none without delayInUse), and
            hold as many channels as the host's input has (inputChannels and delayInUse are asked on the message
            thread). */
        VocalRecorder (KaloApi&, const SharedValue<double>& takeStart, std::function<int()> inputChannels,
                       std::function<DelayInUse()> delayInUse = {});

        /** Closes a take under way and keeps it if it is long enough to send. */
        ~VocalRecorder() override;

        /** The host's format, from prepareToPlay. A take holds one rate and channel count from start to end:
            a change ends it, or, before it began, opens it again. */
        void prepare (double sampleRate, int inputChannels);

        /** The audio thread's step, once per block, given the host's input as it came and the transport of
            this block. Real-time safe.

            A take starts in the first block the host plays, at the position the host gives (none: placed from
            0 s). Within a take, a block that says nothing of the transport (or, from a host that gives positions,
            says it doesn't play without saying where it is) plays on: only a block that says the transport
            stopped, or a quarter second of blocks that say nothing, ends it. A jump of the position (back, as a
            DAW loops, or forward by more than a block) starts a new pass of the take at the new position: when
            the take ends, its last pass is sent and the earlier ones are kept with the song's unsent vocals,
            each placed by its own start. */
        void capture (const juce::AudioBuffer<float>&, int numInputChannels, const BlockTransport&) noexcept;

        /** A take whose input stays below this level from start to end (-80 dBFS) is kept, not sent. */
        static constexpr float silentTakeLevel = 1.0e-4f;

        /** Blocks that say nothing of the transport for longer than this end a take. */
        static constexpr double longestTransportGapSeconds = 0.25;

        /** The passes one take can hold; a DAW looping more often than this goes on in the last one. */
        static constexpr int maxPasses = 256;

        //==============================================================================
        // Message thread.

        /** Opens a recording file for this take of this song and waits for the host to play. */
        void arm (const SongRecord& song, const SongTake& take);

        /** Abandons an armed take, or clears a finished or failed one. */
        void disarm();

        /** The input's level since the last call, which starts the next measure: one reader, the record panel.
            The audio thread measures only while a take is armed or recorded. */
        InputLevel readInputLevel() noexcept;

        State getState() const noexcept { return (State) recordState.load(); }
        juce::int64 getSamplesRecorded() const noexcept { return samplesRecorded.load(); }
        Status getStatus() const;

        //==============================================================================
        // Kept takes: those not in KALO yet, waiting in their song's Unsent vocals folder (message thread).

        /** The song's kept takes that can be sent, oldest first. */
        juce::Array<KeptTake> keptTakesOf (const SongRecord& song) const;

        /** Sends a kept take to the take its record names; once it is in KALO, its file and record go. */
        void sendKeptTake (const KeptTake&);

        /** True while that kept take is being sent, by this instance or another. */
        bool isSendingKeptTake (const juce::File&) const;

        /** Changes whenever kept takes may have come or gone in this process, whichever instance kept, sent or
            recovered them: every window showing them lists them again. */
        static int keptTakesVersion() noexcept { return keptVersion.load(); }

        //==============================================================================
        // Passes: with "keep it to choose", every pass the DAW plays while armed is kept in the song's Passes
        // folder instead of being sent, and the recorder arms itself again for the next (message thread).

        /** What happens when the DAW stops: false sends the take (the default), true keeps it as a pass. Saved
            with the plug-in's state, so it may be set from the host's thread too. */
        void keepPassesToChoose (bool keep);
        bool keepsPassesToChoose() const noexcept { return keepPasses.load(); }

        /** The song's passes, newest first. */
        juce::Array<KeptTake> passesOf (const SongRecord& song) const;

        /** Deletes a pass's file and record, which only the singer asks for; false when it is being sent or
            another instance holds it. */
        bool deletePass (const KeptTake&);

        /** True once the leftovers of earlier sessions have been looked for and kept. */
        bool leftoverTakesRecovered() const noexcept;

        //==============================================================================
        /** Told (on the message thread, soon after) whenever the state or sentence of this recorder changes, or
            kept takes come or go in this process: a window needs no timer to learn of them. */
        void addChangeListener (juce::ChangeListener*);
        void removeChangeListener (juce::ChangeListener*);

    private:
        // Tests hold up the recorder's disk and show the panel in a state of their choosing.
        friend struct test::RecorderProbe;

        void timerCallback() override;

        /** The audio thread's part of the input meter: peaks, clipping and how long the take has been silent.
            Returns the block's peak. */
        float measureInput (const juce::AudioBuffer<float>&, int numInputChannels, bool isRecording) noexcept;

        /** The audio thread's start of a take in this block: where it lands, to the sample. */
        void startTake (const BlockTransport&) noexcept;

        /** The audio thread's watch on the position within a take: a jump starts the next pass. */
        void followPosition (const BlockTransport&, int numSamples) noexcept;

        /** A take the DAW looped over becomes its passes: the last one is what is sent, the others are kept.
            False when the take could not be cut, and stays whole. */
        bool cutIntoPasses (bool keepEvery);

        /** A take finished while passes are kept: it is kept as one pass (or, looped over, as one pass per
            loop) and the recorder arms again for the next. */
        void keepAsPasses (bool writeFailed);
        void armForNextPass (const juce::String& note);

        void openTake();
        void reopenStaleTake();
        void discardTake();
        void finishRecording();
        void onVocalSent (const KaloApi::Result&, int takeNumber, int offsetMs, double lostSeconds);
        void keepInterruptedTake();
        juce::File keepCurrentTake();
        juce::String takeEndNote (juce::int64 frames, double rate) const;
        void setRecordState (State, const juce::String& status);
        void setRecordStatus (const juce::String& status);
        void keptTakesChanged();
        void onKeptTakeSent (const KaloApi::Result&, const juce::File&, const TakeRecord&);

        KaloApi& api;
        const SharedValue<double>& takeStart;
        const std::function<int()> inputChannels;
        const std::function<DelayInUse()> delayInUse;

        std::atomic<int> recordState { idle };
        std::atomic<double> recordStart { 0.0 };
        std::atomic<int64_t> samplesRecorded { 0 };

        // Where the armed take lands: set on the message thread before the take is armed, read by the audio
        // thread as the take starts, which works out the offset sent with it.
        std::atomic<double> armedTakeStartSeconds { 0.0 }, armedDelaySeconds { 0.0 };
        std::atomic<int> takeOffsetMs { 0 };
        int transportGapLimit = 0;           // samples at the armed rate
        int64_t samplesWithoutTransport = 0; // audio thread
        bool takeHasTime = false;            // audio thread: the host gave a position in this take
        std::atomic<float> takePeak { 0.0f };
        TakePlacement firstPlacement; // written by the audio thread as the take starts

        // Where each pass of the take began: the audio thread notes them, the message thread cuts the take
        // once it has stopped. The position last given, and the samples since, tell a jump.
        std::array<PassStart, maxPasses> passStarts {};
        std::atomic<int> passesNoted { 0 };
        double lastPosition = 0.0;
        int64_t samplesSincePosition = 0;
        int earlierPassesKept = 0;
        SharedValue<double> sampleRate { 48000.0 }; // set by the host's thread, read by the editor's paint

        // The input meter's measures: the audio thread raises the peaks and sets the flag, the reader takes
        // them back to zero; a peak raised between the two is at worst shown twice.
        std::array<std::atomic<float>, InputLevel::maxChannels> inputPeaks {};
        std::atomic<int> inputChannelCount { 0 };
        std::atomic<bool> inputClipped { false };
        std::atomic<int64_t> silentSamples { 0 };

        juce::TimeSliceThread recorderThread { "KALO recorder" }; // started by the first take
        std::unique_ptr<RecordingWriter> writer;
        juce::SpinLock writerLock; // the message thread takes it to swap the writer; the audio thread only tries it
        RecordingWriter* activeWriter = nullptr;
        RecordingFeed recordingFeed;

        juce::File recordingFile;
        juce::String armedSong, armedTrack;
        int armedTakeNumber = 0;
        juce::File armedSongFolder;
        juce::Time armedAt;
        double armedSampleRate = 0.0;

        // Listeners hear of the state and sentence; the audio thread's moves are told by the timer.
        juce::ChangeBroadcaster changes;
        State stateTold = idle;

        mutable juce::CriticalSection recordStatusLock;
        juce::String recordStatus;
        juce::String sendingStatus, endNote, armedStatus, armedHint;
        std::atomic<bool> keepPasses { false };
        std::shared_ptr<std::atomic<double>> uploadProgress;

        // The current take's file, locked from its creation until it is sent, kept or deleted, and what
        // sending it takes, also written beside it so that a crash does not lose the take.
        std::unique_ptr<TakeFile> takeFile;
        TakeRecord armedRecord;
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
        std::vector<std::unique_ptr<TakeFile>> keptTakesSending;

        static inline std::atomic<int> keptVersion { 0 };

        // Shared by every instance alive in the process; the last one to go stops a search still under way.
        struct LeftoverSearch;
        juce::SharedResourcePointer<LeftoverSearch> leftoverSearch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalRecorder)
    };
} // namespace kalo
