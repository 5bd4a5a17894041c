// The vocal recorder in the processor, with a host audio thread playing block by block and the local
// KALO service receiving the uploads over loopback.

#include "client/ClientFixture.h"
#include "support/HostAudioThread.h"
#include "support/StalledDisk.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    const juce::String tooShort ("That was shorter than a second, so nothing was sent.");

    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    /** A WAV file read back whole. */
    struct Wav
    {
        bool ok = false;
        double rate = 0.0;
        int bits = 0;
        juce::AudioBuffer<float> audio;
    };

    Wav readWav (std::unique_ptr<juce::InputStream> stream)
    {
        Wav wav;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

        if (reader == nullptr)
            return wav;

        wav.ok = true;
        wav.rate = reader->sampleRate;
        wav.bits = (int) reader->bitsPerSample;
        wav.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&wav.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return wav;
    }

    Wav readWav (const std::string& bytes)
    {
        return readWav (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
    }

    Wav readWav (const juce::File& file) { return readWav (file.createInputStream()); }

    /** Counts the samples that hold the host's signal at their own position, and those that are silent;
        a sample that holds anything else is a sample in the wrong place. */
    struct Placement
    {
        juce::int64 inPlace = 0, silent = 0, misplaced = 0;
    };

    Placement placement (const juce::AudioBuffer<float>& audio, juce::int64 firstHostSample)
    {
        Placement p;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto v = audio.getSample (ch, i);

                if (v == 0.0f)
                    ++p.silent;
                else if (std::abs (v - HostAudioThread::signal (firstHostSample + i, ch)) < 1.0e-5f)
                    ++p.inPlace;
                else
                    ++p.misplaced;
            }
        }

        return p;
    }

    class RecorderTest : public ClientTest
    {
    protected:
        void TearDown() override
        {
            host.reset();
            proc.reset();
            ClientTest::TearDown();
        }

        /** A signed-in processor with a mono or stereo layout, and a host running it. */
        KaloProcessor& makeProcessor (int channels = 2, double rate = 48000.0)
        {
            host.reset();
            proc = std::make_unique<KaloProcessor>();
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            EXPECT_TRUE (proc->setBusesLayout (layout));
            proc->api.setToken (service->issueToken());
            host = std::make_unique<HostAudioThread> (*proc, channels, rate);
            return *proc;
        }

        juce::var songRecord (const char* songId)
        {
            const auto songs = await ([this] (auto cb) { proc->api.songs (cb); });
            return findSong (songs.json, songId);
        }

        /** Arms on the first take of a song. */
        void arm (const char* songId = demo::nightDriveId)
        {
            const auto song = songRecord (songId);
            proc->arm (song, song["takes"][0]);
            ASSERT_EQ (proc->recordState.load(), KaloProcessor::armed) << status();
        }

        bool waitForState (int state, int timeoutMs = 20000)
        {
            return runUntil ([&] { return proc->recordState.load() == state; }, timeoutMs);
        }

        /** Plays exactly this many samples from this position and waits until the take is done with. */
        void record (juce::Optional<double> start, juce::int64 samples)
        {
            host->play (start, samples);
            ASSERT_TRUE (host->waitUntilStopped());
            ASSERT_TRUE (runUntil ([&] { return proc->recordState.load() != KaloProcessor::stopped; }));
        }

        juce::String status()
        {
            const juce::ScopedLock sl (proc->recordStatusLock);
            return proc->recordStatus;
        }

        juce::File unsentFolder (const juce::String& songFolder) const
        {
            return tempHome.home().getChildFile ("Music/KALO").getChildFile (songFolder).getChildFile ("Unsent vocals");
        }

        juce::Array<juce::File> tempVocals() const
        {
            return juce::File::getSpecialLocation (juce::File::tempDirectory)
                .findChildFiles (juce::File::findFiles, false, "KALO vocal *.wav");
        }

        std::unique_ptr<KaloProcessor> proc;
        std::unique_ptr<HostAudioThread> host;
    };
} // namespace

//==============================================================================
namespace
{
    struct CycleCase
    {
        const char* name;
        int channels;
        double rate;
        juce::Optional<double> start; // none: the host gives no position
        double takeStart;
        int offsetMs;
        const char* sentence;
    };

    void PrintTo (const CycleCase& c, std::ostream* os) { *os << c.name; }

    class FullCycleTest : public RecorderTest, public ::testing::WithParamInterface<CycleCase>
    {
    };
} // namespace

TEST_P (FullCycleTest, ArmPlayStopSendsTheTakeInTime)
{
    const auto& c = GetParam();
    auto& p = makeProcessor (c.channels, c.rate);
    p.takeStart = c.takeStart;
    arm();

    // The take waits for as long as the host does not play.
    ASSERT_TRUE (host->waitForBlocks (5));
    EXPECT_EQ (p.recordState.load(), KaloProcessor::armed);

    const auto file = p.recordingFile;
    const auto samples = (juce::int64) (c.rate * 1.5) + 77;
    record (c.start, samples);
    ASSERT_TRUE (waitForState (KaloProcessor::idle)) << status();

    EXPECT_EQ (p.samplesRecorded.load(), samples);
    EXPECT_EQ (status(), text (c.sentence));
    EXPECT_FALSE (file.exists()) << "a sent take is deleted";

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].song, demo::nightDriveId);
    EXPECT_EQ (vocals[0].track, demo::nightDriveTake1);
    EXPECT_EQ (vocals[0].offsetMs, c.offsetMs);
    EXPECT_EQ (vocals[0].filename, file.getFileName().toStdString());

    const auto wav = readWav (vocals[0].bytes);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.bits, 24);
    EXPECT_EQ (wav.rate, c.rate);
    EXPECT_EQ (wav.audio.getNumChannels(), c.channels);
    EXPECT_EQ (wav.audio.getNumSamples(), samples);

    const auto where = placement (wav.audio, 0);
    EXPECT_EQ (where.misplaced, 0);
    EXPECT_GT (where.inPlace, where.silent * 9) << "the host's audio is in the file";
}

INSTANTIATE_TEST_SUITE_P (
    Takes, FullCycleTest,
    ::testing::Values (CycleCase { "stereo", 2, 48000.0, 14.5, 2.0, 12500,
                                   "Your vocal is on take 1 in KALO, starting at 12.50 s. Open the studio to mix it." },
                       CycleCase { "mono", 1, 44100.0, 3.25, 0.0, 3250,
                                   "Your vocal is on take 1 in KALO, starting at 3.25 s. Open the studio to mix it." },
                       CycleCase {
                           "no_position",
                           2,
                           48000.0,
                           {},
                           10.0,
                           -10000,
                           "Your vocal is on take 1 in KALO, starting at -10.00 s. Open the studio to mix it." },
                       CycleCase { "half_rounds_down_to_even", 1, 48000.0, 0.0125, 0.0, 12,
                                   "Your vocal is on take 1 in KALO, starting at 0.01 s. Open the studio to mix it." },
                       CycleCase { "half_rounds_up_to_even", 1, 48000.0, 0.0135, 0.0, 14,
                                   "Your vocal is on take 1 in KALO, starting at 0.01 s. Open the studio to mix it." }),
    [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
TEST_F (RecorderTest, ExactlyOneSecondIsSentOneSampleLessIsNot)
{
    struct Case
    {
        juce::int64 samples;
        bool sent;
    };

    for (const auto& c : { Case { 48000, true }, Case { 47999, false } })
    {
        auto& p = makeProcessor (1, 48000.0);
        service->clearRequests();
        arm();
        const auto file = p.recordingFile;
        record (5.0, c.samples);
        ASSERT_TRUE (waitForState (KaloProcessor::idle)) << c.samples;

        EXPECT_EQ (requestsTo ("/api/desktop/vocal").size(), c.sent ? 1u : 0u) << c.samples;
        EXPECT_EQ (status() == tooShort, ! c.sent) << status();
        EXPECT_FALSE (file.exists()) << c.samples;
    }
}

TEST_F (RecorderTest, ArmingWhileTheHostPlaysStartsAtTheNextBlock)
{
    auto& p = makeProcessor (2, 48000.0);
    p.takeStart = 20.0;
    host->play (20.0);
    ASSERT_TRUE (host->waitForBlocks (5));

    const auto positionWhenArmed = host->positionSeconds();
    arm();
    ASSERT_TRUE (waitForState (KaloProcessor::recording));
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > 60000; }));
    host->stop();
    ASSERT_TRUE (waitForState (KaloProcessor::idle)) << status();

    // Recording began on a block boundary at or after the moment of arming.
    const auto start = p.recordStart.load();
    const auto firstSample = juce::roundToInt ((start - 20.0) * 48000.0);
    EXPECT_GE (start, positionWhenArmed);
    EXPECT_EQ (firstSample % 512, 0);

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].offsetMs, juce::roundToInt ((start - 20.0) * 1000.0));

    const auto wav = readWav (vocals[0].bytes);
    EXPECT_EQ (wav.audio.getNumSamples(), p.samplesRecorded.load());
    EXPECT_EQ (placement (wav.audio, firstSample).misplaced, 0);
}

TEST_F (RecorderTest, CancelWhileArmedDeletesTheEmptyFileAndRearmingReusesTheName)
{
    auto& p = makeProcessor();

    // The name carries the second of arming; try again when a second boundary falls in between.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto before = juce::Time::getCurrentTime().toMilliseconds() / 1000;
        arm();
        const auto first = p.recordingFile;
        EXPECT_TRUE (first.existsAsFile());
        EXPECT_TRUE (first.getFileName().startsWith ("KALO vocal "));
        EXPECT_EQ (status(), "Armed. Press play in your DAW and sing; stop the DAW to finish.");

        p.disarm();
        EXPECT_EQ (p.recordState.load(), KaloProcessor::idle);
        EXPECT_TRUE (status().isEmpty());
        EXPECT_FALSE (first.exists()) << "an armed take has no audio to keep";

        // A file left under that name is replaced, not appended to.
        first.replaceWithText (juce::String::repeatedString ("left over ", 10000));
        arm();
        const auto second = p.recordingFile;
        const auto after = juce::Time::getCurrentTime().toMilliseconds() / 1000;
        p.disarm();

        if (before != after)
            continue;

        EXPECT_EQ (second, first);
        EXPECT_FALSE (second.exists());
        return;
    }

    FAIL() << "never armed twice within one second";
}

//==============================================================================
namespace
{
    struct FailureCase
    {
        const char* name;
        const char* songId;
        const char* songFolder;
        bool serviceDown;
        const char* error;
    };

    void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }

    class FailedUploadTest : public RecorderTest, public ::testing::WithParamInterface<FailureCase>
    {
    };
} // namespace

TEST_P (FailedUploadTest, KeepsTheTakeInTheSongsUnsentVocals)
{
    const auto& c = GetParam();
    auto& p = makeProcessor (2, 48000.0);
    p.takeStart = 1.0;

    if (c.serviceDown)
    {
        arm (c.songId);
        service->stop();
    }
    else
    {
        kalo::local::Fault refuse;
        refuse.status = 503;
        refuse.body = R"({"error":"KALO is busy. Try again in a minute."})";
        service->setFault ("POST", "/api/desktop/vocal", refuse);
        arm (c.songId);
    }

    const auto armedAt = juce::Time::getCurrentTime();
    record (13.5, 60000);
    ASSERT_TRUE (waitForState (KaloProcessor::failed, 150000)) << status();

    EXPECT_EQ (status(), juce::String (c.error) + " It is kept in Music/KALO/" + c.songFolder + "/Unsent vocals.");
    EXPECT_TRUE (tempVocals().isEmpty()) << "nothing is left in the temporary folder";

    const auto kept = unsentFolder (c.songFolder).findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Take 1 from 12.50 s - " + armedAt.formatted ("%Y-%m-%d")))
        << kept[0].getFileName();

    const auto wav = readWav (kept[0]);
    ASSERT_TRUE (wav.ok) << "the kept file plays";
    EXPECT_EQ (wav.audio.getNumChannels(), 2);
    EXPECT_EQ (wav.audio.getNumSamples(), 60000);
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Failures, FailedUploadTest,
                          ::testing::Values (FailureCase { "refused", demo::nightDriveId, "Night Drive", false,
                                                           "KALO is busy. Try again in a minute." },
                                             FailureCase { "unreachable", demo::loveHateId, "LoveHate Live", true,
                                                           "Can't reach KALO." }),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST_F (RecorderTest, FailedUploadWithNoRoomInTheMusicFolderKeepsTheTakeWhereItIs)
{
    auto& p = makeProcessor();
    // The song's folder cannot be made: a file stands in its place.
    const auto songFolder = tempHome.home().getChildFile ("Music/KALO/Night Drive");
    ASSERT_TRUE (songFolder.getParentDirectory().createDirectory());
    ASSERT_TRUE (songFolder.replaceWithText ("in the way"));

    arm();
    const auto file = p.recordingFile;
    service->stop();
    record (0.0, 50000);
    ASSERT_TRUE (waitForState (KaloProcessor::failed, 150000)) << status();

    EXPECT_EQ (status(), "Can't reach KALO. It is kept in " + file.getParentDirectory().getFullPathName() + ".");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (readWav (file).audio.getNumSamples(), 50000);
}

TEST_F (RecorderTest, ProgressFollowsTheUploadUntilTheAnswer)
{
    auto& p = makeProcessor();
    kalo::local::Fault slowAnswer;
    slowAnswer.delayMs = 1500;
    service->setFault ("POST", "/api/desktop/vocal", slowAnswer);

    arm();
    host->play (0.0, 72000);
    ASSERT_TRUE (waitForState (KaloProcessor::sending));

    const auto sending = text ("Sending 1.5 s of vocal to take 1\xe2\x80\xa6");
    EXPECT_TRUE (status().startsWith (sending)) << status();

    // The whole body is on its way long before the service answers.
    EXPECT_TRUE (runUntil ([&] { return status() == sending + " 100%"; })) << status();
    EXPECT_EQ (p.recordState.load(), KaloProcessor::sending);
    ASSERT_TRUE (waitForState (KaloProcessor::idle));
    EXPECT_TRUE (status().startsWith ("Your vocal is on take 1 in KALO")) << status();
}

TEST_F (RecorderTest, ClosingThePluginMidTakeKeepsTheTakeInUnsentVocals)
{
    struct Case
    {
        const char* name;
        int state;
    };

    for (const auto& c :
         { Case { "while sending", KaloProcessor::sending }, Case { "while recording", KaloProcessor::recording } })
    {
        auto& p = makeProcessor();
        kalo::local::Fault slowAnswer;
        slowAnswer.delayMs = 10000;
        service->setFault ("POST", "/api/desktop/vocal", slowAnswer);

        arm();
        host->play (0.0, c.state == KaloProcessor::sending ? 60000 : -1);
        ASSERT_TRUE (waitForState (c.state)) << c.name;
        ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() >= 60000; })) << c.name;

        host.reset();
        proc.reset();

        const auto kept = unsentFolder ("Night Drive").findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (kept.size(), 1) << c.name;
        EXPECT_TRUE (readWav (kept[0]).ok) << c.name;
        EXPECT_TRUE (tempVocals().isEmpty()) << c.name;

        kept[0].deleteFile();
        service->clearFaults();
    }
}

//==============================================================================
TEST_F (RecorderTest, AStalledDiskLeavesSilenceAndKeepsEverythingAfterItInPlace)
{
    auto& p = makeProcessor (2, 48000.0);
    arm();

    auto stall = std::make_unique<StalledDisk> (p.recorderThread);
    host->play (0.0);

    // The FIFO holds about 0.68 s; what comes after it while the disk stalls is dropped.
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > 70000; }));
    stall->release();
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > 150000; }));
    host->stop();
    ASSERT_TRUE (waitForState (KaloProcessor::idle)) << status();
    stall.reset();

    EXPECT_TRUE (status().endsWith (" s were lost to a slow disk.")) << status();

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    const auto wav = readWav (vocals[0].bytes);
    ASSERT_EQ (wav.audio.getNumSamples(), p.samplesRecorded.load());

    // A gap of silence, and after it the host's audio at the very positions it was played at.
    const auto where = placement (wav.audio, 0);
    EXPECT_EQ (where.misplaced, 0);
    EXPECT_GT (where.silent, 2 * 4096);

    const auto last = wav.audio.getNumSamples() - 1;
    EXPECT_NEAR (wav.audio.getSample (0, last), HostAudioThread::signal (last, 0), 1.0e-5f);
    EXPECT_NEAR (wav.audio.getSample (1, last), HostAudioThread::signal (last, 1), 1.0e-5f);
}

TEST_F (RecorderTest, BlocksWithFewerChannelsThanTheTakeArePaddedWithSilence)
{
    auto& p = makeProcessor (2, 48000.0);
    arm();
    host->play (0.0);
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > 20000; }));

    host->setBlockChannels (1);
    const auto monoFrom = p.samplesRecorded.load();
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > monoFrom + 30000; }));
    host->setBlockChannels (2);
    ASSERT_TRUE (runUntil ([&] { return p.samplesRecorded.load() > 60000; }));
    host->stop();
    ASSERT_TRUE (waitForState (KaloProcessor::idle)) << status();

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    const auto wav = readWav (vocals[0].bytes);
    ASSERT_EQ (wav.audio.getNumChannels(), 2);
    ASSERT_EQ (wav.audio.getNumSamples(), p.samplesRecorded.load());
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);

    // Somewhere after the switch the right channel is silent while the left one carries on.
    const auto i = (int) monoFrom + 12000;
    EXPECT_EQ (wav.audio.getSample (1, i), 0.0f);
    EXPECT_NEAR (wav.audio.getSample (0, i), HostAudioThread::signal (i, 0), 1.0e-5f);
}
