/*
 * Checks that the allocation counter sees heap allocations made on its own thread, then counts
 * allocations across thousands of processBlock calls. Each call is wrapped in a fresh counter,
 * driven by the pass-through audio-thread states helper.
 */
#include "plugin/audio/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadStates.h"
#include "support/TestHome.h"

using kalo::test::ScopedAllocationCounter;
namespace audio_thread_states = kalo::test::audio_thread_states;

namespace
{
    class RealtimeTest : public kalo::test::TempHomeTest
    {
    };

    // Keeps the compiler from removing allocations whose results are never used.
    void* volatile sink = nullptr;
} // namespace

TEST_F (RealtimeTest, CounterSeesAllocationsOnThisThread)
{
    // One new and one malloc make a count of 2. The matching delete and free are left out, so
    // releases are not counted.
    ScopedAllocationCounter counter;
    auto* p = new int (3);
    sink = p;
    auto* q = std::malloc (16);
    sink = q;
    delete p;
    std::free (q);
    EXPECT_EQ (counter.count(), 2u);
}

TEST_F (RealtimeTest, ProcessBlockNeverAllocates)
{
    std::size_t allocations = 0, blocks = 0;

    ASSERT_NO_FATAL_FAILURE (audio_thread_states::passThrough (
        [&] (KaloProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            // A counter is scoped to each call, so only allocations made inside processBlock are
            // summed, not the helper's own setup between blocks.
            const ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.count();
            ++blocks;
        }));

    // The block count guards against a vacuous pass: zero allocations from too few blocks would
    // prove little.
    EXPECT_GT (blocks, 5000u);
    EXPECT_EQ (allocations, 0u);
}
