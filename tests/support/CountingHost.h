#pragma once

#include "support/AllocationCounter.h"
#include "support/HostAudioThread.h"

#include <atomic>

namespace kalo::test
{
    /** A host thread that counts the heap allocations made inside processBlock. Only usable in a program that
        links AllocationCounter.cpp. */
    class CountingHost final : public HostAudioThread
    {
    public:
        CountingHost (KaloProcessor& p, int numChannels, double sampleRate, int blockSize = 512)
            : HostAudioThread (Deferred::start, p, numChannels, sampleRate, blockSize)
        {
            startHost();
        }
        ~CountingHost() override { stopHost(); }

        std::atomic<std::size_t> allocations { 0 };
        std::atomic<juce::int64> blocks { 0 };

    private:
        void process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events) override
        {
            std::size_t counted = 0;

            {
                ScopedAllocationCounter counter;
                p.processBlock (block, events);
                counted = counter.count();
            }

            allocations += counted;
            ++blocks;
        }
    };
} // namespace kalo::test
