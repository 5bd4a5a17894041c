// Mixing a playing preview into a stereo 512-sample block, against a memcpy of the same block measured the
// same way in the same run. Prints the ratio of the two medians; the goal is a ratio of at most 3.
//
// Blocks come one at a time with time in between, as they do from an audio device: before each block the
// thread spins for a while (untimed, and without system calls, as an audio thread makes none), then the
// block alone is timed, less what reading the clock itself costs. Meanwhile the preview's read-ahead does
// its work on its own thread, as in playback. The blocks come far faster than in real time, where the
// read-ahead stays most of its buffer ahead of the audio; so before each block the run waits (untimed) until
// it is that far ahead again, and every timed block mixes a full block of the file read well before. The
// medians keep a block that was preempted by another program from counting.
//
// The samples a preview mixes were written by another thread, on another core: bringing them over costs
// more than copying a block that is at hand. A second reference copies a block out of a ring that a thread
// of its own keeps filled the same way; the ratio against it shows what the preview adds to that.
//
// Every wait has a limit, so the run ends on its own (with an error) if the audio ever stops coming.

#include "plugin/audio/PreviewPlayer.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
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

    // How far ahead of the audio the read-ahead is before each block, as in real-time playback, where it
    // reads many times faster than the file plays.
    constexpr int readAheadLikeRealTime = 32 * blockSize;

    // Far longer than the read-ahead ever needs to get there; past it the run stops instead of waiting on.
    constexpr auto readAheadPatience = std::chrono::seconds (10);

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

    /** Two channels of samples that a thread of its own keeps written ahead of the reader, as the preview's
        read-ahead keeps its ring. */
    class RingFilledByAnotherThread
    {
    public:
        static constexpr int frames = 65536;
        static constexpr int chunk = 4096;

        RingFilledByAnotherThread()
        {
            const auto source = kalo::test::noise (2, chunk, 2);

            writer = std::thread (
                [this, source]
                {
                    while (! stopping.load())
                    {
                        const auto at = written.load();

                        if (frames - (at - read.load()) < chunk)
                        {
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                            continue;
                        }

                        for (int ch = 0; ch < 2; ++ch)
                            std::memcpy (samples[ch].data() + (at % frames), source.getReadPointer (ch),
                                         chunk * sizeof (float));

                        written.store (at + chunk);
                    }
                });
        }

        ~RingFilledByAnotherThread()
        {
            stopping = true;
            writer.join();
        }

        int ready() const { return (int) (written.load() - read.load()); }

        /** Copies the next block out of the ring. */
        void take (juce::AudioBuffer<float>& block)
        {
            const auto at = read.load();

            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (block.getWritePointer (ch), samples[ch].data() + (at % frames),
                             blockSize * sizeof (float));

            read.store (at + blockSize);
        }

    private:
        std::vector<float> samples[2] { std::vector<float> (frames), std::vector<float> (frames) };
        alignas (64) std::atomic<juce::int64> written { 0 };
        alignas (64) std::atomic<juce::int64> read { 0 };
        std::atomic<bool> stopping { false };
        std::thread writer;
    };

    void copyBlockFromAnotherThread (benchmark::State& state)
    {
        RingFilledByAnotherThread ring;
        juce::AudioBuffer<float> out (2, blockSize);
        bool stalled = false;

        timeBlocks (
            state, "copyBlockFromAnotherThread",
            [&]
            {
                for (const auto deadline = Clock::now() + readAheadPatience; ring.ready() < readAheadLikeRealTime;)
                {
                    if (Clock::now() > deadline)
                    {
                        stalled = true;
                        return;
                    }

                    spin (std::chrono::microseconds (20));
                }
            },
            [&]
            {
                if (stalled)
                    return;

                ring.take (out);
                benchmark::DoNotOptimize (out.getWritePointer (0));
                benchmark::ClobberMemory();
            });

        if (stalled)
            state.SkipWithError ("the ring's writer stopped writing");
    }

    void mixPreview (benchmark::State& state)
    {
        // In the run's own temporary home: a file in a shared folder could be rewritten under the run by
        // another one, and a preview that cannot read its file never fills its read-ahead.
        constexpr int fileFrames = 48000 * 20;
        const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("preview.wav");

        if (! kalo::test::writeWav (file, kalo::test::noise (2, fileFrames, 1), 48000.0))
        {
            state.SkipWithError ("could not write the file to preview");
            return;
        }

        PreviewPlayer player;
        player.prepare (48000.0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        bool stalled = false;

        timeBlocks (
            state, "mixPreview",
            [&]
            {
                // Start again before the file runs out, or when the preview ended for any other reason; a
                // block waits for the read-ahead to be as far ahead as in real time, but not for ever.
                const auto deadline = Clock::now() + readAheadPatience;

                while (! stalled)
                {
                    if (player.currentFile() == juce::File() || fileFrames - player.framesPlayed() < 2 * blockSize)
                        player.play (file);

                    const auto rest = fileFrames - player.framesPlayed();

                    if (player.framesReady() >= juce::jmin ((juce::int64) readAheadLikeRealTime, rest))
                        return;

                    stalled = Clock::now() > deadline;
                    spin (std::chrono::microseconds (20));
                }
            },
            [&]
            {
                player.mixInto (buffer, 2, false);
                benchmark::DoNotOptimize (buffer.getWritePointer (0));
                benchmark::ClobberMemory();
            });

        player.stop();

        if (stalled)
            state.SkipWithError ("the preview's read-ahead stopped delivering");
    }

    BENCHMARK (copyBlock)->UseManualTime()->Iterations (blocks);
    BENCHMARK (copyBlockFromAnotherThread)->UseManualTime()->Iterations (blocks);
    BENCHMARK (mixPreview)->UseManualTime()->Iterations (blocks);

} // namespace

int main (int argc, char** argv)
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto ran = [] (const char* name) { return blockTimes.count (name) != 0 && ! blockTimes[name].empty(); };

    if (ran ("copyBlock") && ran ("mixPreview"))
    {
        const auto copy = median (blockTimes["copyBlock"]), mix = median (blockTimes["mixPreview"]);
        std::cout << "median block: memcpy " << copy * 1.0e9 << " ns, preview mix " << mix * 1.0e9 << " ns"
                  << std::endl;
        std::cout << "preview mix / memcpy time ratio: " << mix / copy << " (goal <= 3)" << std::endl;

        if (ran ("copyBlockFromAnotherThread"))
        {
            const auto handed = median (blockTimes["copyBlockFromAnotherThread"]);
            std::cout << "median block: memcpy from a ring another thread fills " << handed * 1.0e9 << " ns"
                      << std::endl;
            std::cout << "preview mix / that memcpy time ratio: " << mix / handed << std::endl;
        }
    }

    return 0;
}
