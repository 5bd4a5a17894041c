// A fit heard at once against a fit rendered first, on the same 4-minute stereo 48 kHz take (100 to 120 BPM,
// up 2 semitones): the time from play to the first sound of the live fit against the full render (goal
// <= 150 ms against tens of seconds); the live fit's share of one core while it plays (goal <= 20 %); and all
// channels of a 4-channel 3-minute take rendered side by side against one after another (goal <= 0.6x the
// wall time on 2 cores). Prints each figure and its ratio.

#include "MusicLikeTake.h"
#include "plugin/audio/PreviewPlayer.h"
#include "plugin/fit/FitRenders.h"
#include "plugin/fit/LiveFit.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <chrono>
#include <ctime>
#include <iostream>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const kalo::FitSettings fit { 120.0 / 100.0, 2, false };

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** Processor time of this thread, in seconds. */
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** From play() to the first block with sound in it, the audio thread's blocks run back to back. */
    double secondsToFirstSound (const juce::File& original, const juce::File& copy)
    {
        PreviewPlayer player;
        player.prepare (rate);
        juce::AudioBuffer<float> block (2, blockSize);

        const auto start = Clock::now();
        player.play ({ copy, original, fit });

        for (;;)
        {
            block.clear();
            player.mixInto (block, 2, PreviewPlayer::Clock {});

            if (block.getMagnitude (0, blockSize) > 0.0f)
                return secondsSince (start);

            if (secondsSince (start) > 30.0)
                return -1.0;

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    /** The live fit's processor time for a minute of fitted audio, as a share of that minute. */
    double liveShareOfACore (const juce::File& original)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioFormatReaderSource source (formats.createReaderFor (original), true);
        kalo::LiveFit live (source, rate, fit);
        juce::AudioBuffer<float> block (2, 4096);
        const auto frames = (juce::int64) (60.0 * rate);

        const auto before = threadCpuSeconds();

        for (juce::int64 done = 0; done < frames; done += block.getNumSamples())
            live.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, block.getNumSamples()));

        return (threadCpuSeconds() - before) / 60.0;
    }

    /** Renders each original's fitted copy with at most `atOnce` renders at a time; the wall time. */
    double renderAll (const juce::Array<juce::File>& originals, int atOnce)
    {
        kalo::FitRenders renders (atOnce);
        int left = originals.size();
        const auto start = Clock::now();

        for (auto& original : originals)
        {
            const auto copy = original.getSiblingFile (original.getFileNameWithoutExtension() + " (fitted).wav");
            copy.deleteFile();
            renders.render (original, copy, fit, [&left] (const kalo::TakeFitter::Result&) { --left; });
        }

        kalo::test::runUntil ([&] { return left == 0; }, 3600 * 1000);
        return secondsSince (start);
    }
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    kalo::test::ScopedTempHome home;
    const auto folder = home.home();

    const auto take = folder.getChildFile ("take.wav");

    if (! kalo::bench::writeMusicLikeTake (take, 240.0, 2, rate, 100.0))
    {
        std::cerr << "could not write the take\n";
        return 1;
    }

    // The first sound of a live fit, then the render a drag waits for.
    const auto firstSound = secondsToFirstSound (take, folder.getChildFile ("take (120 BPM).wav"));
    const auto renderStart = Clock::now();
    kalo::TakeFitter fitter (take, folder.getChildFile ("take (rendered).wav"), fit);
    fitter.run();
    const auto renderSeconds = secondsSince (renderStart);
    const auto share = liveShareOfACore (take);

    std::cout << "4-minute stereo take, 100 to 120 BPM and up 2 semitones\n";
    std::cout << "  first sound of the live fit:   " << firstSound * 1000.0 << " ms (goal <= 150 ms)\n";
    std::cout << "  full render first:             " << renderSeconds << " s\n";
    std::cout << "  ratio, first sound / render:   " << firstSound / renderSeconds << "\n";
    std::cout << "  live fit's share of one core:  " << share * 100.0 << " % (goal <= 20 %)\n";

    // Every channel of a 4-channel take: one after another, then side by side.
    juce::Array<juce::File> channels;

    for (int i = 1; i <= 4; ++i)
    {
        channels.add (folder.getChildFile ("channel " + juce::String (i) + ".wav"));

        if (! kalo::bench::writeMusicLikeTake (channels.getLast(), 180.0, 2, rate, 100.0))
            return 1;
    }

    const auto cores = juce::SystemStats::getNumCpus();
    const auto oneByOne = renderAll (channels, 1);
    const auto sideBySide = renderAll (channels, cores);

    std::cout << "4 channels of a 3-minute take, fitted the same way\n";
    std::cout << "  one after another:             " << oneByOne << " s\n";
    std::cout << "  side by side (" << cores << " at once):      " << sideBySide << " s\n";
    std::cout << "  ratio, side by side / one by one: " << sideBySide / oneByOne << " (goal <= 0.6 on 2 cores)\n";
    return 0;
}
