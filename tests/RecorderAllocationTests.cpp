// The recorder's audio-thread step allocates nothing in any state, while a host thread plays and the
// message thread arms, finishes and swaps writers as it does for a real take.

#include "support/AudioThreadStates.h"
#include "support/CountingHost.h"
#include "support/TestHome.h"

using namespace kalo::test;

namespace
{
    class RecorderAllocationTest : public TempHomeTest
    {
    protected:
        void SetUp() override
        {
            audio_thread_states::refuseUploads();
            song = audio_thread_states::song();
            take = audio_thread_states::take();
        }

        juce::var song, take;
    };
} // namespace

TEST_F (RecorderAllocationTest, NoStateOfATakeAllocatesOnTheAudioThread)
{
    KaloProcessor processor;
    CountingHost host (processor, 2, 48000.0);

    ASSERT_NO_FATAL_FAILURE (audio_thread_states::everyStateOfATake (processor, host));

    EXPECT_GT (host.blocks.load(), 300);
    EXPECT_EQ (host.allocations.load(), 0u);
}

TEST_F (RecorderAllocationTest, TheStandaloneTransportAllocatesNothing)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KaloProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE (processor.hasStandaloneTransport());

    CountingHost host (processor, 2, 48000.0);
    ASSERT_NO_FATAL_FAILURE (audio_thread_states::standaloneTransport (processor, host, tempHome.home()));

    EXPECT_EQ (host.allocations.load(), 0u);
}
