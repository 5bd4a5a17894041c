// The recorder's audio-thread step allocates nothing in any state, while a host thread plays and the
// message thread arms, finishes and swaps writers as it does for a real take.

#include "support/AllocationCounter.h"
#include "support/HostAudioThread.h"
#include "support/MessageLoop.h"
#include "support/StalledDisk.h"
#include "support/TestHome.h"

using namespace kalo::test;

namespace
{
    /** A host thread that counts the heap allocations made inside processBlock. */
    class CountingHost final : public HostAudioThread
    {
    public:
        using HostAudioThread::HostAudioThread;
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

    class RecorderAllocationTest : public TempHomeTest
    {
    protected:
        void SetUp() override
        {
            // Uploads fail at once: nothing listens there.
            KaloApi::appDir().getChildFile ("server.txt").replaceWithText ("http://127.0.0.1:9\n");

            song = juce::JSON::parse (R"({"id":"s1","title":"Night Drive","access":"owner"})");
            take = juce::JSON::parse (R"({"id":"t1","number":1})");
        }

        bool waitForState (KaloProcessor& p, int state)
        {
            return runUntil ([&] { return p.recordState.load() == state; });
        }

        juce::var song, take;
    };
} // namespace

TEST_F (RecorderAllocationTest, NoStateOfATakeAllocatesOnTheAudioThread)
{
    KaloProcessor processor;
    CountingHost host (processor, 2, 48000.0);

    // Armed, with the transport stopped; then armed and disarmed while blocks keep coming.
    processor.arm (song, take);
    ASSERT_TRUE (host.waitForBlocks (20));

    for (int i = 0; i < 50; ++i)
    {
        processor.disarm();
        processor.arm (song, take);
    }

    // Short takes: recording, the stop transition, and a writer closed and opened again in between.
    for (int i = 0; i < 10; ++i)
    {
        host.play (1.0, 2048 + 512 * i);
        ASSERT_TRUE (host.waitUntilStopped());
        ASSERT_TRUE (waitForState (processor, KaloProcessor::idle));
        processor.arm (song, take);
    }

    // A stalled disk: blocks are dropped, then silence fills the gap once it writes again.
    {
        StalledDisk stall (processor.recorderThread);
        host.play (0.0);
        ASSERT_TRUE (runUntil ([&] { return processor.samplesRecorded.load() > 60000; }));
        stall.release();
        ASSERT_TRUE (runUntil ([&] { return processor.samplesRecorded.load() > 100000; }));
        host.stop();
        ASSERT_TRUE (host.waitUntilStopped());
    }

    ASSERT_TRUE (waitForState (processor, KaloProcessor::failed));
    ASSERT_TRUE (host.waitForBlocks (20));

    EXPECT_GT (host.blocks.load(), 300);
    EXPECT_EQ (host.allocations.load(), 0u);
}

TEST_F (RecorderAllocationTest, AChangeOfRateOrChannelsAllocatesNothing)
{
    KaloProcessor processor;
    CountingHost host (processor, 2, 48000.0);

    // While armed (the take is opened again), then mid-take (the take ends there).
    for (const auto& [rate, channels] : { std::pair { 44100.0, 2 }, std::pair { 96000.0, 1 } })
    {
        processor.arm (song, take);
        host.prepareAgain (rate, channels);
        ASSERT_TRUE (runUntil ([&] { return processor.sampleRate.get() == rate; }));
        host.prepareAgain (48000.0, 2, 30000);
        host.play (0.0, 60000);
        ASSERT_TRUE (host.waitUntilStopped());
        ASSERT_TRUE (runUntil (
            [&]
            {
                const auto state = processor.recordState.load();
                return state == KaloProcessor::idle || state == KaloProcessor::failed;
            }));
    }

    EXPECT_GT (host.blocks.load(), 100);
    EXPECT_EQ (host.allocations.load(), 0u);
}

TEST_F (RecorderAllocationTest, TheStandaloneTransportAllocatesNothing)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KaloProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE (processor.hasStandaloneTransport());

    CountingHost host (processor, 2, 48000.0);
    processor.arm (song, take);

    for (int i = 0; i < 10; ++i)
    {
        processor.standaloneTransport.play();
        ASSERT_TRUE (waitForState (processor, KaloProcessor::recording));
        ASSERT_TRUE (host.waitForBlocks (3));
        processor.standaloneTransport.stop();
        ASSERT_TRUE (waitForState (processor, KaloProcessor::idle));
        processor.arm (song, take);
    }

    EXPECT_EQ (host.allocations.load(), 0u);
}
