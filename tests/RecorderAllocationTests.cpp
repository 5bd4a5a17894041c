// The recorder's audio-thread step allocates nothing in any state, while a host thread plays and the
// message thread arms, finishes and swaps writers as it does for a real take.

#include "support/AudioThreadStates.h"
#include "support/CountingHost.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

using namespace kalo::test;

namespace
{
    class RecorderAllocationTest : public TempHomeTest
    {
    protected:
        void SetUp() override
        {
            // Uploads are refused before the song and take are fetched, so every take these tests
            // arm ends without a successful send.
            audio_thread_states::refuseUploads();
            song = audio_thread_states::song();
            take = audio_thread_states::take();
        }

        // The song and take fetched in SetUp, reused by each arm call in a test.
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

TEST_F (RecorderAllocationTest, AChangeOfRateOrChannelsAllocatesNothing)
{
    KaloProcessor processor;
    CountingHost host (processor, 2, 48000.0);

    // While armed (the take is opened again), then mid-take (the take ends there).
    for (const auto& [rate, channels] : { std::pair { 44100.0, 2 }, std::pair { 96000.0, 1 } })
    {
        // Arming first means the next prepareAgain reaches an armed take, which has to be opened
        // again at the new rate and channel count.
        processor.recorder.arm (song, take);
        host.prepareAgain (rate, channels);
        // The recorder's reported rate changing to the new one shows that the armed take was
        // reopened.
        ASSERT_TRUE (runUntil ([&] { return processor.recorder.getStatus().sampleRate == rate; }));
        // The third argument makes the host prepare again 30000 samples into the 60000-sample
        // play, so the format change lands mid-take.
        host.prepareAgain (48000.0, 2, 30000);
        host.play (0.0, 60000);
        ASSERT_TRUE (host.waitUntilStopped());
        // A take cut short by the format change may end as sent or as failed; either one counts as
        // finished.
        ASSERT_TRUE (runUntil (
            [&]
            {
                const auto state = processor.recorder.getState();
                return state == kalo::VocalRecorder::idle || state == kalo::VocalRecorder::failed;
            }));
    }

    EXPECT_GT (host.blocks.load(), 100);
    EXPECT_EQ (host.allocations.load(), 0u);
}

TEST_F (RecorderAllocationTest, TheStandaloneTransportAllocatesNothing)
{
    // The wrapper type is set only around this construction and reset at once, so that processors
    // built afterwards are not standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KaloProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE (processor.hasStandaloneTransport());

    CountingHost host (processor, 2, 48000.0);
    ASSERT_NO_FATAL_FAILURE (audio_thread_states::standaloneTransport (processor, host, tempHome.home()));

    EXPECT_EQ (host.allocations.load(), 0u);
}
