// Previews and the backing track allocate nothing on the audio thread while the message thread starts,
// replaces and stops them and the host's transport starts and stops, in mono and in stereo.

#include "support/AudioThreadStates.h"
#include "support/CountingHost.h"
#include "support/TestHome.h"

using namespace kalo::test;

namespace
{
    class PreviewAllocationTest : public TempHomeTest
    {
    };

    TEST_F (PreviewAllocationTest, TheAudioThreadNeverAllocatesWhilePreviewsStartPlayAndStop)
    {
        for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            KaloProcessor processor;
            ASSERT_TRUE (audio_thread_states::useLayout (processor, set));
            CountingHost host (processor, set.size(), 48000.0);

            ASSERT_NO_FATAL_FAILURE (audio_thread_states::previews (processor, host, tempHome.home()));

            EXPECT_GT (host.blocks.load(), 0);
            EXPECT_EQ (host.allocations.load(), 0u) << set.getDescription();
        }
    }
} // namespace
