#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadStates.h"
#include "support/FakePlayHead.h"
#include "support/TestHome.h"

using kalo::test::FakePlayHead;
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
    const auto positions = FakePlayHead::variedAnswers();

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        KaloProcessor processor;
        FakePlayHead playHead;

        ASSERT_TRUE (audio_thread_states::useLayout (processor, set));
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (set.size(), 512);
        juce::MidiBuffer midi;
        midi.ensureSize (64);
        buffer.clear();

        std::size_t allocations = 0;

        {
            ScopedAllocationCounter counter;

            for (int block = 0; block < 5000; ++block)
            {
                const auto choice = (size_t) block % (positions.size() + 1);

                if (choice == positions.size())
                {
                    processor.setPlayHead (nullptr);
                }
                else
                {
                    playHead.position = positions[choice];
                    processor.setPlayHead (&playHead);
                }

                processor.processBlock (buffer, midi);
            }

            allocations = counter.count();
        }

        EXPECT_EQ (allocations, 0u) << set.getDescription();
    }
}
