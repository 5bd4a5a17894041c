/*
 * Tests the preview player inside KaloProcessor: a file or backing track is added on top of the
 * host's input, and nothing else about the audio changes. PreviewTest prepares a layout at 48 kHz
 * with a fake play head whose transport is stopped, writes WAV files into the temporary home, and
 * runs blocks of fresh noise, keeping each input so the output can be checked against input plus
 * the expected file frames. Before a block it waits on the player's read-ahead, so how much of the
 * file a block hears depends on the player and not on thread timing.
 */
#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

using namespace kalo::test;

namespace
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;

    /** A processor in a given layout at 48 kHz, fed blocks of noise the way a host feeds it. */
    class PreviewTest : public TempHomeTest
    {
    protected:
        void prepare (const juce::AudioChannelSet& set)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (rate, blockSize);
            processor.setPlayHead (&playHead);
            // Previews start with the transport stopped, since a running transport ends them.
            stopTransport();
        }

        void stopTransport() { playHead.position = FakePlayHead::make (false, false, 0.0, 120.0); }
        void startTransport() { playHead.position = FakePlayHead::make (true, false, 0.0, 120.0); }

        juce::File writeFile (const char* name, const juce::AudioBuffer<float>& samples, double fileRate = rate)
        {
            const auto file = tempHome.home().getChildFile (name);
            EXPECT_TRUE (writeWav (file, samples, fileRate));
            return file;
        }

        /** Lets the read-ahead keep up with a block, as real time gives it the time to. */
        void waitForReadAhead (juce::int64 fileFrames)
        {
            // The wait is capped at what is left of the file: with 20000 frames and 19968 played
            // it wants 32 frames, not 512, which could never arrive.
            const auto wanted = juce::jmin ((juce::int64) blockSize, fileFrames - player().framesPlayed());
            runUntil ([&] { return player().framesReady() >= wanted; });
        }

        /** Starts a preview of a file of fileFrames frames and runs blocks until some of it has been heard. */
        bool playUntilHeard (const juce::File& file, juce::int64 fileFrames)
        {
            player().play (file);
            // Each pass waits for read-ahead and runs one block; it stops at the first block that
            // played any frame of the file.
            return runUntil (
                [&]
                {
                    waitForReadAhead (fileFrames);
                    runBlock();
                    return player().framesPlayed() > 0;
                });
        }

        /** Runs one block of fresh noise; returns the input it was given and leaves the output in `block`. */
        juce::AudioBuffer<float> runBlock()
        {
            const auto channels = processor.getTotalNumOutputChannels();
            auto input = noise (channels, blockSize, ++blockCount, 0.25f);
            // processBlock works in place on block, so a separate copy of the input stays for
            // comparison.
            block.makeCopyOf (input);
            processor.processBlock (block, midi);
            return input;
        }

        /** True when the last block's output is its input, bit for bit. */
        bool outputIsInput (const juce::AudioBuffer<float>& input) const
        {
            // Exact comparison: any difference, even in the lowest bit, fails.
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (block.getSample (ch, i) != input.getSample (ch, i))
                        return false;

            return true;
        }

        PreviewPlayer& player() { return processor.previewPlayer; }

        KaloProcessor processor;
        FakePlayHead playHead;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
        juce::int64 blockCount = 0;
    };

    //==============================================================================
    struct MixCase
    {
        const char* name;
        juce::AudioChannelSet layout;
        int fileChannels;
    };

    // Makes gtest print a case by its name in failure messages.
    void PrintTo (const MixCase& c, std::ostream* os) { *os << c.name; }

    class PreviewMixTest : public PreviewTest, public ::testing::WithParamInterface<MixCase>
    {
    };

    TEST_P (PreviewMixTest, OutputIsInputPlusTheFileWhilePreviewingAndExactlyTheInputOtherwise)
    {
        const auto c = GetParam();
        prepare (c.layout);
        // 20000 frames is 39 blocks of 512 and 32 frames over, so the last block hears only 32
        // frames of the file.
        const auto fileFrames = 20000; // not a whole number of blocks
        const auto file = writeFile ("preview.wav", noise (c.fileChannels, fileFrames, 7));
        const auto samples = readWav (file);
        ASSERT_EQ (samples.getNumSamples(), fileFrames);

        // The file as each output channel should hear it: a mono file on both sides, both sides in a mono track.
        auto expected = [&] (int outChannel, int frame)
        {
            const auto left = samples.getSample (0, frame);
            // A mono file has only channel 0, which then stands for both sides.
            const auto right = samples.getSample (c.fileChannels > 1 ? 1 : 0, frame);

            if (c.layout.size() == 1)
                return 0.5f * (left + right);

            return outChannel == 0 ? left : right;
        };

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (outputIsInput (runBlock())) << "nothing plays yet";

        player().play (file);
        EXPECT_TRUE (player().isPlaying (file));

        // Stops when the preview ends; the guard bounds the loop far above the 40 blocks the file
        // needs.
        for (int guard = 0; player().isPlaying (file) && guard < 1000; ++guard)
        {
            waitForReadAhead (fileFrames);
            const auto before = player().framesPlayed();
            const auto input = runBlock();
            // Frames of the file this block consumed; frames after them must carry input alone.
            const auto played = (int) (player().framesPlayed() - before);

            for (int ch = 0; ch < c.layout.size(); ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    // In the last block, before is 19968 and played 32, so frames 0 to 31 expect
                    // file frames 19968 to 19999 and the rest expect nothing.
                    const auto heard = i < played ? expected (ch, (int) before + i) : 0.0f;
                    ASSERT_NEAR (block.getSample (ch, i), input.getSample (ch, i) + heard, 1.0e-6f)
                        << "channel " << ch << ", frame " << before + i;
                }
            }
        }

        EXPECT_EQ (player().framesPlayed(), fileFrames) << "every frame of the file, once";
        EXPECT_FALSE (player().isPlaying (file));

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (outputIsInput (runBlock())) << "the preview has ended";
    }

    INSTANTIATE_TEST_SUITE_P (Layouts, PreviewMixTest,
                              ::testing::Values (MixCase { "stereoFileOnStereo", juce::AudioChannelSet::stereo(), 2 },
                                                 MixCase { "monoFileOnStereo", juce::AudioChannelSet::stereo(), 1 },
                                                 MixCase { "stereoFileOnMono", juce::AudioChannelSet::mono(), 2 }));

    //==============================================================================
    TEST_F (PreviewTest, StartingTheTransportStopsThePreviewWithinOneBlockForGood)
    {
        prepare (juce::AudioChannelSet::stereo());
        const auto file = writeFile ("long.wav", noise (2, 96000, 3));
        // 96000 frames are two seconds at 48 kHz, long enough that the preview is still going when
        // the transport starts.
        ASSERT_TRUE (playUntilHeard (file, 96000));

        startTransport();
        EXPECT_TRUE (outputIsInput (runBlock())) << "the block that sees the transport play gets no preview";
        EXPECT_FALSE (player().isPlaying (file));

        stopTransport();

        // Twenty blocks, each with the read-ahead caught up, give a stopped preview every chance
        // to come back.
        for (int i = 0; i < 20; ++i)
        {
            waitForReadAhead (96000);
            EXPECT_TRUE (outputIsInput (runBlock())) << "a stopped preview does not come back";
        }
    }

    TEST_F (PreviewTest, StopAndAnotherFileEndThePreviewAtTheNextBlock)
    {
        prepare (juce::AudioChannelSet::stereo());
        const auto first = writeFile ("first.wav", noise (2, 96000, 11));
        const auto second = writeFile ("second.wav", noise (2, 96000, 12));
        const auto secondSamples = readWav (second);

        ASSERT_TRUE (playUntilHeard (first, 96000));

        // Another file starts from its own beginning.
        player().play (second);
        // Playing another file replaces the first at once, before any block runs.
        EXPECT_FALSE (player().isPlaying (first));
        ASSERT_TRUE (player().isPlaying (second));
        ASSERT_TRUE (runUntil (
            [&]
            {
                waitForReadAhead (96000);
                const auto input = runBlock();

                // Blocks that play nothing of the second file are skipped; the first one that does
                // must open with the file's frame 0 on channel 1.
                if (player().framesPlayed() == 0)
                    return false;

                EXPECT_NEAR (block.getSample (1, 0), input.getSample (1, 0) + secondSamples.getSample (1, 0), 1.0e-6f);
                return true;
            }));

        player().stop();
        EXPECT_FALSE (player().isPlaying (second));
        // Stop ends the preview at the very next block.
        EXPECT_TRUE (outputIsInput (runBlock()));
    }

    TEST_F (PreviewTest, AFileAtAnotherRatePlaysAtItsOwnPitchAndLength)
    {
        prepare (juce::AudioChannelSet::mono());
        constexpr double fileRate = 44100.0;
        constexpr double hz = 441.0;
        const auto fileFrames = 44100; // one second
        juce::AudioBuffer<float> tone (1, fileFrames);

        for (int i = 0; i < fileFrames; ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate));

        const auto file = writeFile ("tone.wav", tone, fileRate);
        player().play (file);

        std::vector<float> heard;

        for (int guard = 0; player().isPlaying (file) && guard < 1000; ++guard)
        {
            // Passes the expected output length, 48000 frames, as the file length for the
            // read-ahead cap.
            waitForReadAhead ((juce::int64) rate);
            const auto before = player().framesPlayed();
            const auto input = runBlock();

            for (int i = 0; i < (int) (player().framesPlayed() - before); ++i)
                heard.push_back (block.getSample (0, i) - input.getSample (0, i));
        }

        // One second of the file is one second at the plug-in's rate, with the same number of cycles.
        EXPECT_NEAR ((double) heard.size(), rate, 2.0);

        int crossings = 0;

        for (size_t i = 1; i < heard.size(); ++i)
            if ((heard[i - 1] < 0.0f) != (heard[i] < 0.0f))
                ++crossings;

        // A sine crosses zero twice a cycle, so 441 cycles at the right pitch give about 882 sign
        // changes.
        EXPECT_NEAR (crossings, 2 * (int) hz, 4);
    }

    TEST_F (PreviewTest, ABackingTrackPlaysWhileTheTransportRunsFromWhereTheTakeStarts)
    {
        prepare (juce::AudioChannelSet::stereo());
        const auto file = writeFile ("mix.wav", noise (2, 96000, 21));
        const auto samples = readWav (file);

        // The transport is 10 ms before the take's start: that much silence comes first.
        const auto leadIn = 480;
        player().startBacking (file, -0.01);
        ASSERT_TRUE (player().isBacking());

        for (int i = 0; i < 3; ++i)
        {
            waitForReadAhead (96000);
            EXPECT_TRUE (outputIsInput (runBlock())) << "it waits for the transport";
        }

        startTransport();
        waitForReadAhead (96000);
        auto input = runBlock();

        for (int i = 0; i < blockSize; ++i)
        {
            // With 480 frames of lead-in, the first 512-frame block hears file frames 0 to 31 in
            // its last 32 frames.
            const auto heard = i < leadIn ? 0.0f : samples.getSample (0, i - leadIn);
            ASSERT_NEAR (block.getSample (0, i), input.getSample (0, i) + heard, 1.0e-6f) << "frame " << i;
        }

        stopTransport();
        EXPECT_TRUE (outputIsInput (runBlock())) << "stopping the transport ends it";
        EXPECT_FALSE (player().isPlaying (file));
    }

    TEST_F (PreviewTest, AnUnreadableFileIsReportedAndChangesNothing)
    {
        prepare (juce::AudioChannelSet::stereo());
        const auto file = tempHome.home().getChildFile ("broken.wav");
        // Text that opens like a WAV file but is not one.
        file.replaceWithText ("RIFF, but not really a WAV file");

        player().play (file);
        ASSERT_TRUE (runUntil (
            [&]
            {
                // Every block, until the failure is reported, must leave the input untouched.
                EXPECT_TRUE (outputIsInput (runBlock()));
                return player().couldNotRead (file);
            }));
        EXPECT_FALSE (player().isPlaying (file));
    }

    TEST_F (PreviewTest, AChangeOfSampleRateEndsThePreview)
    {
        prepare (juce::AudioChannelSet::stereo());
        const auto file = writeFile ("long.wav", noise (2, 96000, 5));
        ASSERT_TRUE (playUntilHeard (file, 96000));

        // Re-preparing at another rate while the preview plays; the next block must be input
        // alone.
        processor.prepareToPlay (96000.0, blockSize);
        EXPECT_TRUE (outputIsInput (runBlock()));
        EXPECT_FALSE (player().isPlaying (file));
    }
} // namespace
