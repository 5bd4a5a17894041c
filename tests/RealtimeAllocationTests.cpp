#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"
#include "support/TestHome.h"

using kalo::test::FakePlayHead;
using kalo::test::ScopedAllocationCounter;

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
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    const juce::Optional<PositionInfo> positions[] = {
        juce::nullopt,
        FakePlayHead::make (true, false, 1.5, 120.0),
        FakePlayHead::make (false, true, 2.0, 97.5),
        FakePlayHead::make (false, false, 0.0, 60.0),
        FakePlayHead::make (true, false, {}, 120.0),
        FakePlayHead::make (true, false, 3.0, {}),
        FakePlayHead::make (false, false, {}, {}),
    };

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        KaloProcessor processor;
        FakePlayHead playHead;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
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
                const auto choice = (size_t) block % (std::size (positions) + 1);

                if (choice == std::size (positions))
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
