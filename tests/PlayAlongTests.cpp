// A file played along with the DAW, and a fitted file heard before its copy is rendered, through the processor
// as a host drives it: clicks in the file must come out where the DAW's timeline has them.

#include "plugin/audio/PluginProcessor.h"
#include "plugin/fit/FitChoice.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <cmath>

using namespace kalo::test;

namespace
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    constexpr int clickPeriod = 24000; // a click every half second
    constexpr int fileFrames = 48000 * 20;
    constexpr int oneMs = 48;

    // A click through a stretcher is smeared a little, and the live and the offline stretcher smear it
    // differently: its centre moves by up to half a millisecond, and by up to a millisecond and a half more when its
    // pitch moves too. Unfitted files play exactly in place.
    constexpr double stretchedTolerance = 1.5 * oneMs;
    constexpr double shiftedTolerance = 2.5 * oneMs;

    /** One block's worth of the DAW's timeline: where it is and whether it plays. */
    struct Step
    {
        double seconds;
        bool playing;
    };

    /** Blocks of a DAW playing from `from` for `seconds`, looping back to loopStart at loopEnd if set. */
    std::vector<Step> playing (double from, double seconds, double loopStart = 0.0, double loopEnd = 0.0)
    {
        std::vector<Step> steps;
        auto now = from;

        for (auto n = (int) (seconds * rate / blockSize); n > 0; --n)
        {
            if (loopEnd > loopStart && now >= loopEnd)
                now = loopStart + (now - loopEnd);

            steps.push_back ({ now, true });
            now += blockSize / rate;
        }

        return steps;
    }

    std::vector<Step> stopped (double at, int blocks) { return std::vector<Step> ((size_t) blocks, { at, false }); }

    /** Where each click's energy is centred, around where it begins: steadier than its first frame above a
        threshold once a stretcher has smeared it a little. */
    std::vector<double> centres (const std::vector<float>& signal)
    {
        std::vector<double> found;

        for (const auto onset : onsets (signal, 0.2f, clickPeriod / 4))
        {
            auto sum = 0.0, weighted = 0.0;

            for (auto i = std::max ((juce::int64) 0, onset - 5 * oneMs);
                 i < std::min ((juce::int64) signal.size(), onset + 15 * oneMs); ++i)
            {
                const auto energy = (double) signal[(size_t) i] * signal[(size_t) i];
                sum += energy;
                weighted += energy * (double) i;
            }

            found.push_back (weighted / sum);
        }

        return found;
    }

    std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
    {
        std::vector<Step> all;

        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    }

    class PlayAlongTest : public TempHomeTest
    {
    protected:
        PlayAlongTest()
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            processor.setBusesLayout (layout);
            processor.prepareToPlay (rate, blockSize);
            processor.setPlayHead (&playHead);
        }

        juce::File clickFile()
        {
            const auto file = tempHome.home().getChildFile ("clicks.wav");
            EXPECT_TRUE (writeWav (file, clicks (2, fileFrames, clickPeriod, rate), rate));
            return file;
        }

        /** Runs the steps as blocks of silent input, giving the reader the time real time would; returns the
            left output with the DAW frame (past the take's start) that each output frame played at. */
        void run (const std::vector<Step>& steps)
        {
            heard.clear();
            at.clear();

            for (const auto& step : steps)
            {
                playHead.position = FakePlayHead::make (step.playing, false, step.seconds, 120.0);

                // Past the file's end nothing more comes to wait for.
                if (step.playing && step.seconds - processor.takeStart.get() - fileStartsAt < fileSeconds - 0.1)
                    runUntil ([&] { return processor.previewPlayer.framesReady() >= blockSize; }, 500);

                juce::AudioBuffer<float> block (2, blockSize);
                block.clear();
                processor.processBlock (block, midi);

                const auto first =
                    (juce::int64) std::llround ((step.seconds - processor.takeStart.get() - fileStartsAt) * rate);

                for (int i = 0; i < blockSize; ++i)
                {
                    heard.push_back (block.getSample (0, i));
                    at.push_back (step.playing ? first + i : std::numeric_limits<juce::int64>::min());
                }
            }
        }

        /** Every click heard, as the file frame it played at, must be within a millisecond of one of the
            file's own clicks. Returns the number heard. */
        int expectClicksInTime (const std::vector<double>& fileClicks, double tolerance = oneMs)
        {
            auto count = 0;

            for (const auto centre : centres (heard))
            {
                const auto frame = at[(size_t) centre];

                if (frame == std::numeric_limits<juce::int64>::min())
                {
                    ADD_FAILURE() << "a click while the DAW stopped, at output frame " << centre;
                    continue;
                }

                const auto place = (double) frame + (centre - std::floor (centre));
                const auto nearest =
                    std::min_element (fileClicks.begin(), fileClicks.end(),
                                      [place] (auto a, auto b) { return std::abs (a - place) < std::abs (b - place); });
                EXPECT_LE (std::abs (place - *nearest), tolerance)
                    << "a click at file frame " << place << " (output frame " << centre << ")";
                ++count;
            }

            return count;
        }

        /** The clicks of a file's left channel, as the same ear finds them. */
        static std::vector<double> clicksOf (const juce::File& file)
        {
            const auto samples = readWav (file);
            return centres (
                std::vector<float> (samples.getReadPointer (0), samples.getReadPointer (0) + samples.getNumSamples()));
        }

        /** The fitted copy as the offline render makes it: what the live fit must sound in time with. */
        juce::File renderCopy (const juce::File& original, kalo::FitSettings settings)
        {
            const auto copy = tempHome.home().getChildFile ("clicks (rendered).wav");
            kalo::TakeFitter fitter (original, copy, settings);
            EXPECT_EQ (fitter.run().outcome, kalo::TakeFitter::Outcome::fitted);
            return copy;
        }

        KaloProcessor processor;
        FakePlayHead playHead;
        juce::MidiBuffer midi;
        double fileSeconds = fileFrames / rate;
        double fileStartsAt = 0.0; // where the file's first frame belongs, past the take's start
        std::vector<float> heard;
        std::vector<juce::int64> at;
    };

    //==============================================================================
    struct AlongCase
    {
        const char* name;
        double takeStart;
        std::vector<Step> steps;
        int atLeastClicks;
        double startsAt = 0.0; // a recorded pass: where it was sung, past the take's start
    };

    void PrintTo (const AlongCase& c, std::ostream* os) { *os << c.name; }

    class PlayAlongCases : public PlayAlongTest, public ::testing::WithParamInterface<AlongCase>
    {
    };

    TEST_P (PlayAlongCases, ClicksLandWhereTheTimelineHasThem)
    {
        const auto& c = GetParam();
        processor.takeStart = c.takeStart;
        const auto file = clickFile();
        PreviewPlayer::Source source (file);
        source.startsAt = c.startsAt;
        fileStartsAt = c.startsAt;
        processor.previewPlayer.playAlong (source);
        ASSERT_TRUE (processor.previewPlayer.isPlayingAlong());

        run (c.steps);
        EXPECT_GE (expectClicksInTime (clicksOf (file)), c.atLeastClicks);
    }

    INSTANTIATE_TEST_SUITE_P (
        Timeline, PlayAlongCases,
        ::testing::Values (
            AlongCase { "fromTheTakesStart", 4.0, playing (4.0, 3.0), 5 },
            AlongCase { "dawAt12TakeAt4", 4.0, playing (12.0, 3.0), 5 },
            AlongCase { "midClickPosition", 1.3, playing (7.77, 3.0), 5 },
            AlongCase { "beforeTheTakeStarts", 6.0, playing (4.5, 3.0), 2 },
            AlongCase { "countIn", 0.0, playing (-1.0, 3.0), 3 },
            AlongCase { "loopOfTwoSeconds", 2.0, playing (4.0, 7.0, 4.0, 6.1), 10 },
            AlongCase { "seekForward", 0.0, join ({ playing (1.0, 1.6), playing (9.3, 2.0) }), 5 },
            AlongCase { "seekBack", 0.0, join ({ playing (8.0, 1.6), playing (2.1, 2.0) }), 5 },
            AlongCase { "stopThenStartElsewhere", 0.0,
                        join ({ playing (3.0, 1.6), stopped (4.6, 30), stopped (10.2, 30), playing (10.2, 2.0) }), 5 },
            AlongCase { "pastTheFilesEnd", 0.0, playing (19.0, 3.0), 1 },
            // A pass sung from 2.25 s into the take sounds from there, between the file's clicks' own half seconds.
            AlongCase { "aPassStartingPastTheTakesStart", 4.0, playing (5.0, 4.0), 4, 2.25 },
            AlongCase { "aPassLoopedOver", 1.0, playing (3.0, 6.0, 3.0, 5.0), 6, 1.75 }));

    //==============================================================================
    TEST_F (PlayAlongTest, AJumpFadesInsteadOfClicking)
    {
        // A steady tone: without a fade, a jump would step from one phase of it to another at once.
        const auto file = tempHome.home().getChildFile ("tone.wav");
        juce::AudioBuffer<float> tone (2, fileFrames);

        for (int i = 0; i < fileFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));

        ASSERT_TRUE (writeWav (file, tone, rate));
        processor.previewPlayer.playAlong (file);

        run (join ({ playing (1.0, 1.0), playing (5.0123, 1.0), stopped (6.0, 10), playing (3.3, 0.5) }));

        // The tone's own steepest step, with room for the fades' slopes; a jump without a fade steps up to 1.
        const auto steepest = 0.5 * juce::MathConstants<double>::twoPi * 440.0 / rate;
        auto worst = 0.0;

        for (size_t i = 1; i < heard.size(); ++i)
            worst = std::max (worst, (double) std::abs (heard[i] - heard[i - 1]));

        EXPECT_LT (worst, steepest * 1.3);
        EXPECT_GT (worst, steepest * 0.9) << "the tone was heard";
    }

    TEST_F (PlayAlongTest, SilentWhileTheDawStopsAndNothingChangesWithItOff)
    {
        const auto file = clickFile();
        processor.previewPlayer.playAlong (file);
        run (join ({ stopped (2.0, 60) }));

        for (auto sample : heard)
            ASSERT_EQ (sample, 0.0f);

        // A preview as before: it stops when the DAW plays.
        processor.previewPlayer.play (file);
        EXPECT_FALSE (processor.previewPlayer.isPlayingAlong());
        run (playing (0.0, 0.2));
        EXPECT_FALSE (processor.previewPlayer.isPlaying (file));
    }

    //==============================================================================
    struct LiveCase
    {
        const char* name;
        double timeRatio;
        int semitones;
    };

    void PrintTo (const LiveCase& c, std::ostream* os) { *os << c.name; }

    class LiveFitCases : public PlayAlongTest, public ::testing::WithParamInterface<LiveCase>
    {
    };

    TEST_P (LiveFitCases, APreviewFittedLiveHasTheCopysTiming)
    {
        const auto& c = GetParam();
        const auto original = clickFile();
        const auto copy = tempHome.home().getChildFile ("clicks (fitted).wav");
        const kalo::FitSettings settings { c.timeRatio, c.semitones, false };

        processor.previewPlayer.play ({ copy, original, settings });
        ASSERT_TRUE (processor.previewPlayer.isPlaying (copy)) << "known by the copy's name";

        // A preview starts once some is read ahead: the first sound is the fitted file's frame 0.
        std::vector<Step> steps;

        for (int i = 0; i < 400; ++i)
            steps.push_back ({ 0.0, false });

        heard.clear();
        playHead.position = FakePlayHead::make (false, false, 0.0, 120.0);

        for (const auto& step : steps)
        {
            juce::ignoreUnused (step);
            runUntil ([&] { return processor.previewPlayer.framesReady() >= 8192; }, 500);
            juce::AudioBuffer<float> block (2, blockSize);
            block.clear();
            processor.processBlock (block, midi);
            heard.insert (heard.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }

        const auto firstSound = std::find_if (heard.begin(), heard.end(), [] (float s) { return s != 0.0f; });
        ASSERT_NE (firstSound, heard.end()) << "the live fit was heard";
        const auto start = (juce::int64) (firstSound - heard.begin());

        at.clear();

        for (size_t i = 0; i < heard.size(); ++i)
            at.push_back ((juce::int64) i - start);

        EXPECT_GE (expectClicksInTime (clicksOf (renderCopy (original, settings)),
                                       c.semitones != 0 ? shiftedTolerance : stretchedTolerance),
                   6);
        EXPECT_TRUE (processor.previewPlayer.isPlaying (copy));
    }

    INSTANTIATE_TEST_SUITE_P (Fits, LiveFitCases,
                              ::testing::Values (LiveCase { "slower", 1.25, 0 }, LiveCase { "faster", 0.8, 0 },
                                                 LiveCase { "upAToneAndSlower", 1.1, 2 },
                                                 LiveCase { "keyOnly", 1.0, -3 }));

    TEST_F (PlayAlongTest, AFitPlayedAlongIsInTheFittedTime)
    {
        const auto original = clickFile();
        const auto copy = tempHome.home().getChildFile ("clicks (fitted).wav");
        processor.takeStart = 2.0;
        const kalo::FitSettings settings { 1.2, 0, false };
        processor.previewPlayer.playAlong ({ copy, original, settings });

        run (join ({ playing (5.0, 2.5), playing (3.1, 2.0) }));
        EXPECT_GE (expectClicksInTime (clicksOf (renderCopy (original, settings)), stretchedTolerance), 6);
    }

    TEST_F (PlayAlongTest, AnOriginalThatCannotBeFittedIsReportedUnderTheCopysName)
    {
        const auto original = tempHome.home().getChildFile ("broken.wav");
        original.replaceWithText ("not audio");
        const auto copy = tempHome.home().getChildFile ("broken (fitted).wav");

        processor.previewPlayer.play ({ copy, original, kalo::FitSettings { 1.2, 0, false } });
        ASSERT_TRUE (runUntil (
            [&]
            {
                run (stopped (0.0, 1));
                return processor.previewPlayer.couldNotRead (copy);
            }));

        for (auto sample : heard)
            ASSERT_EQ (sample, 0.0f);
    }
} // namespace
