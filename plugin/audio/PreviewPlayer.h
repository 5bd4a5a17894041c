#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "plugin/fit/TakeFitter.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

/** Plays a fetched file through the plug-in's output, mixed into the track.

    A preview plays at once, until the file ends, stop() is called, another file starts, or the host's
    transport starts (so that it never lands in a recording). A backing track plays along with the
    transport instead: from where the transport starts, until it stops; the standalone app uses it so that
    a take can be sung over without a DAW. A file played along with the DAW follows the host's position
    (relative to where the take starts in the project) for as long as it is the one chosen: silent while the
    host stops, in time while it plays, and back in time within a few blocks of a jump (a seek or a loop),
    with a short fade instead of a click.

    A fitted copy not rendered yet can be heard at once: its original is fitted live on the reading thread,
    under the copy's name, so that the copy appearing later changes nothing of what is heard.

    A background thread reads the file ahead into a FIFO, converting its sample rate to the plug-in's. The
    audio thread only adds what is ready to the block: it never allocates, locks or touches a file. With
    nothing playing, the block is left exactly as it was.

    Everything except mixInto() and prepare() is called on the message thread. Listeners hear a change
    message when a file starts, ends or turns out unreadable.
*/
class PreviewPlayer final : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    PreviewPlayer();
    ~PreviewPlayer() override;

    /** What is heard: a file as it is, or a fitted copy, fitted live from its original while it is not
        rendered yet. The player knows it by `file` either way. */
    struct Source
    {
        Source (const juce::File& f)
            : file (f)
        {
        }

        Source (const juce::File& copy, const juce::File& originalFile, kalo::FitSettings fit)
            : file (copy)
            , original (originalFile)
            , liveFit (fit)
        {
        }

        juce::File file;
        juce::File original;
        std::optional<kalo::FitSettings> liveFit;

        /** Played along, where the file's first sample belongs, in seconds past the take's start: a recorded
            pass is heard where it was sung. */
        double startsAt = 0.0;

        bool fitsLive() const noexcept { return liveFit.has_value(); }
    };

    /** The host's transport in one block, as the player follows it. */
    struct Clock
    {
        bool playing = false;
        bool hasTime = false;
        double seconds = 0.0;   // where the block begins on the host's timeline
        double takeStart = 0.0; // where the take starts on it: a file played along sounds from there
    };

    /** The sample rate the host runs at; a file playing at another rate stops. */
    void prepare (double sampleRate);

    /** Starts hearing a file now, replacing whatever plays. */
    void play (const Source&);

    /** Plays a file along with the DAW, replacing whatever plays: wherever the host's position is, the file
        sounds from that far past the take's start, while the host plays. */
    void playAlong (const Source&);

    /** Plays a file along with the transport, starting fromSeconds into it (before its start when negative),
        replacing whatever plays. */
    void startBacking (const juce::File&, double fromSeconds = 0.0);

    void stop();

    /** The file being played (or read for playing), or none. */
    juce::File currentFile() const;

    bool isPlaying (const juce::File&) const;
    bool isBacking() const;
    bool isPlayingAlong() const;

    /** True when the last attempt to play this file found it unreadable. */
    bool couldNotRead (const juce::File&) const;

    /** How far the current file has played, 0 to 1. */
    double playedFraction() const;

    /** Frames of the current file read ahead and waiting, and frames played so far. */
    int framesReady() const;
    juce::int64 framesPlayed() const;

    /** Audio thread: adds the playing file to the first numChannels channels (both sides averaged into
        one channel), following the host's transport in this block. */
    void mixInto (juce::AudioBuffer<float>&, int numChannels, const Clock&) noexcept;

    void mixInto (juce::AudioBuffer<float>& buffer, int numChannels, bool transportPlaying) noexcept
    {
        mixInto (buffer, numChannels, Clock { transportPlaying });
    }

    /** The gain at which a preview is mixed: the file as it is, so it sounds as it will on a track. */
    static constexpr float gain = 1.0f;

private:
    class Voice;

    void start (std::unique_ptr<Voice>);
    Voice* acquire() noexcept;
    Voice* currentVoice() const;
    void releaseUnused();
    void timerCallback() override;

    juce::TimeSliceThread readAhead { "KALO preview" };
    std::atomic<double> deviceRate { 48000.0 };

    // The voice the audio thread plays, and the one it is touching during a block. A replaced voice is only
    // deleted once the audio thread is no longer touching it.
    std::atomic<Voice*> current { nullptr };
    std::atomic<Voice*> inUse { nullptr };
    std::vector<std::unique_ptr<Voice>> voices;

    juce::File unreadable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewPlayer)
};
