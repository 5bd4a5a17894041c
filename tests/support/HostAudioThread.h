#pragma once

#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"

#include <atomic>
#include <functional>

namespace kalo::test
{
    /** Plays the host's part for a processor: a thread of its own calls processBlock block after block,
        as a DAW's audio thread does, while the test drives the transport from the message thread.

        The input of every block is signal (n, channel), n counting the samples the host has processed
        while playing since the last play(), so a recording can be checked sample by sample. Blocks run
        a few times faster than real time, and the thread never waits for the message thread.
    */
    class HostAudioThread : private juce::Thread
    {
    public:
        HostAudioThread (KaloProcessor&, int numChannels, double sampleRate, int blockSize = 512);
        ~HostAudioThread() override;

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
        /** Runs one block; a test may wrap it, for instance to count what it allocates. */
        virtual void process (KaloProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&);

        /** Stops the thread; a derived class calls this in its own destructor. */
        void stopHost();

    private:
        void run() override;

        void applyNewFormat();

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
