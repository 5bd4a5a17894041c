// Every state of the audio thread under clang's real-time sanitizer. Each processBlock call is marked
// real-time, as a host's audio callback is, so an allocation, a lock, a sleep or a file opened anywhere
// beneath it ends the program with the stack that made it. A host thread plays block after block while
// this thread, the message thread, arms takes, starts previews, stops the transport and prepares again.

#include "plugin/audio/PluginProcessor.h"
#include "support/AudioThreadStates.h"
#include "support/HostAudioThread.h"
#include "support/TestHome.h"

#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

// The sanitizer runtime's own entry points; clang 19 ships no header that declares them.
extern "C"
{
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

using namespace kalo::test;
namespace states = kalo::test::audio_thread_states;

namespace
{
    /** The calling thread is real-time while this lives. */
    class RealtimeScope final
    {
    public:
        RealtimeScope() { __rtsan_realtime_enter(); }
        ~RealtimeScope() { __rtsan_realtime_exit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE (RealtimeScope)
    };

    void processRealtime (KaloProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const RealtimeScope realtime;
        processor.processBlock (buffer, midi);
    }

    /** A host whose audio callback is real-time, as a DAW's is. */
    class RealtimeHost final : public HostAudioThread
    {
    public:
        RealtimeHost (KaloProcessor& p, int numChannels, double sampleRate, int blockSize = 512)
            : HostAudioThread (Deferred::start, p, numChannels, sampleRate, blockSize)
        {
            startHost();
        }
        ~RealtimeHost() override { stopHost(); }

    private:
        void process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events) override
        {
            processRealtime (p, block, events);
        }
    };

    class RealtimeSanitizerTest : public TempHomeTest
    {
    protected:
        void SetUp() override { states::refuseUploads(); }
    };

    //==============================================================================
    /** A host play head that misbehaves when the processor asks it where the transport is. */
    class MisbehavingPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit MisbehavingPlayHead (std::function<void()> f)
            : fault (std::move (f))
        {
        }

        juce::Optional<PositionInfo> getPosition() const override
        {
            fault();
            return {};
        }

    private:
        std::function<void()> fault;
    };

    void* volatile sink = nullptr;

    // Without this, zero reports could also mean a sanitizer that watches nothing.
    TEST_F (RealtimeSanitizerTest, AnythingUnsafeBeneathProcessBlockEndsTheProgram)
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");

        struct Case
        {
            const char* what;
            std::function<void()> fault;
            const char* report;
        };

        const Case cases[] = {
            { "an allocation", [] { sink = std::malloc (16); }, "unsafe function `malloc`" },
            { "a lock",
              []
              {
                  std::mutex mutex;
                  const std::lock_guard<std::mutex> lock (mutex);
              },
              "unsafe function `pthread_mutex_lock`" },
            { "a sleep", [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); },
              "unsafe function `nanosleep`" },
            { "a file opened", [] { ::close (::open ("/dev/null", O_RDONLY)); }, "unsafe function `open`" },
        };

        for (const auto& c : cases)
        {
            KaloProcessor processor;
            MisbehavingPlayHead playHead (c.fault);
            processor.setPlayHead (&playHead);
            processor.prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            EXPECT_DEATH (processRealtime (processor, buffer, midi), c.report) << c.what;
            processor.setPlayHead (nullptr);
        }
    }

    //==============================================================================
    TEST_F (RealtimeSanitizerTest, PassThroughWhateverTheHostSays)
    {
        ASSERT_NO_FATAL_FAILURE (states::passThrough (processRealtime));
    }

    TEST_F (RealtimeSanitizerTest, EveryStateOfATake)
    {
        KaloProcessor processor;
        RealtimeHost host (processor, 2, 48000.0);
        ASSERT_NO_FATAL_FAILURE (states::everyStateOfATake (processor, host));
    }

    // The host prepares again at another rate or with other channels while a take records, as the standalone
    // app does when its device settings change, then goes on playing; and the same while merely armed.
    TEST_F (RealtimeSanitizerTest, PreparedAgainDuringATake)
    {
        struct Change
        {
            double rate;
            juce::AudioChannelSet channels;
        };

        for (const auto& change :
             { Change { 96000.0, juce::AudioChannelSet::stereo() }, Change { 44100.0, juce::AudioChannelSet::mono() } })
        {
            KaloProcessor processor;

            for (const auto recording : { true, false })
            {
                processor.recorder.arm (states::song(), states::take());

                {
                    RealtimeHost host (processor, 2, 48000.0);

                    if (recording)
                    {
                        host.play (0.0);
                        ASSERT_TRUE (states::recordASecond (processor));
                    }
                    else
                    {
                        ASSERT_TRUE (host.waitForBlocks (10));
                    }
                }

                // The host's audio callback has stopped; it prepares the new format and starts it again.
                ASSERT_TRUE (states::useLayout (processor, change.channels));

                {
                    RealtimeHost host (processor, change.channels.size(), change.rate);
                    ASSERT_TRUE (host.waitForBlocks (10));
                    host.play (0.0, (juce::int64) change.rate * 2);
                    ASSERT_TRUE (host.waitUntilStopped());
                    ASSERT_TRUE (states::waitUntilTakeIsOver (processor));
                    ASSERT_TRUE (host.waitForBlocks (10));
                }

                ASSERT_TRUE (states::useLayout (processor, juce::AudioChannelSet::stereo()));
            }
        }
    }

    TEST_F (RealtimeSanitizerTest, PreviewsStartPlayStopAndMix)
    {
        for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            KaloProcessor processor;
            ASSERT_TRUE (states::useLayout (processor, set));
            RealtimeHost host (processor, set.size(), 48000.0);
            ASSERT_NO_FATAL_FAILURE (states::previews (processor, host, tempHome.home())) << set.getDescription();
        }
    }

    TEST_F (RealtimeSanitizerTest, TheStandaloneTransport)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        KaloProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        RealtimeHost host (processor, 2, 48000.0);
        ASSERT_NO_FATAL_FAILURE (states::standaloneTransport (processor, host, tempHome.home()));
    }
} // namespace
