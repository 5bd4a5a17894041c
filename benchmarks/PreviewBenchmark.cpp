// Mixing a playing preview into a stereo 512-sample block, against a memcpy of the same block measured the
// same way in the same run. Prints the ratio of the two medians; the goal is a ratio of at most 3.
//
// Blocks come one at a time with time in between, as they do from an audio device: before each block the
// thread spins for a while (untimed, and without system calls, as an audio thread makes none), then the
// block alone is timed, less what reading the clock itself costs. Meanwhile the preview's read-ahead does
// its work on its own thread, as in playback, so every timed block mixes a full block of the file. The
// medians keep a block that was preempted by another program from counting.

#include "plugin/PreviewPlayer.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr int blocks = 20000;
    constexpr auto gapBetweenBlocks = std::chrono::microseconds (200);

    using Clock = std::chrono::steady_clock;

    /** What reading the clock twice costs, taken off every timed block: the median of many tries. */
    double clockCost()
    {
        static const double cost = []
        {
            std::vector<double> tries;

            for (int i = 0; i < 10001; ++i)
            {
                const auto start = Clock::now();
                tries.push_back (std::chrono::duration<double> (Clock::now() - start).count());
            }

            std::nth_element (tries.begin(), tries.begin() + 5000, tries.end());
            return tries[5000];
        }();

        return cost;
    }

    void spin (std::chrono::microseconds time)
    {
        for (const auto end = Clock::now() + time; Clock::now() < end;)
        {
        }
    }

    /** Every block's time, by benchmark. */
    std::map<std::string, std::vector<double>> blockTimes;

    double median (std::vector<double> times)
    {
        std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
        return times[times.size() / 2];
    }

    /** Times work() alone for every block, after getReady() and the gap. */
    template<typename GetReady, typename Work>
    void timeBlocks (benchmark::State& state, const std::string& name, GetReady getReady, Work work)
    {
        auto& times = blockTimes[name];
        times.reserve (blocks);

        for (auto _ : state)
        {
            getReady();
            spin (gapBetweenBlocks);

            const auto start = Clock::now();
            work();
            const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

            state.SetIterationTime (std::max (0.0, seconds - clockCost()));
            times.push_back (std::max (0.0, seconds - clockCost()));
        }
    }

    void copyBlock (benchmark::State& state)
    {
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();

        timeBlocks (
            state, "copyBlock", [] {},
            [&]
            {
                for (int ch = 0; ch < 2; ++ch)
                    std::memcpy (out.getWritePointer (ch), in.getReadPointer (ch), blockSize * sizeof (float));

                benchmark::DoNotOptimize (out.getWritePointer (0));
                benchmark::ClobberMemory();
            });
    }

    void mixPreview (benchmark::State& state)
    {
        constexpr int fileFrames = 48000 * 20;
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview.wav");

        if (! kalo::test::writeWav (file, kalo::test::noise (2, fileFrames, 1), 48000.0))
        {
            state.SkipWithError ("could not write the file to preview");
            return;
        }

        PreviewPlayer player;
        player.prepare (48000.0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();

        timeBlocks (
            state, "mixPreview",
            [&]
            {
                // Start again before the file runs out; a block waits for the read-ahead if it is behind.
                if (player.currentFile() == juce::File() || fileFrames - player.framesPlayed() < 2 * blockSize)
                    player.play (file);

                while (player.framesReady() < blockSize)
                    std::this_thread::yield();
            },
            [&]
            {
                player.mixInto (buffer, 2, false);
                benchmark::DoNotOptimize (buffer.getWritePointer (0));
                benchmark::ClobberMemory();
            });

        player.stop();
    }

    BENCHMARK (copyBlock)->UseManualTime()->Iterations (blocks);
    BENCHMARK (mixPreview)->UseManualTime()->Iterations (blocks);

} // namespace

int main (int argc, char** argv)
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (blockTimes.count ("copyBlock") != 0 && blockTimes.count ("mixPreview") != 0)
    {
        const auto copy = median (blockTimes["copyBlock"]), mix = median (blockTimes["mixPreview"]);
        std::cout << "median block: memcpy " << copy * 1.0e9 << " ns, preview mix " << mix * 1.0e9 << " ns"
                  << std::endl;
        std::cout << "preview mix / memcpy time ratio: " << mix / copy << " (goal <= 3)" << std::endl;
    }

    return 0;
}
