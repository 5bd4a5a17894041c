#include "support/HostAudioThread.h"

#include "support/MessageLoop.h"

namespace kalo::test
{
    HostAudioThread::HostAudioThread (KaloProcessor& p, int numChannels, double sampleRate, int size)
        : juce::Thread ("host audio")
        , processor (p)
        , rate (sampleRate)
        , blockSize (size)
        , buffer (juce::jmax (numChannels, p.getTotalNumOutputChannels()), size)
        , blockChannels (buffer.getNumChannels())
    {
        midi.ensureSize (64);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        if (! processor.hasStandaloneTransport())
            processor.setPlayHead (&playHead);

        startThread (juce::Thread::Priority::high);
    }

    HostAudioThread::~HostAudioThread() { stopHost(); }

    void HostAudioThread::stopHost()
    {
        stopThread (5000);

        if (processor.getPlayHead() == &playHead)
            processor.setPlayHead (nullptr);
    }

    void HostAudioThread::play (juce::Optional<double> startSeconds, juce::int64 numSamples)
    {
        const juce::ScopedLock sl (lock);
        transportPlaying = true;
        hasPosition = startSeconds.hasValue();
        startPosition = startSeconds.orFallback (0.0);
        played = 0;
        limit = numSamples;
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
                return ! transportPlaying && stoppedBlocks > 0;
            },
            timeoutMs);
    }

    bool HostAudioThread::waitForBlocks (int numBlocks, int timeoutMs)
    {
        juce::int64 target = 0;

        {
            const juce::ScopedLock sl (lock);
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

    float HostAudioThread::signal (juce::int64 n, int channel)
    {
        // A pattern that repeats only after 10007 samples and differs between channels, in [0.1, 0.9).
        const auto step = (n * 7919 + channel * 4099) % 10007;
        return (channel % 2 == 0 ? 0.1f : -0.1f) + (channel % 2 == 0 ? 0.8f : -0.8f) * (float) step / 10007.0f;
    }

    double HostAudioThread::positionSeconds() const
    {
        const juce::ScopedLock sl (lock);
        return startPosition + (double) played / rate;
    }

    void HostAudioThread::process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events)
    {
        p.processBlock (block, events);
    }

    void HostAudioThread::run()
    {
        while (! threadShouldExit())
        {
            int n = blockSize;
            int channels = 0;
            juce::int64 first = 0;

            {
                const juce::ScopedLock sl (lock);

                if (transportPlaying && limit >= 0)
                {
                    if (played >= limit)
                        transportPlaying = false;
                    else
                        n = (int) juce::jmin<juce::int64> (n, limit - played);
                }

                channels = blockChannels;
                first = played;

                if (! processor.hasStandaloneTransport())
                {
                    const auto seconds = hasPosition ? juce::Optional<double> (startPosition + (double) played / rate)
                                                     : juce::Optional<double>();
                    playHead.position = FakePlayHead::make (transportPlaying, false, seconds, {});
                }
            }

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, signal (first + i, ch));

            process (processor, block, midi);

            {
                const juce::ScopedLock sl (lock);

                if (transportPlaying)
                    played += n;
                else
                    ++stoppedBlocks;

                ++blocksRun;
            }

            // A few times faster than real time: quick tests, and the recorder thread keeps up.
            wait (juce::jmax (1, (int) (200.0 * n / rate)));
        }
    }
} // namespace kalo::test
