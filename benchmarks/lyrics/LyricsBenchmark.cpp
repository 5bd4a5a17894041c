// Times the lyrics text conversions on songs of N and 2N characters, up to the largest song the service
// takes (30 sections of 4000 characters), and prints time(2N) / time(N) from the medians of this run:
// about 2 when the work is linear.

#include "plugin/LyricsFormat.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
constexpr int sectionsInN = 15;
constexpr int sectionsIn2N = 30;

/** A song of `numSections` sections, each with a text of exactly 4000 characters: 100 lines of 39 characters
    (some of them outside ASCII) and the line feeds between them, plus one more character at the end. */
juce::String makeSong (int numSections)
{
    const auto line = juce::String::fromUTF8 ("  Ça va, la nuit tombe sur la ville 🎵 !");
    juce::StringArray lines;

    for (int s = 0; s < numSections; ++s)
    {
        lines.add ("[Part " + juce::String (s + 1) + "]");

        for (int l = 0; l < 100; ++l)
            lines.add (l == 99 ? line + "!" : line);

        lines.add ({});
    }

    return lines.joinIntoString ("\n");
}

struct Song
{
    explicit Song (int numSections)
        : text (makeSong (numSections))
    {
        juce::String error;
        loaded = LyricsFormat::textToSections (text, {}, error);

        if (error.isNotEmpty() || loaded.size() != numSections)
        {
            std::fprintf (stderr, "benchmark song is not a valid song: %s\n", error.toRawUTF8());
            std::abort();
        }
    }

    juce::String text;
    juce::var loaded;
};

void readSong (benchmark::State& state, int numSections)
{
    const Song song (numSections);

    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (LyricsFormat::textToSections (song.text, song.loaded, error));
    }

    state.counters["characters"] = song.text.length();
}

void writeSong (benchmark::State& state, int numSections)
{
    const Song song (numSections);

    for (auto _ : state)
        benchmark::DoNotOptimize (LyricsFormat::sectionsToText (song.loaded));

    state.counters["characters"] = song.text.length();
}

/** Keeps the median CPU time of every benchmark while the console shows the usual table. CPU time rather
    than wall time, as the machines that run this are shared with builds. */
class MedianCollector : public benchmark::ConsoleReporter
{
public:
    MedianCollector()
        : ConsoleReporter (OO_Tabular)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();

        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> medians;
};

std::string nameFor (const char* what, int numSections)
{
    return std::string (what) + "/" + std::to_string (numSections) + "sections";
}

void registerPair (const char* what, void (*function) (benchmark::State&, int))
{
    for (auto numSections : { sectionsInN, sectionsIn2N })
        benchmark::RegisterBenchmark (nameFor (what, numSections).c_str(), function, numSections)
            ->Unit (benchmark::kMicrosecond)
            ->MinTime (0.3)
            ->Repetitions (7)
            ->ReportAggregatesOnly (true);
}
} // namespace

int main (int argc, char** argv)
{
    registerPair ("sectionsToText", writeSong);
    registerPair ("textToSections", readSong);

    benchmark::Initialize (&argc, argv);

    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto chars = makeSong (sectionsInN).length();

    for (auto* what : { "sectionsToText", "textToSections" })
    {
        auto n = reporter.medians.find (nameFor (what, sectionsInN));
        auto twoN = reporter.medians.find (nameFor (what, sectionsIn2N));

        if (n == reporter.medians.end() || twoN == reporter.medians.end() || n->second <= 0.0)
            continue;

        std::printf ("%s time(2N)/time(N) = %.2f (N = %d characters, goal <= 2.2)\n", what, twoN->second / n->second,
                     chars);
    }

    return 0;
}
