// Fits the same 3-minute stereo 48 kHz take from 100 to 120 BPM and up 2 semitones with formants kept (the
// vocal channel's fit, the most work a fit does) with KALO's stretcher and with Rubber Band's own
// command-line tool, same engine (R3, "finer") and options, each as a process of its own, alternating.
// Prints both wall times and KALO's as a ratio of the tool's (goal <= 1.1), both peak memories (goal: KALO's
// <= the tool's) and what a fit costs per minute of audio on this machine.

#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <chrono>
#include <iostream>
#include <optional>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;
    constexpr double seconds = 180.0;
    constexpr double fromTempo = 100.0, toTempo = 120.0;
    constexpr int semitones = 2;
    constexpr int rounds = 3;

    /** Something like music, below full scale so that neither fit clips: a chord that moves every two
        seconds, a click on every beat and a little noise. Written block by block. */
    bool writeTake (const juce::File& file)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), rate, channels, 24, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        stream.release();
        constexpr int block = 4800;
        juce::AudioBuffer<float> samples (channels, block);
        juce::Random random (42);
        const double roots[] = { 220.0, 174.6, 261.6, 196.0 };
        const auto total = (juce::int64) (seconds * rate);
        const auto beat = (juce::int64) (rate * 60.0 / fromTempo);

        for (juce::int64 start = 0; start < total; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto n = start + i;
                const auto t = (double) n / rate;
                const auto root = roots[(n / (juce::int64) (2 * rate)) % 4];
                const auto sinceBeat = (double) (n % beat) / rate;
                auto x = 0.0;

                for (const auto ratio : { 1.0, 1.25, 1.5, 2.0 })
                    x += 0.08 * std::sin (juce::MathConstants<double>::twoPi * root * ratio * t);

                x += 0.3 * std::exp (-sinceBeat / 0.004)
                     * std::sin (juce::MathConstants<double>::twoPi * 2000.0 * sinceBeat);

                for (int ch = 0; ch < channels; ++ch)
                    samples.setSample (ch, i,
                                       (float) (x + 0.02 * (random.nextFloat() - 0.5f)) * (ch == 0 ? 1.0f : 0.9f));
            }

            if (! writer->writeFromAudioSampleBuffer (samples, 0, block))
                return false;
        }

        return true;
    }

    struct Run
    {
        double wallSeconds = 0.0, cpuSeconds = 0.0;
        long peakKiB = 0;
    };

    /** Runs a program to its end as a process of its own; its wall time, processor time and peak memory. */
    std::optional<Run> measure (const std::vector<std::string>& args)
    {
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;

        if (::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return std::nullopt;

        int status = 0;
        struct rusage usage = {};

        if (::wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return std::nullopt;

        Run run;
        run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        run.cpuSeconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1.0e6
                         + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1.0e6;
        run.peakKiB = usage.ru_maxrss;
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

    if (! tool.existsAsFile())
    {
        std::cerr << "Rubber Band's command-line tool is not installed (apt install rubberband-cli)" << std::endl;
        return 1;
    }

    const auto take = home.home().getChildFile ("Take - Vocals.wav");
    const auto kaloCopy = home.home().getChildFile ("Take - Vocals (120 BPM, kalo).wav");
    const auto toolCopy = home.home().getChildFile ("Take - Vocals (120 BPM, tool).wav");

    if (! writeTake (take))
    {
        std::cerr << "could not write the take" << std::endl;
        return 1;
    }

    const auto ratio = juce::String (fromTempo / toTempo, 10).toStdString();
    const std::vector<std::string> kaloArgs {
        KALO_FIT_RUNNER, take.getFullPathName().toStdString(), kaloCopy.getFullPathName().toStdString(),
        ratio,           std::to_string (semitones),           "--vocal"
    };
    // The tool restarts at a lower gain when its output clips, which KALO never does; this take doesn't
    // clip, and the option keeps the two doing the same work.
    const std::vector<std::string> toolArgs { tool.getFullPathName().toStdString(),
                                              "-q",
                                              "--fine",
                                              "-t",
                                              ratio,
                                              "-p",
                                              std::to_string (semitones),
                                              "-F",
                                              "--ignore-clipping",
                                              take.getFullPathName().toStdString(),
                                              toolCopy.getFullPathName().toStdString() };

    // Alternate the two so both see the same machine load; keep the best time of each, and the highest peak.
    Run kalo { 1.0e9, 1.0e9, 0 }, rb { 1.0e9, 1.0e9, 0 };

    for (int round = 0; round < rounds; ++round)
    {
        const auto k = measure (kaloArgs);
        const auto r = measure (toolArgs);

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
              << "  a fit costs " << kalo.wallSeconds / minutes << " s of wall time and " << kalo.cpuSeconds / minutes
              << " s of processor time per minute of audio (tool: " << rb.wallSeconds / minutes << " s, "
              << rb.cpuSeconds / minutes << " s)" << std::endl;
    return 0;
}
