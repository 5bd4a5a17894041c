// The stretcher on generated files on the real disk: what a fitted copy sounds like (length, pitch,
// timing, channels, format), and that a cancelled or failed fit leaves nothing and never touches the
// original.

#include "plugin/fit/TakeFitter.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <kalo/local/Audio.h>

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

using kalo::TakeFitter;

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Fills every channel with a 0.5-amplitude sine. Each channel is offset in phase by one radian
    // per channel index, so channels differ but share the pitch the tests measure.
    juce::AudioBuffer<float> tone (int channels, double seconds, double rate, double hz)
    {
        // The frame count truncates: 6 s at 44100 Hz is 264600 frames.
        juce::AudioBuffer<float> samples (channels, (int) (seconds * rate));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (ch, i, 0.5f * (float) std::sin (twoPi * hz * i / rate + ch));

        return samples;
    }

    constexpr double firstClick = 0.3;

    /** A click every beat from firstClick on: a 2 kHz blip that dies away within a few milliseconds. */
    juce::AudioBuffer<float> clicks (int channels, double seconds, double rate, double bpm)
    {
        juce::AudioBuffer<float> samples (channels, (int) (seconds * rate));
        samples.clear();
        // The blip lasts 20 ms, which is 960 samples at 48 kHz. By its end, its envelope has
        // fallen to about e^-10.
        const auto blip = (int) (0.02 * rate);

        // Clicks stop where a full blip would run past the buffer. At 100 BPM they fall 0.6 s
        // apart, at 0.3, 0.9, 1.5 s and so on.
        for (auto at = firstClick; at * rate + blip < samples.getNumSamples(); at += 60.0 / bpm)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blip; ++i)
                    samples.setSample (
                        ch, (int) (at * rate) + i,
                        0.8f * (float) (std::exp (-i / (0.002 * rate)) * std::sin (twoPi * 2000.0 * i / rate)));

        return samples;
    }

    /** The tone's frequency from its zero crossings, away from both ends. */
    double frequencyOf (const juce::AudioBuffer<float>& samples, int channel, double rate)
    {
        const auto* x = samples.getReadPointer (channel);
        // Skips the first and last second of the buffer, so a buffer under two seconds gives
        // nothing to measure and returns 0.
        const auto from = (int) rate, to = samples.getNumSamples() - (int) rate;
        double first = -1.0, last = -1.0;
        int crossings = 0;

        // Starting at from, which is at least rate, keeps x[i - 1] in range.
        for (int i = from; i < to; ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                // Linear interpolation places the crossing between the two samples: -0.2 then 0.6
                // lands a quarter of the way, at (i - 1) + 0.25.
                const auto at = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);

                if (first < 0.0)
                    first = at;

                last = at;
                ++crossings;
            }
        }

        // n crossings span n - 1 periods. For example, 441 crossings spanning 48000 samples at 48
        // kHz give 440 Hz.
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }

    /** Where each click starts, in seconds: where the sound first rises past a quarter of its peak after
        a quiet stretch. */
    std::vector<double> clickTimes (const juce::AudioBuffer<float>& samples, double rate)
    {
        const auto* x = samples.getReadPointer (0);
        // The threshold is relative to the loudest sample in the whole buffer, so it follows the
        // copy's level after the stretch.
        const auto threshold = 0.25f * samples.getMagnitude (0, 0, samples.getNumSamples());
        // A loud sample starts a new click only after 200 ms without one. Clicks 0.5 s apart stay
        // separate, while ringing inside one blip starts no other.
        const auto quiet = (int) (0.2 * rate);
        std::vector<double> times;
        // Starting a whole quiet stretch before zero lets a click at the very first sample count.
        int lastLoud = -quiet;

        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            if (std::abs (x[i]) < threshold)
                continue;

            if (i - lastLoud >= quiet)
                times.push_back (i / rate);

            // Every loud sample, not only a click's start, moves the quiet window forward.
            lastLoud = i;
        }

        return times;
    }

    // Hashes the file's bytes, so a test can compare them before and after a fit to tell whether
    // the original changed.
    juce::String hashOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::SHA256 (bytes).toHexString();
    }

    struct WavFormat
    {
        int channels = 0, bits = 0;
        double rate = 0.0;
        juce::int64 frames = 0;
    };

    // Reads only what the WAV reader reports. It returns all zeros for a missing or non-WAV file,
    // which then fails every format expectation.
    WavFormat formatOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        return { (int) reader->numChannels, (int) reader->bitsPerSample, reader->sampleRate, reader->lengthInSamples };
    }

    // Sorts with sort(false), the same way namesIn does, so expected names and folder listings
    // compare whatever order the file system returns.
    juce::StringArray sorted (std::initializer_list<juce::String> names)
    {
        juce::StringArray list;

        for (const auto& n : names)
            list.add (n);

        list.sort (false);
        return list;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Lists files and folders, non-recursively, so a leftover temporary file or directory
        // beside the copy shows up.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    // Interleaves frame by frame, all channels of one frame before the next, and passes the
    // channel count to encodeMp3. An empty encoding counts as failure and nothing is written.
    bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& samples, int rate)
    {
        std::vector<float> interleaved;

        for (int i = 0; i < samples.getNumSamples(); ++i)
            for (int ch = 0; ch < samples.getNumChannels(); ++ch)
                interleaved.push_back (samples.getSample (ch, i));

        const auto bytes = kalo::local::encodeMp3 (interleaved, samples.getNumChannels(), rate);
        return ! bytes.empty() && file.replaceWithData (bytes.data(), bytes.size());
    }

    // Each test runs under a temporary home from the fixture base, and the song folder lives below
    // it.
    class TakeFitterTest : public kalo::test::TempHomeTest
    {
    protected:
        juce::File folder() const { return tempHome.home().getChildFile ("Music/KALO/Night Drive"); }

        // A failed write is recorded as a test failure, but the file is still returned and the
        // test goes on.
        juce::File writeOriginal (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate)
        {
            const auto file = folder().getChildFile (name);
            EXPECT_TRUE (kalo::test::writeWav (file, samples, rate));
            return file;
        }
    };

    //==============================================================================
    enum class Signal
    {
        tone,
        clicks,
        // The tone encoded as MP3, so the fitter reads an original it has to decode.
        mp3Tone
    };

    struct QualityCase
    {
        const char* name;
        Signal signal;
        int channels;
        double rate;
        double timeRatio;
        int semitones;
        bool vocal;
    };

    // Lets gtest print a case by its name in failure messages.
    void PrintTo (const QualityCase& c, std::ostream* os) { *os << c.name; }

    class FitQualityTest : public TakeFitterTest, public ::testing::WithParamInterface<QualityCase>
    {
    };
} // namespace

TEST_P (FitQualityTest, TheCopyHasTheTakesSoundAtTheNewTempoAndKey)
{
    const auto& c = GetParam();
    constexpr double seconds = 6.0;
    constexpr double hz = 440.0;

    juce::File original;

    // This branch creates the folder itself, since it writes through replaceWithData rather than
    // the WAV helper.
    if (c.signal == Signal::mp3Tone)
    {
        original = folder().getChildFile ("Take - Vocals.mp3");
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (writeMp3 (original, tone (c.channels, seconds, c.rate, hz), (int) c.rate));
    }
    else
    {
        original = writeOriginal ("Take - Vocals.wav",
                                  c.signal == Signal::tone ? tone (c.channels, seconds, c.rate, hz)
                                                           : clicks (c.channels, seconds, c.rate, 100.0),
                                  c.rate);
    }

    const auto before = hashOf (original);
    // Counts frames through the format manager, so MP3 and WAV originals are both measured after
    // decoding. An unreadable file gives 0 and stops the test.
    const auto originalFrames = [&]
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (original));
        return reader != nullptr ? reader->lengthInSamples : 0;
    }();
    ASSERT_GT (originalFrames, 0);

    const auto target = folder().getChildFile ("Take - Vocals (fitted).wav");
    // The settings are time ratio, semitones, and whether the channel is vocal.
    TakeFitter fitter (original, target, { c.timeRatio, c.semitones, c.vocal });
    const auto result = fitter.run();

    ASSERT_EQ (result.outcome, TakeFitter::Outcome::fitted) << result.error;
    EXPECT_EQ (fitter.getProgress(), 1.0);
    EXPECT_EQ (hashOf (original), before) << "the original was changed";
    // The folder must hold exactly the original and the copy, so any temporary file the fitter
    // used must be gone when run returns.
    EXPECT_EQ (namesIn (folder()), sorted ({ original.getFileName(), target.getFileName() }))
        << "something besides the copy was left";

    // A 24-bit WAV at the original's rate, with its channels.
    const auto format = formatOf (target);
    EXPECT_EQ (format.channels, c.channels);
    EXPECT_EQ (format.bits, 24);
    EXPECT_EQ (format.rate, c.rate);

    // As long as the new tempo makes it, to the frame: the stretcher saw the whole take before it began, and
    // the end of the take is there.
    EXPECT_NEAR ((double) format.frames, std::round ((double) originalFrames * c.timeRatio), 1.0);

    const auto copy = kalo::test::readWav (target);
    ASSERT_EQ (copy.getNumChannels(), c.channels);

    if (c.signal == Signal::clicks)
    {
        // Still on the beat: a click at every beat of the new tempo, from where the first one was.
        const auto times = clickTimes (copy, c.rate);
        // The original's clicks are 0.6 s apart at 100 BPM. Scaled by the ratio, they are 0.5 s
        // apart at 120 BPM and 0.75 s at 80 BPM.
        const auto beat = 0.6 * c.timeRatio;
        // At least eight clicks must be found, so the timing checks cannot pass on too few.
        ASSERT_GE (times.size(), 8u);

        for (size_t i = 0; i < times.size(); ++i)
        {
            // Each click must land within 5 ms of its scaled time, so drift cannot build up across
            // the take. At 120 BPM, click 3 belongs at 0.25 + 1.5 = 1.75 s.
            EXPECT_NEAR (times[i], firstClick * c.timeRatio + (double) i * beat, 0.005) << "click " << i;

            if (i > 0)
            {
                EXPECT_NEAR (times[i] - times[i - 1], beat, 0.005) << "click " << i;
            }
        }
    }
    else
    {
        // Each semitone multiplies the frequency by 2^(1/12), so 2 up from 440 Hz is about 493.9
        // Hz and 5 down is about 329.6 Hz. The tolerance is 1 %.
        const auto expected = hz * std::pow (2.0, c.semitones / 12.0);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (frequencyOf (copy, ch, c.rate), expected, 0.01 * expected) << "channel " << ch;

        // Every channel carries the tone: stereo stays stereo.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_GT (copy.getRMSLevel (ch, copy.getNumSamples() / 4, copy.getNumSamples() / 2), 0.1f)
                << "channel " << ch;
    }
}

// The last argument names each instance after its case, so the runner lists names such as
// tone_stereo_up_2.
INSTANTIATE_TEST_SUITE_P (
    Fits, FitQualityTest,
    ::testing::Values (
        QualityCase { "tone_mono_100_to_120_bpm", Signal::tone, 1, 48000.0, 100.0 / 120.0, 0, false },
        QualityCase { "tone_stereo_100_to_120_bpm", Signal::tone, 2, 48000.0, 100.0 / 120.0, 0, false },
        QualityCase { "clicks_stereo_100_to_120_bpm", Signal::clicks, 2, 48000.0, 100.0 / 120.0, 0, false },
        QualityCase { "clicks_mono_100_to_80_bpm", Signal::clicks, 1, 44100.0, 100.0 / 80.0, 0, false },
        QualityCase { "tone_stereo_up_2", Signal::tone, 2, 48000.0, 1.0, 2, false },
        QualityCase { "tone_mono_44k_down_5_vocal", Signal::tone, 1, 44100.0, 1.0, -5, true },
        QualityCase { "tone_stereo_both_vocal", Signal::tone, 2, 48000.0, 100.0 / 120.0, 2, true },
        QualityCase { "mp3_tone_stereo_44k_100_to_120_bpm", Signal::mp3Tone, 2, 44100.0, 100.0 / 120.0, 0, false }),
    [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
namespace
{
    constexpr double formantHz = 1000.0;

    /** Like a sung vowel: the harmonics of a 150 Hz note, loudest around one resonance of the voice. */
    juce::AudioBuffer<float> vowel (double seconds, double rate)
    {
        // Harmonic levels follow a Gaussian around formantHz, 150 Hz wide. The 1050 Hz harmonic is
        // loudest at about 0.19, and harmonics far from 1 kHz are near silent.
        constexpr double noteHz = 150.0, formantWidth = 150.0;
        juce::AudioBuffer<float> samples (1, (int) (seconds * rate));
        samples.clear();

        // Stops below half the rate, so no harmonic aliases.
        for (auto hz = noteHz; hz < rate / 2.0; hz += noteHz)
        {
            const auto level = 0.2 * std::exp (-0.5 * std::pow ((hz - formantHz) / formantWidth, 2.0));

            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.addSample (0, i, (float) (level * std::sin (twoPi * hz * i / rate)));
        }

        return samples;
    }

    /** The level of one frequency over a stretch of samples (Goertzel). */
    double levelAt (const juce::AudioBuffer<float>& samples, int from, int count, double hz, double rate)
    {
        // The two-term Goertzel recurrence is tuned to hz. After count samples, its state gives
        // that frequency's amplitude, which is divided by count so different lengths compare.
        const auto coefficient = 2.0 * std::cos (twoPi * hz / rate);
        double s1 = 0.0, s2 = 0.0;

        for (int i = from; i < from + count; ++i)
        {
            const auto s0 = samples.getSample (0, i) + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        // jmax clamps a rounding error that could make the squared magnitude slightly negative
        // before the square root.
        return std::sqrt (juce::jmax (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / count;
    }

    /** Where the energy of a note's harmonics centres, in Hz: the resonance that makes the vowel. */
    double formantOf (const juce::AudioBuffer<float>& samples, double noteHz, double rate)
    {
        // Measures over the middle half of the buffer only.
        const auto from = samples.getNumSamples() / 4, count = samples.getNumSamples() / 2;
        double weighted = 0.0, total = 0.0;

        // Visits only the note's harmonics below 4 kHz and returns their energy-weighted mean
        // frequency.
        for (auto hz = noteHz; hz < 4000.0; hz += noteHz)
        {
            const auto energy = std::pow (levelAt (samples, from, count, hz, rate), 2.0);
            weighted += hz * energy;
            total += energy;
        }

        return weighted / total;
    }
} // namespace

TEST_F (TakeFitterTest, OnlyTheVocalChannelKeepsItsFormantsWhenTheKeyMoves)
{
    struct Case
    {
        bool vocal;
        double formant; // where the resonance goes
    };

    constexpr double rate = 48000.0;
    constexpr int semitones = 4;
    // Four semitones multiply frequencies by 2^(4/12), about 1.26, so a moved resonance would sit
    // near 1260 Hz.
    const auto shift = std::pow (2.0, semitones / 12.0);
    const auto original = writeOriginal ("Take - Vocals.wav", vowel (4.0, rate), rate);
    // Checks that the generated vowel centres near 1 kHz before any fit, so a later failure points
    // at the fitter rather than the signal.
    ASSERT_NEAR (formantOf (kalo::test::readWav (original), 150.0, rate), formantHz, 0.02 * formantHz);

    for (const auto& c : { Case { true, formantHz }, Case { false, formantHz * shift } })
    {
        const auto target = folder().getChildFile (c.vocal ? "vocal.wav" : "keys.wav");
        TakeFitter fitter (original, target, { 1.0, semitones, c.vocal });
        ASSERT_EQ (fitter.run().outcome, TakeFitter::Outcome::fitted);

        // The copy's note is 150 Hz times the shift, about 189 Hz, so its harmonics are measured
        // there. The vocal copy must keep its centre near 1 kHz, while the other copy moves it
        // with the pitch, each within 5 %.
        EXPECT_NEAR (formantOf (kalo::test::readWav (target), 150.0 * shift, rate), c.formant, 0.05 * c.formant)
            << (c.vocal ? "the vocal channel" : "another channel");
    }
}

//==============================================================================
TEST_F (TakeFitterTest, ACancelStopsTheRenderAndLeavesNoFile)
{
    // A 60 s stereo take, long enough for the render to be caught part way.
    const auto original = writeOriginal ("Take - Mix.wav", tone (2, 60.0, 48000.0, 440.0), 48000.0);
    const auto before = hashOf (original);
    const auto target = folder().getChildFile ("Take - Mix (120 BPM).wav");

    TakeFitter fitter (original, target, { 100.0 / 120.0, 0, false });
    std::optional<TakeFitter::Result> result;
    // run works on its own thread so this one can watch progress and cancel. result is read only
    // after join, and the wait below also ends if run finishes before reaching 0.15.
    std::thread render ([&] { result = fitter.run(); });

    // Into the processing pass, with part of the copy on disk.
    while (fitter.getProgress() < 0.15 && ! result.has_value())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto partial = namesIn (folder());
    // The time from cancel to the thread's end is printed, not asserted.
    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    fitter.cancel();
    render.join();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - cancelledAt;

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->outcome, TakeFitter::Outcome::cancelled);
    // Two names mid-render means the copy was being written in the song folder. After the cancel,
    // only the original may remain.
    EXPECT_EQ (partial.size(), 2) << "the copy was being written beside the original: "
                                  << partial.joinIntoString (", ");
    EXPECT_EQ (namesIn (folder()), sorted ({ original.getFileName() }));
    EXPECT_EQ (hashOf (original), before);
    std::cout << "the render stopped " << stopMs << " ms after the cancel" << std::endl;
}

// A cancel made before run is kept, so run returns cancelled without creating a copy.
TEST_F (TakeFitterTest, ACancelBeforeTheStartRendersNothing)
{
    const auto original = writeOriginal ("Take - Mix.wav", tone (2, 2.0, 48000.0, 440.0), 48000.0);
    TakeFitter fitter (original, folder().getChildFile ("Take - Mix (120 BPM).wav"), { 100.0 / 120.0, 0, false });
    fitter.cancel();

    EXPECT_EQ (fitter.run().outcome, TakeFitter::Outcome::cancelled);
    EXPECT_EQ (namesIn (folder()), sorted ({ original.getFileName() }));
}

TEST_F (TakeFitterTest, AnOriginalThatCannotBeReadIsSaidAndNothingIsWritten)
{
    // A WAV header for a megabyte of 24-bit stereo, and only 20 bytes of it.
    juce::MemoryOutputStream promise;
    promise.write ("RIFF", 4);
    // The RIFF size is the 36 header bytes after it plus the promised data. Each frame is 3 bytes
    // for each of 2 channels, so the byte rate is 48000 * 6 and the block align is 6.
    promise.writeInt (36 + (1 << 20));
    promise.write ("WAVEfmt ", 8);
    promise.writeInt (16);
    promise.writeShort (1);
    promise.writeShort (2);
    promise.writeInt (48000);
    promise.writeInt (48000 * 6);
    promise.writeShort (6);
    promise.writeShort (24);
    promise.write ("data", 4);
    promise.writeInt (1 << 20);
    // Only 20 of the 1048576 promised data bytes follow.
    promise.writeRepeatedByte (0x11, 20);

    struct Case
    {
        const char* what;
        const char* name;
        juce::MemoryBlock bytes;
        bool exists;
    };

    ASSERT_TRUE (folder().createDirectory());

    for (const auto& c :
         { Case { "missing", "Take - Bass.wav", {}, false },
           Case { "not audio", "Take - Bass.wav", juce::MemoryBlock ("my notes, not a take", 20), true },
           Case { "a WAV header promising more than the file holds", "Take - Bass.wav", promise.getMemoryBlock(),
                  true },
           Case { "a format KALO does not fetch", "Take - Bass.flac", juce::MemoryBlock ("fLaC", 4), true } })
    {
        const auto original = folder().getChildFile (c.name);

        if (c.exists)
            original.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        // The listing taken before the run is compared after it, so the bad original may be
        // present but nothing new may appear.
        const auto existing = namesIn (folder());
        TakeFitter fitter (original, folder().getChildFile ("Take - Bass (120 BPM).wav"), { 0.8, 0, false });
        const auto result = fitter.run();

        EXPECT_EQ (result.outcome, TakeFitter::Outcome::failed) << c.what;
        EXPECT_EQ (result.error, "Could not read the original file.") << c.what;
        EXPECT_EQ (namesIn (folder()), existing) << c.what;
        // Removing the original keeps the next case's listing free of it. In the missing case,
        // there is nothing to delete.
        original.deleteFile();
    }
}

TEST_F (TakeFitterTest, AFolderThatIsNoFolderIsSaidAndTheOriginalIsKept)
{
    struct Case
    {
        const char* what;
        juce::String target; // below the test's home
    };

    const auto original = writeOriginal ("Take - Keys.wav", tone (1, 2.0, 48000.0, 440.0), 48000.0);
    const auto before = hashOf (original);
    // A plain file named notes, which the first case's target path treats as a folder.
    const auto notes = tempHome.home().getChildFile ("notes");
    notes.replaceWithText ("my notes");

    for (const auto& c : { Case { "a file where the folder should be", "notes/Take - Keys (120 BPM).wav" },
                           Case { "a folder that is not there", "gone/Take - Keys (120 BPM).wav" } })
    {
        TakeFitter fitter (original, tempHome.home().getChildFile (c.target), { 0.8, 0, false });
        const auto result = fitter.run();

        EXPECT_EQ (result.outcome, TakeFitter::Outcome::failed) << c.what;
        EXPECT_EQ (result.error, "KALO cannot write to the song's folder.") << c.what;
    }

    // Neither case may overwrite the blocking file or create the missing folder.
    EXPECT_EQ (notes.loadFileAsString(), "my notes");
    EXPECT_FALSE (tempHome.home().getChildFile ("gone").exists());
    EXPECT_EQ (namesIn (folder()), sorted ({ original.getFileName() }));
    EXPECT_EQ (hashOf (original), before);
}

TEST_F (TakeFitterTest, AFitNoTempoOrKeyCanAskForIsRefused)
{
    const auto original = writeOriginal ("Take - Keys.wav", tone (1, 2.0, 48000.0, 440.0), 48000.0);

    // Zero, negative, NaN and infinite time ratios are refused, and so is a shift of 13 semitones,
    // each with the same message and with no file written.
    for (const auto& settings : { kalo::FitSettings { 0.0, 0, false }, kalo::FitSettings { -1.0, 0, false },
                                  kalo::FitSettings { std::numeric_limits<double>::quiet_NaN(), 0, false },
                                  kalo::FitSettings { std::numeric_limits<double>::infinity(), 0, false },
                                  kalo::FitSettings { 1.0, 13, true } })
    {
        const auto result = TakeFitter (original, folder().getChildFile ("Take - Keys (fitted).wav"), settings).run();
        EXPECT_EQ (result.error, "KALO cannot fit this take that far.")
            << settings.timeRatio << " " << settings.semitones;
    }

    EXPECT_EQ (namesIn (folder()), sorted ({ original.getFileName() }));
}

TEST_F (TakeFitterTest, TheOriginalIsNeverTheTarget)
{
    const auto original = writeOriginal ("Take - Keys.wav", tone (1, 2.0, 48000.0, 440.0), 48000.0);
    const auto before = hashOf (original);
    // A target equal to the original must fail, and the hash check shows the original was not
    // rewritten.
    TakeFitter fitter (original, original, { 0.8, 0, false });

    EXPECT_EQ (fitter.run().outcome, TakeFitter::Outcome::failed);
    EXPECT_EQ (hashOf (original), before);
}

//==============================================================================
// A full disk and a read-only disk: the test program runs itself again as a child that mounts a small
// file system of its own over the song's folder, seen by no other process.
namespace
{
    // These variables carry the task and paths to the child. The child test skips when the task
    // variable is empty, so in a normal run it does nothing.
    const char* const childTaskVariable = "KALO_FIT_CHILD";
    const char* const childFolderVariable = "KALO_FIT_CHILD_FOLDER";
    const char* const childOriginalVariable = "KALO_FIT_CHILD_ORIGINAL";

    struct ChildFit
    {
        juce::String output;
        bool ended = false;

        // Returns the rest of the first output line that starts with the marker, or an empty
        // string if no line does.
        juce::String said (const juce::String& marker) const
        {
            for (const auto& line : juce::StringArray::fromLines (output))
                if (line.startsWith (marker))
                    return line.substring (marker.length());

            return {};
        }
    };

    // The variables are set only around the start, when the child inherits the environment, and
    // are removed afterwards so later tests do not see them.
    ChildFit runChild (const juce::String& task, const juce::File& folder, const juce::File& original)
    {
        ::setenv (childTaskVariable, task.toRawUTF8(), 1);
        ::setenv (childFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
        ::setenv (childOriginalVariable, original.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess process;
        // The child is this same test program, filtered to the FitChild suite.
        const auto started = process.start (
            juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--gtest_filter=FitChild.*" });
        ::unsetenv (childTaskVariable);
        ::unsetenv (childFolderVariable);
        ::unsetenv (childOriginalVariable);

        ChildFit child;

        if (started)
        {
            child.output = process.readAllProcessOutput();
            // ended is true only when the child exits within two minutes with code 0. Its output
            // is read first.
            child.ended = process.waitForProcessToFinish (120000) && process.getExitCode() == 0;
        }

        return child;
    }
} // namespace

TEST (FitChild, FitsOntoTheFileSystemItsParentAsks)
{
    const auto task = juce::SystemStats::getEnvironmentVariable (childTaskVariable, {});

    if (task.isEmpty())
        GTEST_SKIP() << "runs only as the child process of a fit test";

    const juce::File folder (juce::SystemStats::getEnvironmentVariable (childFolderVariable, {}));
    const juce::File original (juce::SystemStats::getEnvironmentVariable (childOriginalVariable, {}));
    // Any task other than read-only mounts a writable disk, which the full case relies on.
    const auto readOnly = task == "read-only";

    // A mount namespace of this process's own, whose mounts reach no other.
    if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", readOnly ? (unsigned long) MS_RDONLY : 0ul,
                    "size=64k")
               != 0)
    {
        // unshare and mount may be refused to an unprivileged user. The parent looks for this line
        // and skips rather than fails.
        std::cout << "child cannot mount" << std::endl;
        return;
    }

    // Writes into the 64 KiB tmpfs mounted over the folder, which is far smaller than the copy
    // needs.
    TakeFitter fitter (original, folder.getChildFile ("Take - Drums (120 BPM).wav"), { 100.0 / 120.0, 0, false });
    const auto result = fitter.run();
    // The parent reads these lines through ChildFit::said. The "." after the list lets an empty
    // folder show as "." alone.
    std::cout << "child error: " << result.error << std::endl;
    std::cout << "child left: " << namesIn (folder).joinIntoString ("|") << "." << std::endl;
}

TEST_F (TakeFitterTest, AFullOrReadOnlyDiskIsSaidAndNothingIsLeft)
{
    struct Case
    {
        const char* task;
        const char* error;
    };

    // The original, 2 s of stereo, is far larger than the 64 KiB disk that its copy goes to.
    const auto original = writeOriginal ("Take - Drums.wav", clicks (2, 2.0, 48000.0, 100.0), 48000.0);
    const auto before = hashOf (original);
    // Created here under the test home, so the child has a mount point to cover.
    const auto mountPoint = tempHome.home().getChildFile ("small disk");
    ASSERT_TRUE (mountPoint.createDirectory());

    for (const auto& c : { Case { "full", "The disk is full: nothing was written." },
                           Case { "read-only", "KALO cannot write to the song's folder." } })
    {
        const auto child = runChild (c.task, mountPoint, original);
        ASSERT_TRUE (child.ended) << child.output;

        // A child that could not mount still exits cleanly, so its output, not its exit code,
        // decides the skip.
        if (child.output.contains ("child cannot mount"))
            GTEST_SKIP() << "this user may not mount a file system of its own";

        EXPECT_EQ (child.said ("child error: "), c.error) << c.task;
        // "." alone means the small disk's listing was empty: no partial copy was left.
        EXPECT_EQ (child.said ("child left: "), ".") << c.task;
    }

    // Both children wrote their copies elsewhere, and the original must still hash as it did
    // before.
    EXPECT_EQ (hashOf (original), before);
}
