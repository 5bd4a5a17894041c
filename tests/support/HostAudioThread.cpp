/*
 * Plays a processor from a thread of its own as a host would. Each pass of run() takes the lock,
 * applies a pending format change, shortens the block to end at the play limit, loop end or format
 * change, and sets the fake play head; it then fills the input, runs process() and books the
 * output and the counters. The message thread steers it through play(), stop(), setLoop(),
 * prepareAgain() and the other setters, which take the same lock. A loop feeds each block's output
 * back into later input through a ring, one round trip later.
 */
#include "support/HostAudioThread.h"

#include "support/MessageLoop.h"
#include "support/RecorderProbe.h"

namespace kalo::test
{
    namespace
    {
        // A quarter of the recorder's FIFO: well before it fills, whatever the rate.
        constexpr int diskBehindSamples = 8192;

        // The longest loop a test sets, and the longest block, with room to spare.
        constexpr size_t interfaceRingSamples = 1 << 16;
    } // namespace

    // CountingHost uses the deferred constructor instead and starts the thread in its own
    // constructor, so its overridden process() is in place when the thread first calls it.
    HostAudioThread::HostAudioThread (KaloProcessor& p, int numChannels, double sampleRate, int size)
        : HostAudioThread (Deferred::start, p, numChannels, sampleRate, size)
    {
        startHost();
    }

    HostAudioThread::HostAudioThread (Deferred, KaloProcessor& p, int numChannels, double sampleRate, int size)
        : juce::Thread ("host audio")
        , processor (p)
        , rate (sampleRate)
        , blockSize (size)
        , buffer (juce::jmax (numChannels, p.getTotalNumOutputChannels()), size)
        , blockChannels (buffer.getNumChannels())
    {
        midi.ensureSize (64);
        // The processor is prepared before the thread starts, so the first block comes to a
        // prepared processor.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        // A processor with its own transport keeps its play head; any other reads the fake one,
        // which run() rewrites before each block.
        if (! processor.hasStandaloneTransport())
            processor.setPlayHead (&playHead);
    }

    void HostAudioThread::startHost() { startThread (juce::Thread::Priority::high); }

    HostAudioThread::~HostAudioThread() { stopHost(); }

    void HostAudioThread::stopHost()
    {
        stopThread (5000);

        // The play head is detached only if it is still this object's, so the processor keeps no
        // pointer to a member that is about to go.
        if (processor.getPlayHead() == &playHead)
            processor.setPlayHead (nullptr);
    }

    void HostAudioThread::play (juce::Optional<double> startSeconds, juce::int64 numSamples)
    {
        const juce::ScopedLock sl (lock);
        // The generation lets run() tell a block that began before this play() from one that began
        // after it.
        ++playGeneration;
        transportPlaying = true;
        hasPosition = startSeconds.hasValue();
        startPosition = startSeconds.orFallback (0.0);
        played = 0;
        blocksPlayed = 0;
        playedAtRateChange = 0;
        secondsAtRateChange = 0.0;
        // A negative numSamples means no limit; otherwise run() stops the transport once played
        // reaches it.
        limit = numSamples;
    }

    void HostAudioThread::setLoop (std::optional<Loop> newLoop)
    {
        const juce::ScopedLock sl (lock);
        loop = newLoop;
        loopBlocks = 0;
        // Clearing the ring means a new loop never hears output from before it was set.
        interfaceOutput.assign (interfaceRingSamples, 0.0f);
    }

    int HostAudioThread::roundTrip() const
    {
        const juce::ScopedLock sl (lock);
        // One block plus the loop's extra samples, e.g. 512 + 100 = 612; 0 with no loop.
        return loop.has_value() ? blockSize + loop->extraSamples : 0;
    }

    void HostAudioThread::setClickTrack (juce::int64 periodSamples, float level)
    {
        const juce::ScopedLock sl (lock);
        clickPeriod = periodSamples;
        clickLevel = level;
    }

    void HostAudioThread::setLoopRegion (double startSeconds, double lengthSeconds)
    {
        const juce::ScopedLock sl (lock);
        loopStart = startSeconds;
        loopLength = lengthSeconds;
    }

    void HostAudioThread::leaveOutTransport (int firstBlock, int numBlocks)
    {
        const juce::ScopedLock sl (lock);
        // Counted in blocksPlayed since play(): blocks in [firstBlock, firstBlock + numBlocks) get
        // an empty play head answer.
        leftOutFrom = firstBlock;
        leftOutCount = numBlocks;
    }

    void HostAudioThread::fillInput (juce::AudioBuffer<float>& block, juce::int64 firstPlayed)
    {
        const auto n = block.getNumSamples();
        const auto gain = inputGain.load();

        if (! loop.has_value())
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, gain * signal (firstPlayed + i, ch));

            return;
        }

        const auto trip = blockSize + loop->extraSamples;
        // Every dropEvery-th looped block hears silence from the ring, e.g. dropEvery 4 drops
        // blocks 4, 8 and 12; the DC offset and the noise are still added.
        const auto dropped = loop->dropEvery > 0 && ++loopBlocks % loop->dropEvery == 0;

        for (int i = 0; i < n; ++i)
        {
            // Reads what the output wrote one round trip earlier on the host's running count;
            // until that much has run, the ring part is silent.
            const auto from = hostSamples + i - trip;
            auto value = dropped || from < 0
                             ? 0.0f
                             : loop->gain * interfaceOutput[(size_t) (from % (juce::int64) interfaceRingSamples)];
            value += loop->dcOffset;

            if (loop->noiseLevel > 0.0f)
                value += loop->noiseLevel * (2.0f * noise.nextFloat() - 1.0f);

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, gain * value);
        }
    }

    void HostAudioThread::keepOutput (const juce::AudioBuffer<float>& block, bool transportPlayed,
                                      juce::int64 timelineStart)
    {
        const auto n = block.getNumSamples();

        for (int i = 0; i < n; ++i)
        {
            auto value = 0.0f;

            if (transportPlayed && clickPeriod > 0)
            {
                const auto t = timelineStart + i;
                // The double modulo keeps the phase in [0, clickPeriod) for negative times, e.g. t
                // = -3 with period 10 gives 7.
                const auto inPeriod = ((t % clickPeriod) + clickPeriod) % clickPeriod;

                if (inPeriod == 0)
                    value += clickLevel;
            }

            // Only channel 0 of the plugin's output goes back, added to any click.
            if (loop.has_value() && loop->carriesPluginOutput && block.getNumChannels() > 0)
                value += block.getSample (0, i);

            // The ring stays empty until setLoop first runs, so without a loop nothing is kept.
            if (! interfaceOutput.empty())
                interfaceOutput[(size_t) ((hostSamples + i) % (juce::int64) interfaceRingSamples)] = value;
        }

        // hostSamples counts every block, playing or not; both the ring's writes and its reads
        // index by it.
        hostSamples += n;
    }

    void HostAudioThread::stop()
    {
        const juce::ScopedLock sl (lock);
        transportPlaying = false;
        stoppedBlocks = 0;
    }

    bool HostAudioThread::isPlaying() const
    {
        const juce::ScopedLock sl (lock);
        return transportPlaying;
    }

    bool HostAudioThread::waitUntilStopped (int timeoutMs)
    {
        return runUntil (
            [this]
            {
                const juce::ScopedLock sl (lock);
                // Needs a block that began stopped after stop(), which stoppedBlocks counting
                // again from 0 provides.
                return ! transportPlaying && stoppedBlocks > 0;
            },
            timeoutMs);
    }

    bool HostAudioThread::waitForBlocks (int numBlocks, int timeoutMs)
    {
        juce::int64 target = 0;

        {
            const juce::ScopedLock sl (lock);
            // The target is taken from the count now, so this waits for numBlocks more than have
            // already run.
            target = blocksRun + numBlocks;
        }

        return runUntil (
            [this, target]
            {
                const juce::ScopedLock sl (lock);
                return blocksRun >= target;
            },
            timeoutMs);
    }

    void HostAudioThread::setBlockChannels (int numChannels)
    {
        const juce::ScopedLock sl (lock);
        blockChannels = juce::jlimit (1, buffer.getNumChannels(), numChannels);
    }

    void HostAudioThread::prepareAgain (double newRate, int numChannels, juce::int64 afterSamples)
    {
        const juce::ScopedLock sl (lock);
        newFormatRate = newRate;
        newFormatChannels = juce::jlimit (1, buffer.getNumChannels(), numChannels);
        // A negative afterSamples applies at the next block; otherwise the change applies at the
        // block that begins at exactly that played count, and run() ends the block before it
        // there.
        newFormatAfter = afterSamples;
    }

    void HostAudioThread::applyNewFormat()
    {
        // Called with the lock held, between two blocks: the processor is not running.
        if (newFormatChannels != processor.getTotalNumInputChannels())
        {
            // Any count other than 1 becomes stereo.
            const auto set = newFormatChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            processor.setBusesLayout (layout);
        }

        // Seconds played at the old rate are banked before the rate changes, so the position stays
        // continuous: e.g. 48000 samples at 48000 Hz add 1.0 s, and counting then restarts at the
        // new rate.
        secondsAtRateChange += (double) (played - playedAtRateChange) / rate;
        playedAtRateChange = played;
        rate = newFormatRate;
        blockChannels = newFormatChannels;
        newFormatRate = 0.0;
        newFormatAfter = -1;

        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    float HostAudioThread::signal (juce::int64 n, int channel)
    {
        // A pattern that repeats only after 10007 samples and differs between channels, in [0.1, 0.9).
        const auto step = (n * 7919 + channel * 4099) % 10007;
        return (channel % 2 == 0 ? 0.1f : -0.1f) + (channel % 2 == 0 ? 0.8f : -0.8f) * (float) step / 10007.0f;
    }

    double HostAudioThread::positionSeconds() const
    {
        const juce::ScopedLock sl (lock);
        return startPosition + secondsAtRateChange + (double) (played - playedAtRateChange) / rate;
    }

    void HostAudioThread::process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events)
    {
        // The default hands the block straight to the processor; CountingHost wraps it to count
        // allocations.
        p.processBlock (block, events);
    }

    void HostAudioThread::run()
    {
        while (! threadShouldExit())
        {
            int n = blockSize;
            int channels = 0;
            juce::int64 first = 0;
            bool blockPlays = false;
            juce::uint32 blockGeneration = 0;
            juce::int64 timelineStart = 0;

            {
                const juce::ScopedLock sl (lock);

                // A change with no offset applies at once; one with an offset applies only while
                // playing, once played equals it.
                if (newFormatRate > 0.0 && (newFormatAfter < 0 || (transportPlaying && played == newFormatAfter)))
                    applyNewFormat();

                if (transportPlaying && limit >= 0)
                {
                    // E.g. a limit of 1000 with 800 played and 512-sample blocks gives a last
                    // block of 200.
                    if (played >= limit)
                        transportPlaying = false;
                    else
                        n = (int) juce::jmin<juce::int64> (n, limit - played);
                }

                // A loop jumps back at its end, and a block ends there.
                if (transportPlaying && loopLength > 0.0)
                {
                    auto position = startPosition + secondsAtRateChange + (double) (played - playedAtRateChange) / rate;

                    // Half a sample of tolerance counts a position within rounding of the end as
                    // at the end; lowering startPosition makes positionSeconds jump back too.
                    if (position >= loopStart + loopLength - 0.5 / rate)
                    {
                        startPosition -= loopLength;
                        position -= loopLength;
                    }

                    // E.g. 0.01 s left at 48000 Hz gives a 480-sample block; a toEnd of 0 or less
                    // leaves the length alone.
                    if (const auto toEnd = std::llround ((loopStart + loopLength - position) * rate); toEnd > 0)
                        n = (int) juce::jmin<juce::int64> (n, toEnd);
                }

                // A block ends where the format is to change.
                if (transportPlaying && newFormatRate > 0.0 && newFormatAfter > played)
                    n = (int) juce::jmin<juce::int64> (n, newFormatAfter - played);

                // The block's settings are copied under the lock, so setters called while it runs
                // take effect at the next block.
                channels = blockChannels;
                first = played;
                blockPlays = transportPlaying;
                blockGeneration = playGeneration;

                const auto now = startPosition + secondsAtRateChange + (double) (played - playedAtRateChange) / rate;
                // The click period is measured against this position in samples.
                timelineStart = std::llround (now * rate);

                if (! processor.hasStandaloneTransport())
                {
                    const auto seconds = hasPosition ? juce::Optional<double> (now) : juce::Optional<double>();
                    const auto leftOut = transportPlaying && blocksPlayed >= leftOutFrom
                                         && blocksPlayed < (juce::int64) leftOutFrom + leftOutCount;
                    playHead.position = leftOut ? juce::Optional<juce::AudioPlayHead::PositionInfo>()
                                                : FakePlayHead::make (transportPlaying, false, seconds, {});
                }
            }

            // The block refers to the preallocated buffer's channels rather than owning new ones.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

            {
                const juce::ScopedLock sl (lock);
                // The lock is released while the processor runs; fillInput and keepOutput take it
                // again because they read the loop and the ring that setLoop replaces.
                fillInput (block, first);
            }

            process (processor, block, midi);

            {
                const juce::ScopedLock sl (lock);
                keepOutput (block, blockPlays, timelineStart);

                if (blockPlays)
                    ++blocksPlayed;

                // The block counts as the transport was when it began: play() or stop() may have come while
                // it ran, and a block that began stopped is no part of the play() that came meanwhile.
                if (! blockPlays)
                    ++stoppedBlocks;
                else if (blockGeneration == playGeneration)
                    played += n;

                ++blocksRun;
            }

            // A few times faster than real time keeps the tests quick. A DAW plays in real time, though, and
            // on a busy machine the recorder's disk thread can fall behind a host that runs five times faster:
            // while it is behind, blocks come at a DAW's pace, so only a disk that really stalls loses audio.
            const auto diskBehind = RecorderProbe::samplesWaitingForDisk (processor.recorder) > diskBehindSamples;
            // Sleeps for a fifth of the block's duration, e.g. 512 samples at 48000 Hz gives 2 ms,
            // or for its whole duration while the disk is behind; never less than 1 ms.
            wait (juce::jmax (1, (int) ((diskBehind ? 1000.0 : 200.0) * n / rate)));
        }
    }
} // namespace kalo::test
