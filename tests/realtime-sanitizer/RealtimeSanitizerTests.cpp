// Every state of the audio thread under clang's real-time sanitizer. Each processBlock call is marked
// real-time, as a host's audio callback is, so an allocation, a lock, a sleep or a file opened anywhere
// beneath it ends the program with the stack that made it. A host thread plays block after block while
// this thread, the message thread, arms takes, starts previews, stops the transport and prepares again.

#include "plugin/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/HostAudioThread.h"
#include "support/MessageLoop.h"
#include "support/StalledDisk.h"
#include "support/TestAudio.h"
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
        using HostAudioThread::HostAudioThread;
        ~RealtimeHost() override { stopHost(); }

    private:
        void process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events) override
        {
            processRealtime (p, block, events);
        }
    };

    void setLayout (KaloProcessor& processor, const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout)) << set.getDescription();
    }

    std::unique_ptr<KaloProcessor> makeStandaloneProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto processor = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    class RealtimeSanitizerTest : public TempHomeTest
    {
    protected:
        void SetUp() override
        {
            // Takes are sent where nothing listens, so each is refused at once and kept as an unsent vocal.
            KaloApi::appDir().getChildFile ("server.txt").replaceWithText ("http://127.0.0.1:9\n");
        }

        static bool waitForState (KaloProcessor& p, int state)
        {
            return runUntil ([&] { return p.recordState.load() == state; });
        }

        /** Waits until the take is over: sent, refused and kept, or too short to send. */
        static bool waitUntilTakeIsOver (KaloProcessor& p)
        {
            return runUntil (
                [&]
                {
                    const auto state = p.recordState.load();
                    return state == KaloProcessor::idle || state == KaloProcessor::failed;
                });
        }

        /** Records until the take is longer than a second, so that it is kept when it ends. */
        static bool recordASecond (KaloProcessor& p)
        {
            return waitForState (p, KaloProcessor::recording)
                   && runUntil ([&] { return p.samplesRecorded.load() > (juce::int64) p.getSampleRate(); });
        }

        juce::File wavFile (const juce::String& name, int channels, int frames, double rate)
        {
            const auto file = tempHome.home().getChildFile (name);
            EXPECT_TRUE (writeWav (file, noise (channels, frames, frames), rate));
            return file;
        }

        const juce::var song = juce::JSON::parse (R"({"id":"s1","title":"Night Drive","access":"owner"})");
        const juce::var take = juce::JSON::parse (R"({"id":"t1","number":1})");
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
            setLayout (processor, set);
            processor.prepareToPlay (44100.0, 1024);

            juce::AudioBuffer<float> buffer (set.size(), 1024);
            juce::MidiBuffer midi;
            buffer.clear();

            // Hosts hand in shorter blocks than prepared, down to a single sample, and sometimes none.
            for (const auto length : { 1024, 1, 0, 333 })
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), set.size(), length);

                for (const auto& position : positions)
                {
                    playHead.position = position;
                    processor.setPlayHead (&playHead);
                    processRealtime (processor, block, midi);
                }

                processor.setPlayHead (nullptr);
                processRealtime (processor, block, midi);
            }
        }
    }

    //==============================================================================
    TEST_F (RealtimeSanitizerTest, EveryStateOfATake)
    {
        KaloProcessor processor;
        RealtimeHost host (processor, 2, 48000.0);

        // Armed with the transport stopped, then armed and disarmed while blocks keep coming.
        processor.arm (song, take);
        ASSERT_EQ (processor.recordState.load(), KaloProcessor::armed);
        ASSERT_TRUE (host.waitForBlocks (20));

        for (int i = 0; i < 20; ++i)
        {
            processor.disarm();
            processor.arm (song, take);
        }

        // Short takes: recording, the stop transition, and a writer closed and opened again in between.
        for (int i = 0; i < 5; ++i)
        {
            host.play (1.0, 2048 + 512 * i);
            ASSERT_TRUE (host.waitUntilStopped());
            ASSERT_TRUE (waitUntilTakeIsOver (processor));
            processor.arm (song, take);
        }

        // A take kept because it cannot be sent; the host hands in one channel for a while, the file has two.
        host.play (0.0);
        ASSERT_TRUE (recordASecond (processor));
        host.setBlockChannels (1);
        ASSERT_TRUE (host.waitForBlocks (20));
        host.setBlockChannels (2);
        host.stop();
        ASSERT_TRUE (host.waitUntilStopped());
        ASSERT_TRUE (waitForState (processor, KaloProcessor::failed));

        // A stalled disk: blocks are dropped, then the audio thread fills the gap with silence once it writes
        // again, before the blocks that follow.
        processor.arm (song, take);

        {
            StalledDisk stall (processor.recorderThread);
            host.play (0.0);
            ASSERT_TRUE (runUntil ([&] { return processor.samplesRecorded.load() > 60000; }));
            stall.release();
            ASSERT_TRUE (runUntil ([&] { return processor.samplesRecorded.load() > 160000; }));
            host.stop();
            ASSERT_TRUE (host.waitUntilStopped());
        }

        ASSERT_TRUE (waitForState (processor, KaloProcessor::failed));
        ASSERT_TRUE (host.waitForBlocks (20));
    }

    //==============================================================================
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
                processor.arm (song, take);

                {
                    RealtimeHost host (processor, 2, 48000.0);

                    if (recording)
                    {
                        host.play (0.0);
                        ASSERT_TRUE (recordASecond (processor));
                    }
                    else
                    {
                        ASSERT_TRUE (host.waitForBlocks (10));
                    }
                }

                // The host's audio callback has stopped; it prepares the new format and starts it again.
                setLayout (processor, change.channels);

                {
                    RealtimeHost host (processor, change.channels.size(), change.rate);
                    ASSERT_TRUE (host.waitForBlocks (10));
                    host.play (0.0, (juce::int64) change.rate * 2);
                    ASSERT_TRUE (host.waitUntilStopped());
                    ASSERT_TRUE (waitUntilTakeIsOver (processor));
                    ASSERT_TRUE (host.waitForBlocks (10));
                }

                setLayout (processor, juce::AudioChannelSet::stereo());
            }
        }
    }

    //==============================================================================
    TEST_F (RealtimeSanitizerTest, PreviewsStartPlayStopAndMix)
    {
        const auto longFile = wavFile ("long.wav", 2, 480000, 48000.0);
        const auto shortFile = wavFile ("short.wav", 1, 20000, 44100.0);

        for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            KaloProcessor processor;
            setLayout (processor, set);
            RealtimeHost host (processor, set.size(), 48000.0);
            auto& player = processor.previewPlayer;

            auto sounding = [&] { return runUntil ([&] { return player.framesPlayed() > 0; }); };
            auto ended = [&] { return runUntil ([&] { return player.currentFile() == juce::File(); }); };

            player.play (longFile);
            EXPECT_TRUE (sounding());
            player.stop();
            EXPECT_TRUE (ended());

            player.play (longFile);
            EXPECT_TRUE (sounding());
            player.play (shortFile); // replaces the long one while it plays
            EXPECT_TRUE (sounding());
            EXPECT_TRUE (ended()) << "the short file plays to its end";

            player.play (longFile);
            EXPECT_TRUE (sounding());
            host.play (0.0); // the DAW starts: the preview must not land in a recording
            EXPECT_TRUE (ended());
            host.stop();
            ASSERT_TRUE (host.waitUntilStopped());

            // A backing track waits for the transport, plays along and stops with it.
            player.startBacking (longFile, 0.5);
            ASSERT_TRUE (host.waitForBlocks (10));
            host.play (0.5);
            EXPECT_TRUE (sounding());
            host.stop();
            EXPECT_TRUE (ended());

            // An unreadable file is let go without the audio thread noticing more than its absence.
            player.play (tempHome.home().getChildFile ("missing.wav"));
            EXPECT_TRUE (ended());
            ASSERT_TRUE (host.waitForBlocks (10));
        }
    }

    //==============================================================================
    TEST_F (RealtimeSanitizerTest, TheStandaloneTransport)
    {
        const auto backing = wavFile ("backing.wav", 2, 240000, 44100.0);
        const auto processor = makeStandaloneProcessor();
        ASSERT_TRUE (processor->hasStandaloneTransport());

        RealtimeHost host (*processor, 2, 48000.0);
        auto& transport = processor->standaloneTransport;

        // Play and Stop with nothing armed.
        transport.play();
        ASSERT_TRUE (runUntil ([&] { return transport.getSeconds() > 0.0; }));
        transport.stop();
        ASSERT_TRUE (host.waitForBlocks (5));

        // Short takes started and ended by the window's buttons.
        for (int i = 0; i < 5; ++i)
        {
            processor->arm (song, take);
            transport.play();
            ASSERT_TRUE (waitForState (*processor, KaloProcessor::recording));
            ASSERT_TRUE (host.waitForBlocks (3));
            transport.stop();
            ASSERT_TRUE (waitUntilTakeIsOver (*processor));
        }

        // A take sung over the backing track, as the app does it: the track starts with Play, stops with Stop.
        processor->arm (song, take);
        processor->previewPlayer.startBacking (backing);
        transport.play();
        ASSERT_TRUE (recordASecond (*processor));
        EXPECT_GT (processor->previewPlayer.framesPlayed(), 0);
        transport.stop();
        ASSERT_TRUE (waitForState (*processor, KaloProcessor::failed));
        ASSERT_TRUE (runUntil ([&] { return processor->previewPlayer.currentFile() == juce::File(); }));
        ASSERT_TRUE (host.waitForBlocks (5));
    }
} // namespace
