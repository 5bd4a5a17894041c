#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/recording/InputLevel.h"
#include "plugin/recording/KeptTakes.h"
#include "plugin/recording/RecordingDelay.h"
#include "plugin/songs/SongRecord.h"
#include "plugin/state/SharedValue.h"

#include <functional>

class KaloApi;
class PreviewPlayer;

namespace kalo
{
    /** The host's transport as the audio thread last published it. */
    struct DawTransport
    {
        double bpm = 0.0;              // 0 when the host gives no tempo
        double positionSeconds = -1.0; // below 0 when the host gives no position
        bool playing = false;
    };

    using ReadTransport = std::function<DawTransport()>;

    /** Said instead of a preview while the DAW plays: the preview would stop at its first block, so that it never
        lands in a recording. */
    inline constexpr const char* stopTheDawFirstText = "Stop your DAW to hear a preview.";

    /** What a row of the files pane reaches of the plug-in: the client that fetches its file, the preview
        player, the chosen format, the DAW's transport and whether rows play along with it. */
    struct FileRowLink
    {
        KaloApi& api;
        PreviewPlayer& preview;
        SharedValue<bool>& wav;
        ReadTransport transport;
        SharedValue<bool>& playAlong;
    };

    /** What the record panel asks of the vocal recorder, on the message thread. */
    class RecorderLink
    {
    public:
        virtual ~RecorderLink() = default;

        enum class State
        {
            idle,
            armed,
            recording,
            sending,
            other // stopped or failed: finishing, or showing what went wrong
        };

        virtual State state() const = 0;
        virtual double recordedSeconds() const = 0;

        /** The recorder's own sentence about the take: what it waits for, sends or kept; empty when idle. */
        virtual juce::String statusText() const = 0;

        /** The input's level since the last reading (which starts the next): measured while armed or recording. */
        virtual InputLevel readInputLevel() = 0;

        /** True when the input is muted before it reaches KALO where KALO can tell: the standalone app's Settings. */
        virtual bool isInputMuted() const = 0;

        virtual void arm (const SongRecord& song, const SongTake& take) = 0;
        virtual void disarm() = 0;

        /** Where the take starts on the DAW's timeline, in seconds; saved with the host's project. */
        virtual double takeStart() const = 0;
        virtual void setTakeStart (double seconds) = 0;

        /** The delay the next take is moved earlier by, and where it comes from. */
        virtual DelayInUse recordingDelay() const = 0;

        /** True where the audio device says the delay (the standalone app): nothing to measure or type. */
        virtual bool delayComesFromDevice() const = 0;

        /** Keeps a delay typed in milliseconds; false for one that cannot be a delay. */
        virtual bool setTypedDelay (double ms) = 0;

        /** Measures the delay with chirps through the interface; refused while a take is under way. */
        virtual void startMeasuringDelay() = 0;
        virtual void cancelMeasuringDelay() = 0;
        virtual bool isMeasuringDelay() const = 0;

        /** What the last measurement came to; empty before one ends, and once cleared. */
        virtual juce::String delaySentence() const = 0;
        virtual void clearDelaySentence() = 0;

        virtual juce::Array<KeptTake> keptTakesOf (const SongRecord& song) const = 0;
        virtual void sendKeptTake (const KeptTake&) = 0;
        virtual bool isSendingKeptTake (const juce::File&) const = 0;

        /** Changes whenever kept takes may have come or gone. */
        virtual int keptTakesVersion() const = 0;

        virtual void showInFolder (const juce::File&) = 0;

        /** What happens when the DAW stops: the take is sent (false), or kept as a pass to choose from (true). */
        virtual bool keepsPasses() const = 0;
        virtual void setKeepsPasses (bool) = 0;

        /** The song's passes, newest first; a pass is sent as a kept take is. */
        virtual juce::Array<KeptTake> passesOf (const SongRecord& song) const = 0;

        /** Deletes a pass; false when it could not be (it is being sent, or another window holds it). */
        virtual bool deletePass (const KeptTake&) = 0;

        /** Plays a pass through the preview, from its start, or in time with the DAW while files play along with
            it; stops it when it is the one heard. False when it can't be heard now: the DAW plays, and the pass
            would not play along. */
        virtual bool togglePass (const KeptTake&) = 0;
        virtual bool isHeard (const juce::File&) const = 0;

        /** Told on the message thread when the state, the sentence, the kept takes, the delay or what the preview
            plays change. */
        virtual void addChangeListener (juce::ChangeListener*) = 0;
        virtual void removeChangeListener (juce::ChangeListener*) = 0;
    };
} // namespace kalo
