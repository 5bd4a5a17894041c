#pragma once

#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kalo::test
{
    /** Plays the host's part for a processor: a thread of its own calls processBlock block after block,
        as a DAW's audio thread does, while the test drives the transport from the message thread.

        The input of every block is signal (n, channel), n counting the samples the host has processed
        while playing since the last play(), so a recording can be checked sample by sample. Blocks run
        a few times faster than real time, and the thread never waits for the message thread.

        An audio interface can be looped back (setLoop): what the host plays (its click track, and the plug-in's
        own output while the track monitors) comes back into the input a round trip later, as it does through
        a cable from an interface's output to its input, or a singer singing along.
    */
    class HostAudioThread : private juce::Thread
    {
    public:
        HostAudioThread (KaloProcessor&, int numChannels, double sampleRate, int blockSize = 512);
        ~HostAudioThread() override;

        /** The interface's loop from output to input. A sample can't come back within the block that played it,
            so it comes back one block plus extraSamples later: roundTrip() samples in all. */
        struct Loop
        {
            int extraSamples = 0;
            bool carriesPluginOutput = true; // the track monitors: the plug-in's output goes out too
            float gain = 1.0f;               // -1 for a loop that inverts
            float noiseLevel = 0.0f;         // white noise added to the input, peak level
            float dcOffset = 0.0f;
            int dropEvery = 0; // every this many blocks, one comes back silent (0: none)
        };

        /** Loops the interface back from now on; none: the input is signal() again. */
        void setLoop (std::optional<Loop>);

        /** Samples from a sample played to the same sample heard, while a loop is set. */
        int roundTrip() const;

        /** A click track the DAW plays: a one-sample click of this level at every multiple of periodSamples on the
            timeline (0 included, negative positions too), heard only while the transport plays. 0: none. */
        void setClickTrack (juce::int64 periodSamples, float level = 0.5f);

        /** The transport loops over this stretch of the timeline, as a DAW's loop does: reaching its end, the
            position jumps back to its start while the transport keeps playing. 0 s long: no loop. */
        void setLoopRegion (double startSeconds, double lengthSeconds);

        /** The host leaves the transport out of these blocks of the next play(): none at all in
            [firstBlock, firstBlock + numBlocks), counted from the first block played. */
        void leaveOutTransport (int firstBlock, int numBlocks);

        /** The transport plays from this position (none: the host gives no time), for at most
            numSamples samples (-1: until stop()), after which it stops by itself. */
        void play (juce::Optional<double> startSeconds, juce::int64 numSamples = -1);
        void stop();

        bool isPlaying() const;

        /** Waits until the transport has stopped and one block has run with it stopped. */
        bool waitUntilStopped (int timeoutMs = 20000);

        /** Waits until this many more blocks have run. */
        bool waitForBlocks (int numBlocks, int timeoutMs = 20000);

        /** The number of channels in each block from now on (a host that changes the layout). */
        void setBlockChannels (int numChannels);

        /** Prepares the processor again between two blocks, at this rate and with this many channels (the
            layout changes with them), as a host does when its device settings change. With afterSamples
            >= 0 it happens once the transport has played exactly that many samples (and it keeps playing);
            with -1, before the next block. */
        void prepareAgain (double newRate, int numChannels, juce::int64 afterSamples = -1);

        /** Scales the input of every block from now on: 0 for a silent input, above 1.12 for one that clips. */
        void setInputGain (float gain) { inputGain = gain; }

        /** The value of a sample that the host hands in; never 0, so that silence stands out. */
        static float signal (juce::int64 n, int channel);

        /** The position the transport reports now, in seconds. */
        double positionSeconds() const;

    protected:
        /** For a derived host, which starts the thread with startHost() once it is fully built: a thread started
            earlier would run blocks through the base class while the rest is still being made. */
        enum class Deferred
        {
            start
        };

        HostAudioThread (Deferred, KaloProcessor&, int numChannels, double sampleRate, int blockSize = 512);

        /** Starts the thread; a derived class calls this at the end of its own constructor. */
        void startHost();

        /** Runs one block; a test may wrap it, for instance to count what it allocates. */
        virtual void process (KaloProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&);

        /** Stops the thread; a derived class calls this in its own destructor. */
        void stopHost();

    private:
        void run() override;

        void applyNewFormat();

        /** The block's input: the host's signal, or what the loop brings back. Lock held. */
        void fillInput (juce::AudioBuffer<float>&, juce::int64 firstPlayed);

        /** What the interface plays of this block: the click track, and the plug-in's output when looped. */
        void keepOutput (const juce::AudioBuffer<float>&, bool transportPlayed, juce::int64 timelineStart);

        KaloProcessor& processor;
        double rate;
        const int blockSize;
        FakePlayHead playHead;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        std::atomic<float> inputGain { 1.0f };

        juce::CriticalSection lock;
        bool transportPlaying = false;
        bool hasPosition = false;
        double startPosition = 0.0;
        juce::int64 played = 0;
        juce::int64 limit = -1;
        int blockChannels = 0;
        juce::int64 blocksRun = 0;
        juce::int64 blocksPlayed = 0; // since the last play()
        int leftOutFrom = -1, leftOutCount = 0;
        double loopStart = 0.0, loopLength = 0.0;

        // The interface: every sample it played, by the host's sample count, while a loop is set.
        std::optional<Loop> loop;
        int loopBlocks = 0;
        std::vector<float> interfaceOutput; // a ring, by hostSamples
        juce::int64 hostSamples = 0;
        juce::int64 clickPeriod = 0;
        float clickLevel = 0.5f;
        juce::Random noise { 12345 };
        juce::int64 stoppedBlocks = 0;
        juce::uint32 playGeneration = 0; // changes with every play()

        // A new format waiting to be prepared, and the position where the current rate took over.
        double newFormatRate = 0.0;
        int newFormatChannels = 0;
        juce::int64 newFormatAfter = -1;
        juce::int64 playedAtRateChange = 0;
        double secondsAtRateChange = 0.0;
    };
} // namespace kalo::test
