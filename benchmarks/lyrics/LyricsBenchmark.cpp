// Times the lyrics text conversions on songs of N and 2N characters, up to the largest song the service
// takes (30 sections of 4000 characters). The table shows the usual timings; the last lines give
// time(2N) / time(N), measured in this same run: about 2 when the work is linear.

#include "plugin/lyrics/LyricsFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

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

    /** CPU seconds for `iterations` runs of `work` on one song. CPU time rather than wall time, as the machines
        that run this are shared with builds. */
    template<typename Work>
    double cpuSeconds (const Song& song, int iterations, Work&& work)
    {
        const auto start = std::clock();

        for (int i = 0; i < iterations; ++i)
            work (song);

        return double (std::clock() - start) / CLOCKS_PER_SEC;
    }

    /** time(2N) / time(N) as the median over rounds that each time both sizes back to back, so that a change
        in the machine's load hits both sides of a ratio alike. */
    template<typename Work>
    double medianRatio (const Song& n, const Song& twoN, Work&& work)
    {
        constexpr int rounds = 21;
        constexpr int iterations = 30;
        std::vector<double> ratios;

        for (int round = 0; round < rounds; ++round)
        {
            const auto timeN = cpuSeconds (n, iterations, work);
            const auto time2N = cpuSeconds (twoN, iterations, work);

            if (timeN > 0.0)
                ratios.push_back (time2N / timeN);
        }

        if (ratios.empty())
            return 0.0;

        std::nth_element (ratios.begin(), ratios.begin() + (long) ratios.size() / 2, ratios.end());
        return ratios[ratios.size() / 2];
    }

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
                ->Repetitions (3)
                ->ReportAggregatesOnly (true);
    }
} // namespace

int main (int argc, char** argv)
{
    registerPair ("sectionsToText", writeSong);
    registerPair ("textToSections", readSong);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Song n (sectionsInN), twoN (sectionsIn2N);
    const auto chars = n.text.length();

    const auto writeRatio = medianRatio (
        n, twoN, [] (const Song& song) { benchmark::DoNotOptimize (LyricsFormat::sectionsToText (song.loaded)); });

    const auto readRatio =
        medianRatio (n, twoN,
                     [] (const Song& song)
                     {
                         juce::String error;
                         benchmark::DoNotOptimize (LyricsFormat::textToSections (song.text, song.loaded, error));
                     });

    std::printf ("sectionsToText time(2N)/time(N) = %.2f (N = %d characters, goal <= 2.2)\n", writeRatio, chars);
    std::printf ("textToSections time(2N)/time(N) = %.2f (N = %d characters, goal <= 2.2)\n", readRatio, chars);
    return 0;
}
