// Takes that land where they were sung: the recording delay measured through a looped-back interface, takes
// placed by it to the sample, count-ins, hosts that leave the transport out of a block, and silent takes. A
// host audio thread plays the processor; the local KALO service receives the takes over loopback.

#include "client/ClientFixture.h"
#include "support/AudioThreadStates.h"
#include "support/HostAudioThread.h"
#include "support/TestAudio.h"

#include <iostream>

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    const juce::String
        nothingBack ("KALO heard nothing back: connect your interface's output to its input and try again.");
    const juce::String silentTake ("Nothing was heard in that take, so it was not sent. Turn on your track's input "
                                   "monitoring, or check its input.");

    class DelayTest : public ClientTest
    {
    protected:
        void TearDown() override
        {
            host.reset();
            proc.reset();
            ClientTest::TearDown();
        }

        KaloProcessor& makeProcessor (double rate = 48000.0, int blockSize = 512, int channels = 1)
        {
            host.reset();
            proc = std::make_unique<KaloProcessor>();
            EXPECT_TRUE (audio_thread_states::useLayout (*proc, channels == 1 ? juce::AudioChannelSet::mono()
                                                                              : juce::AudioChannelSet::stereo()));
            proc->api.setToken (service->issueToken());
            host = std::make_unique<HostAudioThread> (*proc, channels, rate, blockSize);
            return *proc;
        }

        /** Measures with the chirps and waits for the result. */
        kalo::DelayInUse measure()
        {
            proc->recordingDelay.startMeasuring();
            EXPECT_TRUE (proc->recordingDelay.isMeasuring());
            EXPECT_TRUE (runUntil ([&] { return ! proc->recordingDelay.isMeasuring(); }, 60000));
            return proc->recordingDelay.inUse();
        }

        kalo::SongRecord nightDrive()
        {
            const auto songs = await ([this] (auto cb) { proc->api.songs (cb); });
            return kalo::SongRecord (findSong (songs.json, demo::nightDriveId));
        }

        void arm()
        {
            const auto song = nightDrive();
            proc->recorder.arm (song, song.take (0));
            ASSERT_EQ (proc->recorder.getState(), kalo::VocalRecorder::armed);
        }

        /** Plays this many samples from this position and waits until the take is done with. */
        void record (juce::Optional<double> start, juce::int64 samples)
        {
            host->play (start, samples);
            ASSERT_TRUE (host->waitUntilStopped());
            ASSERT_TRUE (runUntil (
                [&]
                {
                    const auto s = proc->recorder.getState();
                    return s == kalo::VocalRecorder::idle || s == kalo::VocalRecorder::failed;
                }));
        }

        juce::String status() const { return proc->recorder.getStatus().sentence; }

        std::unique_ptr<KaloProcessor> proc;
        std::unique_ptr<HostAudioThread> host;
    };

    /** How far, in samples, the clicks of a stored take land from the click track's clicks, placed as the
        service places the take: the take start plus its offset plus the click's place in the file. Every
        click found counts; the one furthest off is returned, with the number found. */
    struct ClickPlacement
    {
        int clicks = 0;
        double worstError = 0.0; // signed, the largest in size
    };

    ClickPlacement placeClicks (const kalo::local::StoredVocal& vocal, double takeStart, double rate,
                                juce::int64 clickPeriod)
    {
        ClickPlacement placement;
        const auto audio = readWav (juce::File (vocal.file));

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (std::abs (audio.getSample (0, i)) < 0.25f)
                continue;

            const auto landsAt = takeStart * rate + (double) vocal.offsetMs * rate / 1000.0 + i;
            const auto nearestClick = std::round (landsAt / (double) clickPeriod) * (double) clickPeriod;
            const auto error = landsAt - nearestClick;
            ++placement.clicks;

            if (std::abs (error) > std::abs (placement.worstError))
                placement.worstError = error;
        }

        return placement;
    }

    //==============================================================================
    struct LoopCase
    {
        const char* name;
        double rate;
        int blockSize;
        int extraSamples;
    };

    void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.name; }

    class LoopTest : public DelayTest, public ::testing::WithParamInterface<LoopCase>
    {
    protected:
        /** Sings the click track back through the loop from a count-in two seconds before the take, with the
            take starting at 1.5 s, and returns where the sent take's clicks land. */
        ClickPlacement singAlong()
        {
            const auto& c = GetParam();
            // Two clicks a second: the longest round trip stays under half the time between two.
            const auto period = (juce::int64) (c.rate / 2);
            constexpr double takeStart = 1.5;

            // While singing, the track does not monitor: only the DAW's playback comes back, as it does through
            // the singer.
            HostAudioThread::Loop singer;
            singer.extraSamples = c.extraSamples;
            singer.carriesPluginOutput = false;
            host->setLoop (singer);
            host->setClickTrack (period);

            proc->takeStart = takeStart;
            const auto sentBefore = service->storedVocals().size();
            arm();
            record (-2.0, (juce::int64) (4.0 * c.rate));
            EXPECT_EQ (proc->recorder.getState(), kalo::VocalRecorder::idle) << status();

            const auto vocals = service->storedVocals();
            EXPECT_EQ (vocals.size(), sentBefore + 1);

            if (vocals.size() != sentBefore + 1)
                return {};

            return placeClicks (vocals.back(), takeStart, c.rate, period);
        }
    };
} // namespace

TEST_P (LoopTest, AfterMeasuringTheClicksSungBackLandOnTheClicks)
{
    const auto& c = GetParam();
    makeProcessor (c.rate, c.blockSize);

    HostAudioThread::Loop cable;
    cable.extraSamples = c.extraSamples;
    host->setLoop (cable);
    const auto roundTrip = host->roundTrip();

    // Today's fault, shown first: without a delay, every take lands late by the round trip.
    const auto before = singAlong();
    EXPECT_GE (before.clicks, 6);
    EXPECT_NEAR (before.worstError, roundTrip, 1.0);

    host->setLoop (cable);
    const auto delay = measure();
    ASSERT_EQ (delay.source, kalo::DelayInUse::Source::measured) << proc->recordingDelay.getSentence();
    EXPECT_NEAR (delay.ms * c.rate / 1000.0, roundTrip, 1.0e-6);
    EXPECT_FALSE (delay.stale);

    const auto after = singAlong();
    EXPECT_GE (after.clicks, 6);
    EXPECT_LE (std::abs (after.worstError), 1.0);

    std::cout << "[ placement ] " << c.name << ": round trip " << roundTrip << " samples, before " << before.worstError
              << ", after " << after.worstError << " samples\n";
}

INSTANTIATE_TEST_SUITE_P (Loops, LoopTest,
                          ::testing::Values (LoopCase { "r48k_b256_n0", 48000.0, 256, 0 },
                                             LoopCase { "r48k_b32_n64", 48000.0, 32, 64 },
                                             LoopCase { "r44k_b512_n441", 44100.0, 512, 441 },
                                             LoopCase { "r96k_b1024_n1024", 96000.0, 1024, 1024 },
                                             LoopCase { "r48k_b2048_n4000", 48000.0, 2048, 4000 },
                                             LoopCase { "r44k_b128_n4000", 44100.0, 128, 4000 },
                                             LoopCase { "r96k_b64_n441", 96000.0, 64, 441 }),
                          [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
namespace
{
    struct TroubleCase
    {
        const char* name;
        float gain, noise, dc;
        int dropEvery;
    };

    void PrintTo (const TroubleCase& c, std::ostream* os) { *os << c.name; }

    class TroubledLoopTest : public DelayTest, public ::testing::WithParamInterface<TroubleCase>
    {
    };
} // namespace

TEST_P (TroubledLoopTest, StillMeasuresTheRoundTripToTheSample)
{
    const auto& c = GetParam();
    makeProcessor (48000.0, 256, 2);

    HostAudioThread::Loop loop;
    loop.extraSamples = 300;
    loop.gain = c.gain;
    loop.noiseLevel = c.noise;
    loop.dcOffset = c.dc;
    loop.dropEvery = c.dropEvery;
    host->setLoop (loop);

    const auto delay = measure();
    ASSERT_EQ (delay.source, kalo::DelayInUse::Source::measured) << proc->recordingDelay.getSentence();
    EXPECT_NEAR (delay.ms * 48.0, host->roundTrip(), 1.0e-6);
    EXPECT_TRUE (proc->recordingDelay.getSentence().startsWith ("Measured. Takes are placed "))
        << proc->recordingDelay.getSentence();
}

INSTANTIATE_TEST_SUITE_P (Loops, TroubledLoopTest,
                          ::testing::Values (TroubleCase { "noise_as_loud_as_the_chirp", 1.0f, 0.1f, 0.0f, 0 },
                                             TroubleCase { "dc_offset", 1.0f, 0.0f, 0.3f, 0 },
                                             TroubleCase { "inverted", -1.0f, 0.0f, 0.0f, 0 },
                                             TroubleCase { "quiet_and_noisy", 0.05f, 0.01f, 0.0f, 0 },
                                             TroubleCase { "drops_a_block_now_and_then", 1.0f, 0.0f, 0.0f, 7 }),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST_F (DelayTest, NothingComingBackSaysWhatToCheckAndKeepsTheDelayThatWas)
{
    makeProcessor();
    ASSERT_TRUE (proc->recordingDelay.setTyped (7.5));

    // The track does not monitor: KALO's chirps never reach the interface.
    HostAudioThread::Loop deaf;
    deaf.carriesPluginOutput = false;
    deaf.noiseLevel = 0.01f;

    for (const auto& loop : { std::optional<HostAudioThread::Loop> (deaf), std::optional<HostAudioThread::Loop>() })
    {
        host->setLoop (loop);
        const auto delay = measure();
        EXPECT_EQ (proc->recordingDelay.getSentence(), nothingBack);
        EXPECT_EQ (delay.source, kalo::DelayInUse::Source::typed);
        EXPECT_EQ (delay.ms, 7.5);
    }
}

TEST_F (DelayTest, TheDelayIsKeptPerDawAndRateAndSaysWhenTheHostRunsOtherwise)
{
    makeProcessor (48000.0, 256);
    HostAudioThread::Loop cable;
    cable.extraSamples = 100;
    host->setLoop (cable);
    const auto measured = measure();
    ASSERT_EQ (measured.source, kalo::DelayInUse::Source::measured);
    EXPECT_EQ (measured.sampleRate, 48000.0);
    EXPECT_EQ (measured.blockSize, 256);

    // Kept in KALO's settings, not in the project: another instance in the same DAW has it at once.
    KaloProcessor other;
    other.prepareToPlay (48000.0, 256);
    EXPECT_EQ (other.recordingDelay.inUse().ms, measured.ms);
    EXPECT_FALSE (other.recordingDelay.inUse().stale);

    // At another rate or block size, the last value is used until measured again, and the panel says so.
    other.prepareToPlay (44100.0, 256);
    EXPECT_EQ (other.recordingDelay.inUse().ms, measured.ms);
    EXPECT_TRUE (other.recordingDelay.inUse().stale);
    EXPECT_EQ (kalo::RecordingDelay::staleText (other.recordingDelay.inUse()),
               "Measured at 48 kHz, 256 samples: measure again");
    other.prepareToPlay (48000.0, 1024);
    EXPECT_TRUE (other.recordingDelay.inUse().stale);

    // Other DAWs' settings are their own, and stay.
    const auto file = kalo::RecordingDelay::settingsFile();
    auto settings = juce::JSON::parse (file);
    settings.getDynamicObject()->setProperty (
        "Some other DAW",
        kalo::test::object (
            { { "ms", 40.0 }, { "sampleRate", 44100.0 }, { "blockSize", 1024 }, { "measured", true } }));
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (settings)));
    EXPECT_EQ (other.recordingDelay.inUse().ms, measured.ms);
    ASSERT_TRUE (other.recordingDelay.setTyped (12.25));
    EXPECT_EQ (other.recordingDelay.inUse().source, kalo::DelayInUse::Source::typed);
    EXPECT_EQ (juce::JSON::parse (file)["Some other DAW"]["ms"], juce::var (40.0));
}

TEST_F (DelayTest, TypedDelaysAndDamagedSettingsAreReadSafely)
{
    KaloProcessor p;
    p.prepareToPlay (48000.0, 512);

    for (const auto bad : { -1.0, 2500.0, std::nan ("") })
        EXPECT_FALSE (p.recordingDelay.setTyped (bad)) << bad;

    EXPECT_FALSE (p.recordingDelay.inUse().isKnown());

    const auto file = kalo::RecordingDelay::settingsFile();
    const auto daw =
        juce::String ("Unknown host (") + juce::AudioProcessor::getWrapperTypeDescription (p.wrapperType) + ")";

    const juce::StringArray damagedFiles { "",
                                           "not json",
                                           "[1,2,3]",
                                           "{\"" + daw + "\":{\"ms\":\"12\",\"sampleRate\":48000,\"blockSize\":512}}",
                                           "{\"" + daw + "\":{\"ms\":-5,\"sampleRate\":48000,\"blockSize\":512}}",
                                           "{\"" + daw + "\":" + juce::String::repeatedString ("[", 100000) + "}" };

    for (const auto& damaged : damagedFiles)
    {
        ASSERT_TRUE (file.replaceWithText (damaged));
        EXPECT_FALSE (p.recordingDelay.inUse().isKnown()) << damaged.substring (0, 80);
    }

    // Typing over a damaged file makes a sound one.
    ASSERT_TRUE (p.recordingDelay.setTyped (9.0));
    EXPECT_EQ (p.recordingDelay.inUse().ms, 9.0);
    EXPECT_EQ (p.recordingDelay.inUse().source, kalo::DelayInUse::Source::typed);
}

//==============================================================================
TEST_F (DelayTest, ATakeIsPlacedByItsTrueStartToTheSample)
{
    struct Case
    {
        double start, takeStart, delayMs;
        int offsetMs;
        int shift; // samples of silence in front (positive) or left out (negative) at 48 kHz
    };

    // The offset rounds once, at the end; the file carries what is left of the millisecond.
    for (const auto& c :
         { Case { 10.0, 2.0, 12.3, 7988, -14 }, Case { 0.0125, 0.0, 0.0, 12, 24 }, Case { -0.5, 0.0, 0.0, -500, 0 },
           Case { 1.0, 4.0, 5.0, -3005, 0 }, Case { 3.00026, 0.0, 0.0, 3000, 12 } })
    {
        makeProcessor (48000.0, 512);
        const auto sentBefore = service->storedVocals().size();
        proc->takeStart = c.takeStart;

        if (c.delayMs > 0.0)
            ASSERT_TRUE (proc->recordingDelay.setTyped (c.delayMs));

        arm();
        constexpr juce::int64 samples = 60000;
        record (c.start, samples);

        const auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), sentBefore + 1) << status();
        EXPECT_EQ (vocals.back().offsetMs, c.offsetMs) << c.start;

        // The host's signal n lands at shift + n in the file.
        const auto audio = readWav (juce::File (vocals.back().file));
        ASSERT_EQ (audio.getNumSamples(), samples + c.shift) << c.start;
        const auto firstHeard = juce::jmax (0, -c.shift);

        for (int n = firstHeard; n < firstHeard + 100; ++n)
            ASSERT_NEAR (audio.getSample (0, n + c.shift), HostAudioThread::signal (n, 0), 1.0e-5) << c.start;

        for (int i = 0; i < c.shift; ++i)
            ASSERT_EQ (audio.getSample (0, i), 0.0f);

        proc->recordingDelay.setTyped (0.0);
    }
}

TEST_F (DelayTest, BlocksWithoutATransportKeepTheTakeGoingUntilAQuarterSecondPasses)
{
    struct Case
    {
        const char* name;
        int firstBlock, numBlocks;
        bool whole;
    };

    // At 48 kHz in blocks of 512 samples, a quarter second is 23.4 blocks.
    for (const auto& c : { Case { "one_block", 10, 1, true }, Case { "the_block_after_a_pre_roll", 1, 1, true },
                           Case { "a_run_under_a_quarter_second", 100, 23, true },
                           Case { "a_run_over_a_quarter_second", 100, 25, false } })
    {
        makeProcessor (48000.0, 512);
        const auto sentBefore = service->storedVocals().size();
        host->leaveOutTransport (c.firstBlock, c.numBlocks);
        arm();
        constexpr juce::int64 samples = 200 * 512;
        record (5.0, samples);

        const auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), sentBefore + 1) << c.name << ": " << status();
        EXPECT_EQ (vocals.back().offsetMs, 5000) << c.name;

        const auto audio = readWav (juce::File (vocals.back().file));

        if (c.whole)
        {
            EXPECT_EQ (proc->recorder.getSamplesRecorded(), samples) << c.name;
            ASSERT_EQ (audio.getNumSamples(), samples) << c.name;

            for (int n = 0; n < audio.getNumSamples(); n += 97)
                ASSERT_NEAR (audio.getSample (0, n), HostAudioThread::signal (n, 0), 1.0e-5) << c.name << " at " << n;
        }
        else
        {
            // Ended where the quarter second ran out, the blocks without a transport before it kept.
            EXPECT_EQ (proc->recorder.getSamplesRecorded(), (100 + 23) * 512) << c.name;
        }
    }
}

TEST_F (DelayTest, ASilentTakeIsKeptNotSentAndSaysWhy)
{
    makeProcessor (48000.0, 512);
    host->setInputGain (0.0f);
    arm();
    record (3.0, 2 * 48000);

    EXPECT_EQ (status(), silentTake);
    EXPECT_EQ (proc->recorder.getState(), kalo::VocalRecorder::idle);
    EXPECT_TRUE (requestsTo ("/api/desktop/vocal").empty());

    const auto kept = proc->recorder.keptTakesOf (nightDrive());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].record.offsetMs, 3000);
    EXPECT_EQ (kept[0].seconds, 2.0);

    // A very quiet take, just above the floor, is still a vocal.
    host->setInputGain (2.0e-4f);
    arm();
    record (3.0, 2 * 48000);
    EXPECT_EQ (requestsTo ("/api/desktop/vocal").size(), 1u) << status();
}

TEST_F (DelayTest, ArmingSaysWhatTheDelayDoes)
{
    makeProcessor();
    arm();
    EXPECT_EQ (status(), "Armed. Press play in your DAW and sing; stop the DAW to finish. Measure your recording "
                         "delay once so takes land in time.");
    proc->recorder.disarm();

    ASSERT_TRUE (proc->recordingDelay.setTyped (12.3));
    arm();
    EXPECT_EQ (status(), "Armed. Press play in your DAW and sing; stop the DAW to finish. Takes are placed 12.3 ms "
                         "earlier for your audio interface's delay.");
    proc->recorder.disarm();
}
