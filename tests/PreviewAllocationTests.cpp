#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <thread>

using namespace kalo::test;

namespace
{
    /** A transport the message thread starts and stops while the audio thread reads it. */
    class SwitchedPlayHead : public juce::AudioPlayHead
    {
    public:
        std::atomic<bool> playing { false };

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing.load());
            info.setTimeInSeconds (0.0);
            info.setBpm (120.0);
            return info;
        }
    };

    class PreviewAllocationTest : public TempHomeTest
    {
    };

    TEST_F (PreviewAllocationTest, TheAudioThreadNeverAllocatesWhilePreviewsStartPlayAndStop)
    {
        KaloProcessor processor;
        SwitchedPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 512);
        auto& player = processor.previewPlayer;

        const auto longFile = tempHome.home().getChildFile ("long.wav");
        const auto shortFile = tempHome.home().getChildFile ("short.wav");
        ASSERT_TRUE (writeWav (longFile, noise (2, 480000, 1), 48000.0));
        ASSERT_TRUE (writeWav (shortFile, noise (1, 20000, 2), 44100.0));

        std::atomic<bool> running { true };
        std::atomic<size_t> allocations { 0 };
        std::atomic<juce::int64> blocks { 0 };

        // A real audio thread, a few times faster than real time, while this thread plays the user.
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                midi.ensureSize (64);
                ScopedAllocationCounter counter;

                while (running.load())
                {
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }

                allocations.store (counter.count());
            });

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
        playHead.playing = true; // the DAW starts
        EXPECT_TRUE (ended());

        player.startBacking (longFile, 0.5);
        EXPECT_TRUE (sounding());
        playHead.playing = false; // the backing track stops with the transport
        EXPECT_TRUE (ended());

        running = false;
        audio.join();

        EXPECT_GT (blocks.load(), 0);
        EXPECT_EQ (allocations.load(), 0u);
    }
} // namespace
