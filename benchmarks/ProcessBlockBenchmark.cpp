// processBlock for stereo 512-sample blocks with a playing transport, against a memcpy of the same
// block measured in the same run. Prints the ratio of the two; the goal is a ratio of at most 1.

#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/TestHome.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

namespace
{
    constexpr int blockSize = 512;

    void copyBlock (benchmark::State& state)
    {
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();

        // Each iteration copies both channels, so the reference moves the same 2 × 512 floats that
        // processBlock gets.
        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (out.getWritePointer (ch), in.getReadPointer (ch), blockSize * sizeof (float));

            // DoNotOptimize and ClobberMemory make the compiler treat the copied memory as used,
            // so the copy stays inside the timed loop.
            benchmark::DoNotOptimize (out.getWritePointer (0));
            benchmark::ClobberMemory();
        }
    }

    void processBlock (benchmark::State& state)
    {
        KaloProcessor processor;
        kalo::test::FakePlayHead playHead;
        playHead.position = kalo::test::FakePlayHead::make (true, false, 10.0, 120.0);
        processor.setPlayHead (&playHead);
        // The sample rate and block size here must come before the loop, and blockSize must match
        // the buffer that processBlock receives.
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;

        // The same buffer is processed in place each time, so each block's output becomes the next
        // block's input.
        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
            benchmark::ClobberMemory();
        }
    }

    BENCHMARK (copyBlock);
    BENCHMARK (processBlock);

    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            // Times are keyed by benchmark name, and a later run with the same name replaces an
            // earlier one.
            for (const auto& run : runs)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }

        std::map<std::string, double> times;
    };
} // namespace

int main (int argc, char** argv)
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    // A filter can run only one benchmark, and operator[] on a missing name would insert 0 and
    // divide by it.
    if (reporter.times.count ("copyBlock") != 0 && reporter.times.count ("processBlock") != 0)
        std::cout << "processBlock / memcpy time ratio: "
                  << reporter.times["processBlock"] / reporter.times["copyBlock"] << " (goal <= 1)" << std::endl;

    // The ratio is only printed, and the exit code stays 0 whatever it is.
    return 0;
}
