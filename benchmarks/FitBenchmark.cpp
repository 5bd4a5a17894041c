// Fits the same 3-minute stereo 48 kHz take from 100 to 120 BPM and up 2 semitones with formants kept (the
// vocal channel's fit, the most work a fit does) with KALO's stretcher and with Rubber Band's own
// command-line tool, same engine (R3, "finer") and options, each as a process of its own, alternating.
// Prints both wall times and KALO's as a ratio of the tool's (goal <= 1.1), both peak memories (goal: KALO's
// <= the tool's) and what a fit costs per minute of audio on this machine.

#include "MusicLikeTake.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <chrono>
#include <iostream>
#include <optional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;
    constexpr double seconds = 180.0;
    constexpr double fromTempo = 100.0, toTempo = 120.0;
    constexpr int semitones = 2;
    constexpr int rounds = 3;

    struct Run
    {
        double wallSeconds = 0.0, cpuSeconds = 0.0;
        juce::int64 peakKiB = 0;
    };

    const juce::File timeTool ("/usr/bin/time");

    /** Runs a program to its end as a process of its own, through GNU time, which reports its processor time
        and peak memory. Measured from this process instead, the peak would start from the copy of this
        process that a new process begins as. */
    std::optional<Run> measure (const juce::StringArray& args, const juce::File& report, int exitCode = 0)
    {
        juce::StringArray command { timeTool.getFullPathName(), "-f", "%U %S %M", "-o", report.getFullPathName() };
        command.addArray (args);

        juce::ChildProcess process;
        const auto start = std::chrono::steady_clock::now();

        if (! process.start (command, 0) || ! process.waitForProcessToFinish (-1)
            || (int) process.getExitCode() != exitCode)
            return std::nullopt;

        Run run;
        run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // The last line: an exit status other than 0 comes on a line of its own before it.
        const auto figures = juce::StringArray::fromTokens (
            juce::StringArray::fromLines (report.loadFileAsString().trim()).strings.getLast(), " ", {});

        if (figures.size() != 3)
            return std::nullopt;

        run.cpuSeconds = figures[0].getDoubleValue() + figures[1].getDoubleValue();
        run.peakKiB = figures[2].getLargeIntValue();
        return run;
    }

    juce::int64 framesIn (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
} // namespace

int main()
{
    kalo::test::ScopedTempHome home;
    const auto tool = juce::File ("/usr/bin/rubberband");

    if (! tool.existsAsFile() || ! timeTool.existsAsFile())
    {
        std::cerr << "needs Rubber Band's command-line tool and GNU time (apt install rubberband-cli time)"
                  << std::endl;
        return 1;
    }

    const auto take = home.home().getChildFile ("Take - Vocals.wav");
    const auto kaloCopy = home.home().getChildFile ("Take - Vocals (120 BPM, kalo).wav");
    const auto toolCopy = home.home().getChildFile ("Take - Vocals (120 BPM, tool).wav");

    if (! kalo::bench::writeMusicLikeTake (take, seconds, channels, rate, fromTempo))
    {
        std::cerr << "could not write the take" << std::endl;
        return 1;
    }

    const auto ratio = juce::String (fromTempo / toTempo, 10);
    const juce::StringArray kaloArgs { KALO_FIT_RUNNER, take.getFullPathName(),   kaloCopy.getFullPathName(),
                                       ratio,           juce::String (semitones), "--vocal" };

    // The tool restarts at a lower gain when its output clips, which KALO never does; this take doesn't
    // clip, and the option keeps the two doing the same work.
    const juce::StringArray toolArgs { tool.getFullPathName(),
                                       "-q",
                                       "--fine",
                                       "-t",
                                       ratio,
                                       "-p",
                                       juce::String (semitones),
                                       "-F",
                                       "--ignore-clipping",
                                       take.getFullPathName(),
                                       toolCopy.getFullPathName() };

    // What each process takes before it fits anything: its libraries and start-up. The runner without
    // arguments only says how to use it; the tool shows its version.
    const auto report = home.home().getChildFile ("time report");
    const auto kaloIdle = measure ({ KALO_FIT_RUNNER }, report, 2);
    const auto toolIdle = measure ({ tool.getFullPathName(), "-V" }, report);

    if (! kaloIdle || ! toolIdle)
    {
        std::cerr << "could not run the runner or the tool through " << timeTool.getFullPathName() << std::endl;
        return 1;
    }

    // Alternate the two so both see the same machine load; keep the best time of each, and the highest peak.
    Run kalo { 1.0e9, 1.0e9, 0 }, rb { 1.0e9, 1.0e9, 0 };

    for (int round = 0; round < rounds; ++round)
    {
        const auto k = measure (kaloArgs, report);
        const auto r = measure (toolArgs, report);

        if (! k || ! r)
        {
            std::cerr << (k ? "the tool" : "KALO's fit") << " failed" << std::endl;
            return 1;
        }

        std::cout << "round " << round + 1 << ": KALO " << k->wallSeconds << " s, " << k->peakKiB / 1024.0
                  << " MiB; tool " << r->wallSeconds << " s, " << r->peakKiB / 1024.0 << " MiB" << std::endl;

        kalo = { juce::jmin (kalo.wallSeconds, k->wallSeconds), juce::jmin (kalo.cpuSeconds, k->cpuSeconds),
                 juce::jmax (kalo.peakKiB, k->peakKiB) };
        rb = { juce::jmin (rb.wallSeconds, r->wallSeconds), juce::jmin (rb.cpuSeconds, r->cpuSeconds),
               juce::jmax (rb.peakKiB, r->peakKiB) };
    }

    const auto minutes = seconds / 60.0;
    std::cout << "3 min stereo 48 kHz, " << fromTempo << " -> " << toTempo << " BPM, +" << semitones
              << " semitones, formants kept (R3):\n"
              << "  copies: KALO " << framesIn (kaloCopy) << " frames, tool " << framesIn (toolCopy) << " frames\n"
              << "  wall time: KALO " << kalo.wallSeconds << " s, tool " << rb.wallSeconds << " s, ratio "
              << kalo.wallSeconds / rb.wallSeconds << " (goal <= 1.1)\n"
              << "  peak memory: KALO " << kalo.peakKiB / 1024.0 << " MiB, tool " << rb.peakKiB / 1024.0
              << " MiB, ratio " << (double) kalo.peakKiB / (double) rb.peakKiB << " (goal <= 1.0)\n"
              << "  of which the fit itself (above each process at rest: KALO " << kaloIdle->peakKiB / 1024.0
              << " MiB, tool " << toolIdle->peakKiB / 1024.0 << " MiB): KALO "
              << (kalo.peakKiB - kaloIdle->peakKiB) / 1024.0 << " MiB, tool "
              << (rb.peakKiB - toolIdle->peakKiB) / 1024.0 << " MiB\n"
              << "  a fit costs " << kalo.wallSeconds / minutes << " s of wall time and " << kalo.cpuSeconds / minutes
              << " s of processor time per minute of audio (tool: " << rb.wallSeconds / minutes << " s, "
              << rb.cpuSeconds / minutes << " s)" << std::endl;
    return 0;
}
