// The vocal recorder in the processor, with a host audio thread playing block by block and the local
// KALO service receiving the uploads over loopback.

#include "client/ClientFixture.h"
#include "support/HostAudioThread.h"
#include "support/RecorderProbe.h"
#include "support/StalledDisk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <set>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    // The status sentence shown when a take is under one second and nothing is uploaded.
    const juce::String tooShort ("That was shorter than a second, so nothing was sent.");

    // Builds the strings that have non-ASCII characters from UTF-8 bytes.
    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    /** A WAV file read back whole. */
    struct Wav
    {
        bool ok = false;
        double rate = 0.0;
        int bits = 0;
        juce::AudioBuffer<float> audio;
    };

    // Hands the stream to the WAV reader, which takes ownership of it. An unreadable stream gives
    // a Wav with ok false and empty audio. Lengths are cast to int, so the whole file is read into
    // one buffer.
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
        // The memory stream copies the bytes (true), so the result does not depend on the string
        // staying alive.
        return readWav (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
    }

    Wav readWav (const juce::File& file) { return readWav (file.createInputStream()); }

    /** Counts the samples that hold the host's signal at their own position, and those that are silent;
        a sample that holds anything else is a sample in the wrong place. */
    struct Placement
    {
        juce::int64 inPlace = 0, silent = 0, misplaced = 0;
    };

    // The file's sample i is compared with the host's signal at firstHostSample + i on the same
    // channel. For example, a file that starts with 24 samples of padding is checked with
    // firstHostSample -24. Counts add up over all channels: a stereo file of n samples that is
    // entirely in place gives inPlace 2n. An exact zero counts as silent, even where the signal
    // itself is zero.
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

    // Each test gets a signed-in processor and a host thread playing it; TearDown destroys the
    // host before the processor it drives.
    class RecorderTest : public ClientTest
    {
    protected:
        void TearDown() override
        {
            // The host thread holds a reference to the processor and calls into it, so it has to
            // stop before the processor is freed.
            host.reset();
            proc.reset();
            ClientTest::TearDown();
        }

        /** A signed-in processor with a mono or stereo layout, and a host running it. */
        KaloProcessor& makeProcessor (int channels = 2, double rate = 48000.0)
        {
            // Any earlier host is stopped before its processor is replaced, for the same reason as
            // in TearDown.
            host.reset();
            proc = std::make_unique<KaloProcessor>();
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            // Input and output share one layout: mono for 1 channel, stereo for anything else.
            EXPECT_TRUE (proc->setBusesLayout (layout));
            // A token issued by the local service signs this processor's client in.
            proc->api.setToken (service->issueToken());
            host = std::make_unique<HostAudioThread> (*proc, channels, rate);
            return *proc;
        }

        kalo::SongRecord songRecord (const char* songId)
        {
            // Fetches the song list through the processor's own client, which is why a processor
            // has to exist first.
            const auto songs = await ([this] (auto cb) { proc->api.songs (cb); });
            return kalo::SongRecord (findSong (songs.json, songId));
        }

        /** Arms on the first take of a song. */
        void arm (const char* songId = demo::nightDriveId)
        {
            const auto song = songRecord (songId);
            // The song record is fetched from the service, so the service must still be up when
            // this is called.
            proc->recorder.arm (song, song.take (0));
            ASSERT_EQ (proc->recorder.getState(), kalo::VocalRecorder::armed) << status();
        }

        bool waitForState (int state, int timeoutMs = 20000)
        {
            return runUntil ([&] { return proc->recorder.getState() == state; }, timeoutMs);
        }

        /** Plays exactly this many samples from this position and waits until the take is done with. */
        void record (juce::Optional<double> start, juce::int64 samples)
        {
            host->play (start, samples);
            ASSERT_TRUE (host->waitUntilStopped());
            // Waits until the recorder has left its stopped state, meaning the take has moved on
            // to being sent, kept or dropped.
            ASSERT_TRUE (runUntil ([&] { return proc->recorder.getState() != kalo::VocalRecorder::stopped; }));
        }

        /** The service answers every upload from now on that it is busy. */
        void refuseUploads()
        {
            kalo::local::Fault refuse;
            refuse.status = 503;
            refuse.body = R"({"error":"KALO is busy. Try again in a minute."})";
            // The fault applies only to POSTs on the vocal upload path; fetching songs still
            // works.
            service->setFault ("POST", "/api/desktop/vocal", refuse);
        }

        juce::String status() { return proc->recorder.getStatus().sentence; }

        juce::File unsentFolder (const juce::String& songFolder) const
        {
            // The folder a take is moved to when it cannot be sent, under the test's temporary
            // home.
            return tempHome.home().getChildFile ("Music/KALO").getChildFile (songFolder).getChildFile ("Unsent vocals");
        }

        juce::Array<juce::File> tempVocals() const
        {
            // Only the top level of the temporary folder is searched, for names matching the
            // recorder's temporary vocal pattern.
            return juce::File::getSpecialLocation (juce::File::tempDirectory)
                .findChildFiles (juce::File::findFiles, false, "KALO vocal *.wav");
        }

        /** True when the armed take's file is open at this rate with this many channels, as its record says. */
        bool armedFormatIs (double rate, int channels) const
        {
            // Reads the JSON record that sits beside the current take file, as TakeRecord locates
            // it.
            const auto record = kalo::TakeRecord::read (kalo::TakeRecord::fileFor (proc->recorder.getStatus().file));
            return proc->recorder.getState() == kalo::VocalRecorder::armed && record.has_value()
                   && record->sampleRate == rate && record->channels == channels;
        }

        static juce::Array<juce::File> filesIn (const juce::File& folder)
        {
            // Links are not followed, so a planted symbolic link shows up as itself rather than as
            // the file it points to.
            return folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        }

        std::unique_ptr<KaloProcessor> proc;
        std::unique_ptr<HostAudioThread> host;
    };
} // namespace

//==============================================================================
namespace
{
    // One arm-play-stop cycle: the host's layout and rate, where the host says it starts playing,
    // the take start the processor holds, and the offset and sentence expected from them.
    struct CycleCase
    {
        const char* name;
        int channels;
        double rate;
        // With no position, the cases show the take being placed as if the host were at 0: a take
        // start of 10.0 gives an offset of -10000 ms.
        juce::Optional<double> start; // none: the host gives no position
        // Subtracted from the host position to give the offset; for example, 14.5 - 2.0 = 12.5 s,
        // which gives 12500 ms.
        double takeStart;
        int offsetMs;
        const char* sentence;
        // Positive: the take is placed a whole millisecond early, and that many silent samples
        // lead the file. Negative: that many samples are left out of its start.
        int shift = 0; // the rest of the millisecond: silence in front of the take, or samples left out
    };

    // Names each instance in test output by its case name.
    void PrintTo (const CycleCase& c, std::ostream* os) { *os << c.name; }

    class FullCycleTest : public RecorderTest, public ::testing::WithParamInterface<CycleCase>
    {
    };
} // namespace

TEST_P (FullCycleTest, ArmPlayStopSendsTheTakeInTime)
{
    const auto& c = GetParam();
    auto& p = makeProcessor (c.channels, c.rate);
    // Set before arming; the recorder reads the take start when it arms.
    p.takeStart = c.takeStart;
    arm();

    // The take waits for as long as the host does not play.
    ASSERT_TRUE (host->waitForBlocks (5));
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);

    const auto file = p.recorder.getStatus().file;
    // One and a half seconds plus 77, which is not a block multiple: at 48 kHz this is 72077
    // samples, so the take's end falls mid-block.
    const auto samples = (juce::int64) (c.rate * 1.5) + 77;
    record (c.start, samples);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();

    EXPECT_EQ (p.recorder.getSamplesRecorded(), samples);
    EXPECT_EQ (status(), text (c.sentence));
    // The file is captured before recording, because the status changes once the take is sent.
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
    // With a shift of 24, the file holds 24 more samples than were recorded; with -24, it holds 24
    // fewer.
    EXPECT_EQ (wav.audio.getNumSamples(), samples + c.shift);

    // Passing -shift lines file samples up with host samples. A shift of 24 maps file sample 24 to
    // host sample 0, so the 24 samples before it count as silent.
    const auto where = placement (wav.audio, -c.shift);
    EXPECT_EQ (where.misplaced, 0);
    EXPECT_GT (where.inPlace, where.silent * 9) << "the host's audio is in the file";
}

INSTANTIATE_TEST_SUITE_P (
    Takes, FullCycleTest,
    ::testing::Values (
        CycleCase { "stereo", 2, 48000.0, 14.5, 2.0, 12500,
                    "Your vocal is on take 1 in KALO, starting at 12.50 s. Open the studio to mix it." },
        CycleCase { "mono", 1, 44100.0, 3.25, 0.0, 3250,
                    "Your vocal is on take 1 in KALO, starting at 3.25 s. Open the studio to mix it." },
        CycleCase { "no_position",
                    2,
                    48000.0,
                    {},
                    10.0,
                    -10000,
                    "Your vocal is on take 1 in KALO, starting at -10.00 s. Open the studio to mix it." },
        CycleCase { "half_rounds_down_to_even", 1, 48000.0, 0.0125, 0.0, 12,
                    "Your vocal is on take 1 in KALO, starting at 0.01 s. Open the studio to mix it.", 24 },
        CycleCase { "half_rounds_up_to_even", 1, 48000.0, 0.0135, 0.0, 14,
                    "Your vocal is on take 1 in KALO, starting at 0.01 s. Open the studio to mix it.", -24 },
        CycleCase { "count_in", 2, 48000.0, -0.75, 0.0, -750,
                    "Your vocal is on take 1 in KALO, starting at -0.75 s. Open the studio to mix it." }),
    [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
TEST_F (RecorderTest, ExactlyOneSecondIsSentOneSampleLessIsNot)
{
    struct Case
    {
        juce::int64 samples;
        bool sent;
    };

    // At 48 kHz, 48000 samples are exactly one second and are sent; 47999 are dropped with the
    // too-short sentence.
    for (const auto& c : { Case { 48000, true }, Case { 47999, false } })
    {
        auto& p = makeProcessor (1, 48000.0);
        // Requests are cleared for each case, so the count checked below belongs to this take
        // only.
        service->clearRequests();
        arm();
        const auto file = p.recorder.getStatus().file;
        record (5.0, c.samples);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << c.samples;

        EXPECT_EQ (requestsTo ("/api/desktop/vocal").size(), c.sent ? 1u : 0u) << c.samples;
        EXPECT_EQ (status() == tooShort, ! c.sent) << status();
        // Whether the take is sent or dropped, its recording file is gone afterwards.
        EXPECT_FALSE (file.exists()) << c.samples;
    }
}

TEST_F (RecorderTest, ArmingWhileTheHostPlaysStartsAtTheNextBlock)
{
    auto& p = makeProcessor (2, 48000.0);
    p.takeStart = 20.0;
    // No sample count is given, so the host plays on until the test stops it.
    host->play (20.0);
    ASSERT_TRUE (host->waitForBlocks (5));

    const auto positionWhenArmed = host->positionSeconds();
    arm();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
    // Over 60000 samples, which is more than a second at 48 kHz, so the take is long enough to be
    // sent.
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 60000; }));
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();

    // Recording began on a block boundary at or after the moment of arming.
    const auto start = p.recorder.getStatus().start;
    // The start is turned back into a sample index past the play position of 20.0 s, so it can be
    // checked against the block size.
    const auto firstSample = juce::roundToInt ((start - 20.0) * 48000.0);
    EXPECT_GE (start, positionWhenArmed);
    // A zero remainder against 512 shows that recording started at a block boundary, not partway
    // through a block.
    EXPECT_EQ (firstSample % 512, 0);

    // A block boundary is a third of a millisecond off a whole one as often as not: the file carries the rest.
    const auto placed = kalo::TakePlacement::at (start - 20.0, 48000.0);
    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].offsetMs, juce::roundToInt ((start - 20.0) * 1000.0));
    EXPECT_EQ (vocals[0].offsetMs, placed.offsetMs);

    const auto wav = readWav (vocals[0].bytes);
    EXPECT_EQ (wav.audio.getNumSamples(), p.recorder.getSamplesRecorded() + placed.shift);
    // Shifting the first host sample by the placement's shift matches the file's padding or
    // trimming to the host's timeline.
    EXPECT_EQ (placement (wav.audio, firstSample - placed.shift).misplaced, 0);
}

TEST_F (RecorderTest, CancelWhileArmedDeletesTheEmptyTakeAndLeavesAFileAtItsNameAlone)
{
    auto& p = makeProcessor();
    arm();
    const auto first = p.recorder.getStatus().file;
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (first.getFileName().startsWith ("KALO vocal "));
    EXPECT_EQ (first.getParentDirectory(), kalo::recordingsFolder());
    EXPECT_TRUE (status().startsWith ("Armed. Press play in your DAW and sing; stop the DAW to finish."));

    p.recorder.disarm();
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::idle);
    EXPECT_TRUE (status().isEmpty());
    // An armed take that never recorded leaves neither its WAV nor its JSON record in the
    // recordings folder.
    EXPECT_FALSE (first.exists()) << "an armed take has no audio to keep";
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty()) << "nor a record of it";

    // Something that turns up at that name is never the next take's file, nor touched by it.
    const auto leftOver = juce::String::repeatedString ("left over ", 10000);
    // A large file is written at the old take's path before arming again. The next arm has to
    // choose a different name and must not overwrite or delete this file.
    ASSERT_TRUE (first.replaceWithText (leftOver));
    arm();
    const auto second = p.recorder.getStatus().file;
    p.recorder.disarm();

    EXPECT_NE (second, first);
    // The second take is disarmed too, so its own file is removed, while the one at the first name
    // is left as it was.
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (first.loadFileAsString(), leftOver);
}

namespace
{
    /** A host's audio thread for a recorder on its own: blocks of one channel, playing from a position for a
        number of samples, then stopped. */
    class BareAudioThread final : private juce::Thread
    {
    public:
        // The thread starts as soon as it is built, and the destructor stops it, waiting up to ten
        // seconds.
        BareAudioThread (kalo::VocalRecorder& r, double startSeconds, juce::int64 samples, double rate)
            : juce::Thread ("bare host")
            , recorder (r)
            , start (startSeconds)
            , toPlay (samples)
            , sampleRate (rate)
        {
            startThread();
        }

        ~BareAudioThread() override { stopThread (10000); }

    private:
        void run() override
        {
            constexpr int blockSize = 512;
            juce::AudioBuffer<float> block (1, blockSize);
            juce::int64 played = 0;

            while (! threadShouldExit())
            {
                // Gives 512 until fewer remain, then the remainder, then zero or less once all are
                // played.
                const auto n = (int) juce::jmin ((juce::int64) blockSize, toPlay - played);
                const auto isPlaying = n > 0;
                // The buffer wraps the block's own memory without copying. When play has ended, a
                // full block is still given, with the transport stopped.
                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 1, isPlaying ? n : blockSize);

                for (int i = 0; i < part.getNumSamples(); ++i)
                    part.setSample (0, i, HostAudioThread::signal (played + i, 0));

                kalo::BlockTransport transport;
                transport.known = true;
                transport.playing = isPlaying;
                transport.hasTime = true;
                // The position advances with the samples played: with a start of 3.0 at 44100 Hz,
                // after 44100 samples it reads 4.0.
                transport.seconds = start + (double) played / sampleRate;
                recorder.capture (part, 1, transport);
                // Only played samples move the count, so stopped blocks do not advance the
                // position.
                played += juce::jmax (0, n);

                // A few times faster than real time, so that the disk keeps up.
                wait (2);
            }
        }

        kalo::VocalRecorder& recorder;
        const double start;
        const juce::int64 toPlay;
        const double sampleRate;
    };
} // namespace

TEST_F (RecorderTest, ARecorderNeedsOnlyTheClientTheTakeStartAndTheInputsChannels)
{
    signIn();
    const auto songs = await ([this] (auto cb) { client().songs (cb); });
    const kalo::SongRecord song (findSong (songs.json, demo::nightDriveId));

    kalo::SharedValue<double> takeStart { 2.0 };
    // A recorder built directly, without a processor: the client, a shared take start, and a
    // function that returns 1.
    kalo::VocalRecorder recorder (client(), takeStart, [] { return 1; });
    // Prepared for mono at 44.1 kHz, matching the single-channel blocks the bare thread sends.
    recorder.prepare (44100.0, 1);
    recorder.arm (song, song.take (0));
    ASSERT_EQ (recorder.getState(), kalo::VocalRecorder::armed) << recorder.getStatus().sentence;

    // The take keeps the start it was armed with.
    takeStart = 9.0;
    // 66150 samples at 44100 Hz are 1.5 s, as checked through secondsRecorded.
    constexpr juce::int64 samples = 66150;
    std::optional<BareAudioThread> audio;
    audio.emplace (recorder, 3.0, samples, 44100.0);
    ASSERT_TRUE (runUntil ([&] { return recorder.getState() == kalo::VocalRecorder::idle; }))
        << recorder.getStatus().sentence;
    // The audio thread is stopped before the recorder it holds a reference to goes out of scope.
    audio.reset();

    const auto status = recorder.getStatus();
    EXPECT_EQ (status.sentence, "Your vocal is on take 1 in KALO, starting at 1.00 s. Open the studio to mix it.");
    EXPECT_EQ (status.samplesRecorded, samples);
    EXPECT_EQ (status.secondsRecorded, 1.5);
    EXPECT_EQ (status.start, 3.0);
    EXPECT_EQ (status.sampleRate, 44100.0);

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].offsetMs, 1000);

    const auto wav = readWav (vocals[0].bytes);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.rate, 44100.0);
    EXPECT_EQ (wav.audio.getNumChannels(), 1);
    EXPECT_EQ (wav.audio.getNumSamples(), samples);
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);
}

TEST_F (RecorderTest, TwoInstancesArmedInTheSameSecondEachSendTheirOwnTake)
{
    auto& first = makeProcessor (2, 48000.0);
    // The second processor gets its own token but no explicit bus layout.
    auto second = std::make_unique<KaloProcessor>();
    second->api.setToken (service->issueToken());
    auto secondHost = std::make_unique<HostAudioThread> (*second, 2, 48000.0);
    const auto song = songRecord (demo::nightDriveId);

    // Both arm early in one second, so a name made of the second alone would be the same.
    ASSERT_TRUE (runUntil ([] { return juce::Time::getCurrentTime().toMilliseconds() % 1000 < 300; }, 3000));
    first.recorder.arm (song, song.take (0));
    second->recorder.arm (song, song.take (0));
    ASSERT_EQ (first.recorder.getState(), kalo::VocalRecorder::armed);
    ASSERT_EQ (second->recorder.getState(), kalo::VocalRecorder::armed);
    EXPECT_NE (first.recorder.getStatus().file, second->recorder.getStatus().file);

    // Different positions and lengths make each upload identifiable: 72000 samples are 1.5 s at 10
    // s, and 144000 are 3 s at 20 s.
    host->play (10.0, 72000);
    secondHost->play (20.0, 144000);
    ASSERT_TRUE (runUntil (
        [&]
        {
            return first.recorder.getState() == kalo::VocalRecorder::idle
                   && second->recorder.getState() == kalo::VocalRecorder::idle;
        }))
        << status();

    auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 2u);
    // Uploads can finish in either order, so they are sorted by offset before being paired with
    // the expected values.
    std::sort (vocals.begin(), vocals.end(), [] (const auto& a, const auto& b) { return a.offsetMs < b.offsetMs; });
    EXPECT_NE (vocals[0].filename, vocals[1].filename);

    for (const auto& [vocal, offsetMs, samples] :
         { std::tuple { vocals[0], 10000, 72000 }, std::tuple { vocals[1], 20000, 144000 } })
    {
        const auto wav = readWav (vocal.bytes);
        ASSERT_TRUE (wav.ok) << offsetMs;
        EXPECT_EQ (vocal.offsetMs, offsetMs);
        EXPECT_EQ (wav.audio.getNumSamples(), samples) << offsetMs;
        EXPECT_EQ (placement (wav.audio, 0).misplaced, 0) << offsetMs;
    }

    // Each host is destroyed before its processor, as in TearDown.
    secondHost.reset();
    second.reset();
}

//==============================================================================
namespace
{
    // The song, its folder name under the music folder, whether the service is stopped or refuses,
    // and the error expected at the start of the status.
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

    // Arming fetches the song list from the service. So the service is stopped only after arming,
    // while a refusal can be set up front.
    if (c.serviceDown)
    {
        arm (c.songId);
        service->stop();
    }
    else
    {
        refuseUploads();
        arm (c.songId);
    }

    // The date of arming is part of the kept file's name, so it is taken here to build the
    // expected prefix.
    const auto armedAt = juce::Time::getCurrentTime();
    // 13.5 s minus the take start of 1.0 gives 12.5 s, which is the "12.50 s" in the kept file's
    // name.
    record (13.5, 60000);
    // A long timeout allows for however long the recorder tries before it gives up on an
    // unreachable service.
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed, 150000)) << status();

    EXPECT_EQ (status(), juce::String (c.error) + " It is kept in Music/KALO/" + c.songFolder + "/Unsent vocals.");
    // After failing, the take is moved into the song's Unsent vocals folder: nothing stays in the
    // temporary or recordings folders.
    EXPECT_TRUE (tempVocals().isEmpty()) << "nothing is left in the temporary folder";
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty()) << "nor where takes are recorded";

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
    const auto file = p.recorder.getStatus().file;
    service->stop();
    record (0.0, 50000);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed, 150000)) << status();

    // With nowhere to move it, the status names the take's own folder by full path, and the take
    // stays where it was recorded.
    EXPECT_EQ (status(), "Can't reach KALO. It is kept in " + file.getParentDirectory().getFullPathName() + ".");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (readWav (file).audio.getNumSamples(), 50000);
}

TEST_F (RecorderTest, ProgressFollowsTheUploadUntilTheAnswer)
{
    auto& p = makeProcessor();
    kalo::local::Fault slowAnswer;
    // The service holds its answer for 1.5 s, which keeps the state at sending long enough to
    // watch progress reach 100%.
    slowAnswer.delayMs = 1500;
    service->setFault ("POST", "/api/desktop/vocal", slowAnswer);

    arm();
    // 72000 samples at 48 kHz are 1.5 s, the length the sending sentence reports.
    host->play (0.0, 72000);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::sending));

    const auto sending = text ("Sending 1.5 s of vocal to take 1\xe2\x80\xa6");
    EXPECT_TRUE (status().startsWith (sending)) << status();

    // The whole body is on its way long before the service answers.
    EXPECT_TRUE (runUntil ([&] { return status() == sending + " 100%"; })) << status();
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::sending);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle));
    EXPECT_TRUE (status().startsWith ("Your vocal is on take 1 in KALO")) << status();
}

TEST_F (RecorderTest, ClosingThePluginMidTakeKeepsTheTakeInUnsentVocals)
{
    struct Case
    {
        const char* name;
        int state;
    };

    // Closing is tried twice: while an upload waits on the slow answer, and while the host is
    // still playing.
    for (const auto& c : { Case { "while sending", kalo::VocalRecorder::sending },
                           Case { "while recording", kalo::VocalRecorder::recording } })
    {
        auto& p = makeProcessor();
        kalo::local::Fault slowAnswer;
        // Ten seconds of delay keeps the upload open until the processor is destroyed.
        slowAnswer.delayMs = 10000;
        service->setFault ("POST", "/api/desktop/vocal", slowAnswer);

        arm();
        // In the sending case, playing stops after 60000 samples so the upload begins. In the
        // recording case, -1 is passed instead of a count, and the state stays at recording.
        host->play (0.0, c.state == kalo::VocalRecorder::sending ? 60000 : -1);
        ASSERT_TRUE (waitForState (c.state)) << c.name;
        ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() >= 60000; })) << c.name;

        // The host is destroyed before the processor, and destroying the processor is what closes
        // the plug-in mid-take.
        host.reset();
        proc.reset();

        const auto kept = unsentFolder ("Night Drive").findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (kept.size(), 1) << c.name;
        EXPECT_TRUE (readWav (kept[0]).ok) << c.name;
        EXPECT_TRUE (tempVocals().isEmpty()) << c.name;
        EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty()) << c.name;
        // The take's JSON record is moved along with it, so it can still be placed later.
        EXPECT_TRUE (kalo::TakeRecord::read (kalo::TakeRecord::fileFor (kept[0])).has_value()) << c.name;

        // The kept take, its record and the fault are all cleared, so the next case starts with an
        // empty folder and a normal service.
        kept[0].deleteFile();
        kalo::TakeRecord::fileFor (kept[0]).deleteFile();
        service->clearFaults();
    }
}

//==============================================================================
TEST_F (RecorderTest, AStalledDiskLeavesSilenceAndKeepsEverythingAfterItInPlace)
{
    auto& p = makeProcessor (2, 48000.0);
    arm();

    // Holds back the recorder's disk thread, which the probe exposes, until release is called;
    // meanwhile the audio thread keeps filling the FIFO.
    auto stall = std::make_unique<StalledDisk> (RecorderProbe::diskThread (p.recorder));
    host->play (0.0);

    // The FIFO holds about 0.68 s; what comes after it while the disk stalls is dropped.
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 70000; }));
    stall->release();
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 150000; }));
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();
    // The stall object is released only after the take is finished.
    stall.reset();

    EXPECT_TRUE (status().endsWith (" s were lost to a slow disk.")) << status();

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    const auto wav = readWav (vocals[0].bytes);
    // The file is as long as the count recorded, so dropped blocks are written as silence rather
    // than left out.
    ASSERT_EQ (wav.audio.getNumSamples(), p.recorder.getSamplesRecorded());

    // A gap of silence, and after it the host's audio at the very positions it was played at.
    const auto where = placement (wav.audio, 0);
    EXPECT_EQ (where.misplaced, 0);
    // The silent count covers both channels, so this asks for more than 4096 silent frames.
    EXPECT_GT (where.silent, 2 * 4096);

    const auto last = wav.audio.getNumSamples() - 1;
    // The last sample of each channel still matches the host signal at that very index, so nothing
    // after the gap was shifted earlier.
    EXPECT_NEAR (wav.audio.getSample (0, last), HostAudioThread::signal (last, 0), 1.0e-5f);
    EXPECT_NEAR (wav.audio.getSample (1, last), HostAudioThread::signal (last, 1), 1.0e-5f);
}

TEST_F (RecorderTest, BlocksWithFewerChannelsThanTheTakeArePaddedWithSilence)
{
    auto& p = makeProcessor (2, 48000.0);
    arm();
    host->play (0.0);
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 20000; }));

    // The host now sends one-channel blocks into a take opened for two.
    host->setBlockChannels (1);
    const auto monoFrom = p.recorder.getSamplesRecorded();
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > monoFrom + 30000; }));
    host->setBlockChannels (2);
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 60000; }));
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    const auto wav = readWav (vocals[0].bytes);
    ASSERT_EQ (wav.audio.getNumChannels(), 2);
    ASSERT_EQ (wav.audio.getNumSamples(), p.recorder.getSamplesRecorded());
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);

    // Somewhere after the switch the right channel is silent while the left one carries on.
    const auto i = (int) monoFrom + 12000;
    EXPECT_EQ (wav.audio.getSample (1, i), 0.0f);
    EXPECT_NEAR (wav.audio.getSample (0, i), HostAudioThread::signal (i, 0), 1.0e-5f);
}

//==============================================================================
namespace
{
    // A format change either mid-take or while armed, with the rate, channels and length expected
    // in the one upload.
    struct FormatCase
    {
        const char* name;
        juce::int64 changeAfter; // samples played before the host prepares again; -1: while armed
        double newRate;
        int newChannels;
        double sentRate;
        int sentChannels;
        // For example, 144000 at 96 kHz and 72000 at 48 kHz are both 1.5 s.
        juce::int64 sentSamples;
        const char* note; // what the status says before the usual sentence
    };

    void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

    class FormatChangeTest : public RecorderTest, public ::testing::WithParamInterface<FormatCase>
    {
    };
} // namespace

TEST_P (FormatChangeTest, EveryTakeIsSentAtTheRateItWasSungAt)
{
    const auto& c = GetParam();
    auto& p = makeProcessor (2, 48000.0);
    arm();

    if (c.changeAfter < 0)
    {
        // Prepared again before the take began: it is opened again in the new format and begins there.
        host->prepareAgain (c.newRate, c.newChannels);
        // Waits until the current take's record shows the new rate and channel count while it is
        // still armed.
        ASSERT_TRUE (runUntil ([&] { return armedFormatIs (c.newRate, c.newChannels); })) << "opened again";
        EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);
        EXPECT_EQ (filesIn (kalo::recordingsFolder()).size(), 2) << "the new take and its record, nothing else";
        host->play (3.0, c.sentSamples);
    }
    else
    {
        // Prepared again in the middle, and the host plays on for another 2.1 s.
        host->prepareAgain (c.newRate, c.newChannels, c.changeAfter);
        // Plays past the change for 2.1 s at the new rate; none of those samples may reach the
        // upload.
        host->play (3.0, c.changeAfter + (juce::int64) (2.1 * c.newRate));
    }

    ASSERT_TRUE (host->waitUntilStopped());
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();
    EXPECT_EQ (status(), juce::String (c.note)
                             + "Your vocal is on take 1 in KALO, starting at 3.00 s. Open the studio to mix it.");

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u) << "nothing after the change is sent as a take of its own";

    const auto wav = readWav (vocals[0].bytes);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.rate, c.sentRate);
    EXPECT_EQ (wav.audio.getNumChannels(), c.sentChannels);
    EXPECT_EQ (wav.audio.getNumSamples(), c.sentSamples);
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);
    // No silent samples means the take holds only audio from before the change, with nothing
    // padded.
    EXPECT_EQ (placement (wav.audio, 0).silent, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Formats, FormatChangeTest,
    ::testing::Values (FormatCase { "rate_while_recording", 51360, 96000.0, 2, 48000.0, 2, 51360,
                                    "Your DAW changed its sample rate: the take stopped at 1.1 s. " },
                       FormatCase { "channels_while_recording", 51360, 48000.0, 1, 48000.0, 2, 51360,
                                    "Your DAW changed its number of channels: the take stopped at 1.1 s. " },
                       FormatCase { "rate_while_armed", -1, 96000.0, 2, 96000.0, 2, 144000, "" },
                       FormatCase { "channels_while_armed", -1, 48000.0, 1, 48000.0, 1, 72000, "" }),
    [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
namespace
{
    // lstat reports a link's own mode rather than its target's; the result is masked to the
    // permission bits, or -1 if the path is missing.
    int modeOf (const juce::File& f)
    {
        struct stat info = {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
} // namespace

TEST_F (RecorderTest, EveryoneAskingAtOnceForTheRecordingsFolderGetsIt)
{
    // A new instance looks for leftovers on a thread of its own while the singer may arm already: the first
    // time, both make the folder.
    const auto data = tempHome.home().getChildFile (".local/share/KALO");
    constexpr int askers = 4;

    // Fifty rounds, each starting with the data folder removed, so that every round makes the
    // folder again.
    for (int round = 0; round < 50; ++round)
    {
        ASSERT_TRUE (data.deleteRecursively());
        std::atomic<int> ready { 0 };
        std::array<juce::File, askers> found;
        std::vector<std::thread> threads;

        for (int i = 0; i < askers; ++i)
            threads.emplace_back (
                [&, i]
                {
                    // Each thread counts itself ready and spins until all four are, so their calls
                    // to recordingsFolder start together.
                    for (++ready; ready.load() < askers;)
                        std::this_thread::yield();

                    found[(size_t) i] = kalo::recordingsFolder();
                });

        for (auto& t : threads)
            t.join();

        // Every caller has to get the same Recordings path, including those that found the folder
        // already being made by another thread.
        for (const auto& folder : found)
            ASSERT_EQ (folder.getFullPathName(), data.getChildFile ("Recordings").getFullPathName())
                << "round " << round;
    }
}

TEST_F (RecorderTest, NothingOfATakeIsReadableByOtherUsers)
{
    // With the usual mask, files are readable by everybody unless made otherwise.
    struct UsualMask
    {
        // Sets a mask of 022 for this test and restores the previous one when the struct goes out
        // of scope.
        const mode_t saved = ::umask (022);
        ~UsualMask() { ::umask (saved); }
    } usualMask;

    auto& p = makeProcessor();
    refuseUploads();

    arm();
    const auto file = p.recorder.getStatus().file;
    // Owner-only: 0700 on the folder, 0600 on the take and its record, even though the mask would
    // allow others to read them.
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (kalo::TakeRecord::fileFor (file)), 0600);

    record (1.0, 60000);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed)) << status();

    const auto kept = filesIn (unsentFolder ("Night Drive"));
    // Kept after a refused upload: the WAV and its JSON record, both still 0600.
    ASSERT_EQ (kept.size(), 2) << "the take and its record";

    for (const auto& f : kept)
        EXPECT_EQ (modeOf (f), 0600) << f.getFileName();
}

TEST_F (RecorderTest, ATakeMerelyArmedLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        // When true, a second take file has been opened at 44.1 kHz before the processor is
        // destroyed.
        bool preparedAgain; // the host prepared another rate while it was armed, so it was opened again
    };

    for (const auto& c : { Case { "closed while armed", false }, Case { "opened again, then closed", true } })
    {
        auto& p = makeProcessor();
        arm();
        if (c.preparedAgain)
        {
            host->prepareAgain (44100.0, 2);
            ASSERT_TRUE (runUntil ([&] { return armedFormatIs (44100.0, 2); })) << c.name;
        }

        ASSERT_TRUE (p.recorder.getStatus().file.existsAsFile()) << c.name;
        // Destroying the processor while only armed has to remove the take file, even one reopened
        // at a new format.
        host.reset();
        proc.reset();

        EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty()) << c.name;
        // The temporary folder is expected to be completely empty, not just free of vocal files.
        EXPECT_TRUE (filesIn (juce::File::getSpecialLocation (juce::File::tempDirectory)).isEmpty()) << c.name;
        EXPECT_FALSE (unsentFolder ("Night Drive").exists()) << c.name;
    }
}

namespace
{
    enum class Plant
    {
        linkAtTakeName,   // a link to someone else's file where the take would be created
        fileAtTakeName,   // a file already there
        linkAtRecordName, // a link where the take's record would be written
        linkAtKeptName,   // a link where the take would be kept
        linkAsRecordings, // the recordings folder is a link to another folder
    };

    struct PlantCase
    {
        const char* name;
        Plant plant;
        bool armed; // false: the take could not start
    };

    // Names each instance in test output by its case name.
    void PrintTo (const PlantCase& c, std::ostream* os) { *os << c.name; }

    class PlantedFileTest : public RecorderTest, public ::testing::WithParamInterface<PlantCase>
    {
    };
} // namespace

TEST_P (PlantedFileTest, NeverReceivesTheTake)
{
    const auto& c = GetParam();
    auto& p = makeProcessor();
    // Planting starts only after the new instance's leftover scan is finished.
    ASSERT_TRUE (runUntil ([&] { return p.recorder.leftoverTakesRecovered(); }));
    const auto victim = tempHome.home().getChildFile ("victim.txt");
    const auto victimFolder = tempHome.home().getChildFile ("victim folder");
    ASSERT_TRUE (victim.replaceWithText ("not a take"));
    ASSERT_TRUE (victimFolder.createDirectory());

    // The names carry the second of arming: every name of the next few seconds is planted.
    const auto recordings = kalo::recordingsFolder();
    const auto now = juce::Time::getCurrentTime();
    juce::Array<juce::File> planted;

    // Names carry the second of arming, so the next ten seconds of names are planted to cover when
    // arming actually happens.
    for (int s = 0; s < 10; ++s)
    {
        const auto at = now + juce::RelativeTime::seconds (s);
        const auto stem = kalo::recordingStem (at);
        // Take start 1.5 and a recording at 14.0 give the 12.50 s in the kept name, matching what
        // the recorder would pick.
        const auto keptName = "Take 1 from 12.50 s - " + at.formatted ("%Y-%m-%d %H.%M.%S") + ".wav";

        switch (c.plant)
        {
            case Plant::linkAtTakeName:
                planted.add (recordings.getChildFile (stem + ".wav"));
                ASSERT_TRUE (victim.createSymbolicLink (planted.getLast(), true));
                break;
            case Plant::fileAtTakeName:
                planted.add (recordings.getChildFile (stem + ".wav"));
                ASSERT_TRUE (planted.getLast().replaceWithText ("planted"));
                break;
            case Plant::linkAtRecordName:
                planted.add (recordings.getChildFile (stem + ".json"));
                ASSERT_TRUE (victim.createSymbolicLink (planted.getLast(), true));
                break;
            case Plant::linkAtKeptName:
                planted.add (unsentFolder ("Night Drive").getChildFile (keptName));
                ASSERT_TRUE (planted.getLast().getParentDirectory().createDirectory());
                ASSERT_TRUE (victim.createSymbolicLink (planted.getLast(), true));
                break;
            // Nothing is planted per second; the whole Recordings folder is swapped for a link
            // after the loop.
            case Plant::linkAsRecordings:
                break;
        }
    }

    if (c.plant == Plant::linkAsRecordings)
    {
        ASSERT_TRUE (recordings.deleteRecursively());
        // Recordings becomes a link to another folder. Arming then has to fail instead of writing
        // through it.
        ASSERT_TRUE (victimFolder.createSymbolicLink (recordings, true));
    }

    // The service refuses, so the take is kept as well as written.
    refuseUploads();
    p.takeStart = 1.5;
    const auto song = songRecord (demo::nightDriveId);
    p.recorder.arm (song, song.take (0));

    if (c.armed)
    {
        ASSERT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed) << status();
        // Whatever is planted, the take has to be opened under a name that was not planted.
        EXPECT_FALSE (planted.contains (p.recorder.getStatus().file));
        record (14.0, 60000);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::failed)) << status();
        EXPECT_TRUE (status().endsWith ("It is kept in Music/KALO/Night Drive/Unsent vocals.")) << status();

        const auto kept = unsentFolder ("Night Drive")
                              .findChildFiles (juce::File::findFiles, false, "*.wav", juce::File::FollowSymlinks::no);
        juce::Array<juce::File> keptTakes;

        // Planted links sit in the same folder, so they are filtered out to leave the one real
        // kept take.
        for (const auto& f : kept)
            if (! f.isSymbolicLink())
                keptTakes.add (f);

        ASSERT_EQ (keptTakes.size(), 1);
        EXPECT_EQ (readWav (keptTakes[0]).audio.getNumSamples(), 60000);
    }
    else
    {
        EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::failed);
        EXPECT_EQ (status(), "Couldn't start a recording file.");
    }

    // The link targets are untouched: the file keeps its text and the folder stays empty.
    EXPECT_EQ (victim.loadFileAsString(), "not a take");
    EXPECT_TRUE (filesIn (victimFolder).isEmpty());

    // A link where a record is written is replaced, never written through; everything else stays.
    for (const auto& f : planted)
    {
        // A planted regular file keeps its contents. A planted record link may have been replaced,
        // so it is not checked. Every other planted link has to remain a link.
        if (c.plant == Plant::fileAtTakeName)
        {
            EXPECT_EQ (f.loadFileAsString(), "planted");
        }
        else if (c.plant != Plant::linkAtRecordName)
        {
            EXPECT_TRUE (f.isSymbolicLink()) << f.getFileName();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Plants, PlantedFileTest,
                          ::testing::Values (PlantCase { "link_at_take_name", Plant::linkAtTakeName, true },
                                             PlantCase { "file_at_take_name", Plant::fileAtTakeName, true },
                                             PlantCase { "link_at_record_name", Plant::linkAtRecordName, true },
                                             PlantCase { "link_at_kept_name", Plant::linkAtKeptName, true },
                                             PlantCase { "link_as_recordings_folder", Plant::linkAsRecordings, false }),
                          [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
// Some takes need a process of their own: one that has a limit on file sizes (the local service, in the
// test's process, must not share it) or one that crashes. The test program runs itself again as a child
// that records in the test's home and sends to the test's service.
namespace
{
    // The environment variables through which a parent tells the child process which task to run
    // and which home to use.
    const char* const childTaskVariable = "KALO_RECORDER_CHILD";
    const char* const childHomeVariable = "KALO_RECORDER_CHILD_HOME";
    // The parent creates a file with this name in the home; the child polls for it before ending
    // abruptly.
    const char* const crashFileName = "crash now";

    class ChildRecorder
    {
    public:
        ChildRecorder (const juce::String& task, const juce::File& home)
        {
            ::setenv (childTaskVariable, task.toRawUTF8(), 1);
            ::setenv (childHomeVariable, home.getFullPathName().toRawUTF8(), 1);
            // Re-runs the test program limited to RecorderChild tests, which inherit the variables
            // set just above.
            started = process.start (juce::StringArray {
                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                "--gtest_filter=RecorderChild.*" });
            ::unsetenv (childTaskVariable);
            ::unsetenv (childHomeVariable);
        }

        ~ChildRecorder()
        {
            // Kills a child still running, for example after a failed wait.
            if (process.isRunning())
                process.kill();
        }

        /** Waits for the child to end; true when it ended well. */
        bool finish (int timeoutMs = 120000)
        {
            // Output is read only after the child ends in time. A timeout or a failed start gives
            // false and leaves the output empty.
            if (! started || ! process.waitForProcessToFinish (timeoutMs))
                return false;

            output = process.readAllProcessOutput();
            return process.getExitCode() == 0;
        }

        /** The rest of the line of the output that starts with the marker. */
        juce::String said (const juce::String& marker) const
        {
            // Returns the rest of the first matching line, or an empty string if no line starts
            // with the marker.
            for (const auto& line : juce::StringArray::fromLines (output))
                if (line.startsWith (marker))
                    return line.substring (marker.length());

            return {};
        }

        juce::ChildProcess process;
        juce::String output;
        bool started = false;
    };

    /** Where the audio starts in a WAV file's bytes. */
    size_t dataStart (const std::string& bytes)
    {
        // Searches past the 12-byte RIFF/WAVE header for the data chunk, then skips its 4-byte id
        // and 4-byte size. If there is no data chunk, the end of the bytes is returned, which
        // counts as zero frames.
        const auto at = bytes.find ("data", 12);
        return at == std::string::npos ? bytes.size() : at + 8;
    }

    std::string bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }
} // namespace

TEST (RecorderChild, RecordsAsItsParentAsks)
{
    const auto task = juce::SystemStats::getEnvironmentVariable (childTaskVariable, {});

    // Without the task variable this is an ordinary test run, not a child, so it is skipped.
    if (task.isEmpty())
        GTEST_SKIP() << "runs only as the child process of a recorder test";

    const juce::File home (juce::SystemStats::getEnvironmentVariable (childHomeVariable, {}));
    // The child records into the parent's temporary home, so the parent can inspect its files.
    pointHomeAt (home);

    if (task.startsWith ("limit:"))
    {
        // The system's limit on file sizes, its signal ignored.
        struct rlimit limit = {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &limit), 0);
        // Only the soft limit is lowered, to the number after "limit:" in bytes.
        limit.rlim_cur = (rlim_t) task.fromFirstOccurrenceOf (":", false, false).getLargeIntValue();
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);
        ::signal (SIGXFSZ, SIG_IGN);
    }

    KaloProcessor p;
    HostAudioThread host (p, 2, 48000.0);
    std::optional<KaloApi::Result> songs;
    p.api.songs ([&] (KaloApi::Result r) { songs = std::move (r); });
    ASSERT_TRUE (runUntil ([&] { return songs.has_value(); }));
    const kalo::SongRecord song (findSong (songs->json, demo::nightDriveId));
    p.recorder.arm (song, song.take (0));
    ASSERT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);

    if (task == "passes-crash")
    {
        // Two passes kept, then a crash while the third is sung.
        p.recorder.keepPassesToChoose (true);
        ASSERT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);

        // Two 2-second passes at 2.0 and 5.0. Each waits until one more pass is listed and the
        // recorder is armed again.
        for (const auto start : { 2.0, 5.0 })
        {
            const auto before = p.recorder.passesOf (song).size();
            host.play (start, 48000 * 2);
            ASSERT_TRUE (host.waitUntilStopped());
            ASSERT_TRUE (runUntil ([&] { return p.recorder.passesOf (song).size() == before + 1; }, 60000));
            ASSERT_TRUE (runUntil ([&] { return p.recorder.getState() == kalo::VocalRecorder::armed; }));
        }

        // The third pass plays with no end, so it is still being recorded when the child exits.
        host.play (9.0);
        ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 48000 * 2; }));
        // The extra 300 ms of pumping give the take's record time to be written before the parent
        // is allowed to signal the crash.
        pump (300);
        ASSERT_TRUE (runUntil ([&] { return home.getChildFile (crashFileName).exists(); }, 60000));
        // _Exit skips destructors and stream flushes, so the take files are left as a crash would
        // leave them.
        std::_Exit (0);
    }

    if (task == "crash")
    {
        // Long enough to keep, and on past the moment where the take starts is written down.
        host.play (5.0);
        ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 48000 * 2; }));
        pump (300);
        ASSERT_TRUE (runUntil ([&] { return home.getChildFile (crashFileName).exists(); }, 60000));

        // As a crash ends a process: nothing is closed or written out.
        std::_Exit (0);
    }

    // Eight seconds of stereo 24-bit audio is about 2.3 MB, well past the one-million-byte limit
    // set by the parent.
    host.play (2.0, 48000 * 8);
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getState() == kalo::VocalRecorder::recording; }));
    ASSERT_TRUE (runUntil (
        [&]
        {
            const auto state = p.recorder.getState();
            return state == kalo::VocalRecorder::idle || state == kalo::VocalRecorder::failed;
        },
        60000));

    // The parent finds this line with said() to check the status sentence.
    std::cout << "child status: " << p.recorder.getStatus().sentence << std::endl;
}

namespace
{
    struct WriteFailureCase
    {
        const char* name;
        bool refused; // the service refuses the take, so it is kept
        const char* after;
    };

    void PrintTo (const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

    class WriteFailureTest : public RecorderTest, public ::testing::WithParamInterface<WriteFailureCase>
    {
    };
} // namespace

TEST_P (WriteFailureTest, EndsTheTakeWhereTheFileEndsAndSaysSo)
{
    const auto& c = GetParam();
    // In bytes. At 6 bytes per frame (24-bit stereo) the take ends after about 166 thousand
    // frames, roughly 3.5 s.
    constexpr juce::int64 limit = 1000000;
    signIn();

    if (c.refused)
    {
        // The refusal is set in the local service, which the child reaches as well.
        refuseUploads();
    }

    ChildRecorder child ("limit:" + juce::String (limit), tempHome.home());
    ASSERT_TRUE (child.finish()) << child.output;

    std::string bytes;

    if (c.refused)
    {
        const auto kept = unsentFolder ("Night Drive").findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (kept.size(), 1) << child.output;
        bytes = bytesOf (kept[0]);
    }
    else
    {
        const auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), 1u) << child.output;
        EXPECT_EQ (vocals[0].offsetMs, 2000);
        bytes = vocals[0].bytes;
    }

    // The take ran up to the limit, and its header tells exactly the audio the file holds.
    const auto start = dataStart (bytes);
    // 6 bytes per frame: 3 bytes per 24-bit sample times two channels.
    const auto frames = (juce::int64) (bytes.size() - start) / 6;
    EXPECT_LE ((juce::int64) bytes.size(), limit);
    // Above limit - 6 means the file stopped within one frame of the limit, and at or below the
    // limit means it never went past it.
    EXPECT_GT ((juce::int64) bytes.size(), limit - 6);
    // The data holds whole frames only, with no partial frame at the end.
    EXPECT_EQ ((juce::int64) start + frames * 6, (juce::int64) bytes.size());

    const auto wav = readWav (bytes);
    ASSERT_TRUE (wav.ok);
    // The header's length agrees with the frames on disk, so the reader gets exactly that count
    // back.
    EXPECT_EQ (wav.audio.getNumSamples(), frames);
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);
    EXPECT_EQ (placement (wav.audio, 0).silent, 0);

    EXPECT_EQ (child.said ("child status: "),
               "The recording reached the largest file this computer allows: the take stopped at "
                   + juce::String ((double) frames / 48000.0, 1) + " s. " + c.after)
        << child.output;
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (
    Limits, WriteFailureTest,
    ::testing::Values (
        WriteFailureCase { "sent", false,
                           "Your vocal is on take 1 in KALO, starting at 2.00 s. Open the studio to mix it." },
        WriteFailureCase {
            "refused_and_kept", true,
            "KALO is busy. Try again in a minute. It is kept in Music/KALO/Night Drive/Unsent vocals." }),
    [] (const auto& param) { return std::string (param.param.name); });

TEST_F (RecorderTest, AnInstanceStartingMidTakeLeavesTheTakeToItsOwner)
{
    auto& p = makeProcessor (2, 48000.0);
    arm();
    host->play (0.0);
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 48000; }));

    // Another instance of the plug-in in the same host looks for leftovers while this take goes on.
    {
        KaloProcessor other;
        // A new instance running its leftover scan must not move or delete the take being recorded
        // by this one.
        ASSERT_TRUE (runUntil ([&] { return other.recorder.leftoverTakesRecovered(); }));
    }

    EXPECT_TRUE (p.recorder.getStatus().file.existsAsFile());
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::recording);
    // The take keeps recording past the other instance's scan, up to two seconds in total.
    ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 96000; }));
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    const auto wav = readWav (vocals[0].bytes);
    EXPECT_EQ (wav.audio.getNumSamples(), p.recorder.getSamplesRecorded());
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);
}

TEST_F (RecorderTest, ATakeInterruptedByACrashIsRepairedAndKeptAtTheNextStart)
{
    signIn();
    ChildRecorder child ("crash", tempHome.home());
    const auto recordings = kalo::recordingsFolder();

    // The child's take, once it holds audio and its record knows where the take starts.
    juce::File take;
    // Polls the child's recordings until a WAV over 300000 bytes (50000 frames, just over a
    // second) has a complete record.
    ASSERT_TRUE (runUntil (
        [&]
        {
            for (const auto& f : filesIn (recordings))
            {
                const auto record = kalo::TakeRecord::read (kalo::TakeRecord::fileFor (f));

                // If several files match, the last one found is used.
                if (f.hasFileExtension ("wav") && f.getSize() > 300000 && record.has_value() && record->isComplete())
                    take = f;
            }

            return take != juce::File();
        },
        60000));

    // An instance starting meanwhile leaves alone the take another is recording.
    {
        // With the child still running, this instance's scan must leave that take alone and keep
        // nothing of it.
        KaloProcessor other;
        ASSERT_TRUE (runUntil ([&] { return other.recorder.leftoverTakesRecovered(); }));
    }

    EXPECT_TRUE (take.existsAsFile());
    EXPECT_FALSE (unsentFolder ("Night Drive").exists());

    ASSERT_TRUE (tempHome.home().getChildFile (crashFileName).create());
    ASSERT_TRUE (child.finish()) << child.output;
    ASSERT_TRUE (take.existsAsFile());
    // The crash leaves the header's length as it was when the file was opened, so readers see no
    // samples until it is repaired.
    EXPECT_EQ (readWav (take).audio.getNumSamples(), 0) << "the header as the crash left it";

    // The next start repairs it and keeps it where it can be sent from.
    auto& p = makeProcessor();
    ASSERT_TRUE (runUntil ([&] { return p.recorder.leftoverTakesRecovered(); }));
    EXPECT_TRUE (filesIn (recordings).isEmpty());

    const auto kept = unsentFolder ("Night Drive").findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (kept.size(), 1);
    // The child played from 5.0 s, which appears in the kept name as "5.00 s".
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Take 1 from 5.00 s - ")) << kept[0].getFileName();

    const auto bytes = bytesOf (kept[0]);
    // The frame count comes from the file's size, which the repaired header has to agree with.
    const auto frames = (juce::int64) (bytes.size() - dataStart (bytes)) / 6;
    const auto wav = readWav (bytes);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.audio.getNumSamples(), frames);
    EXPECT_GE (frames, 48000);
    EXPECT_EQ (placement (wav.audio, 0).misplaced, 0);

    const auto listed = p.recorder.keptTakesOf (songRecord (demo::nightDriveId));
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].file, kept[0]);
    EXPECT_EQ (listed[0].record.offsetMs, 5000);

    // Sending a kept take uploads it at its stored offset, then deletes the WAV and its record.
    p.recorder.sendKeptTake (listed[0]);
    ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == 1 && ! kept[0].exists(); }));
    EXPECT_FALSE (kalo::TakeRecord::fileFor (kept[0]).exists());
    EXPECT_EQ (service->storedVocals()[0].offsetMs, 5000);
    EXPECT_EQ (readWav (service->storedVocals()[0].bytes).audio.getNumSamples(), frames);
}

//==============================================================================
TEST_F (RecorderTest, TheInputLevelIsMeasuredWhileArmedAndRecordingAndReadBackToZero)
{
    // The host's signal peaks just under 0.9 on each channel, scaled by the input's gain.
    struct Case
    {
        const char* name;
        float gain;
        // The range expected for each channel's peak: about 0.9 times the gain. For example, a
        // gain of 0.5 gives 0.44 to 0.45.
        float lowestPeak, highestPeak;
        bool clipped;
        bool silent; // while recording: nothing above the level of sound
    };

    // A gain of 1.2 pushes peaks past 1.0, so only that case is clipped. Gains of 1e-4 and 2e-4
    // fall on either side of what counts as silence.
    for (const auto& c :
         { Case { "singing", 0.5f, 0.44f, 0.45f, false, false }, Case { "muted", 0.0f, 0.0f, 0.0f, false, true },
           Case { "hiss below sound", 1.0e-4f, 0.8e-4f, 0.9e-4f, false, true },
           Case { "faint but there", 2.0e-4f, 1.7e-4f, 1.8e-4f, false, false },
           Case { "just under full scale", 1.1f, 0.98f, 0.99f, false, false },
           Case { "clipping", 1.2f, 1.07f, 1.08f, true, false } })
    {
        SCOPED_TRACE (c.name);
        auto& p = makeProcessor (2, 48000.0);
        host->setInputGain (c.gain);

        // Armed, with the transport stopped: the singer sees the input before the take starts.
        arm();
        // Forty blocks while armed and stopped give the meter time to take in the input.
        ASSERT_TRUE (host->waitForBlocks (40));
        auto level = p.recorder.readInputLevel();
        EXPECT_EQ (level.channels, 2);
        EXPECT_EQ (level.clipped, c.clipped);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_GE (level.peaks[ch], c.lowestPeak) << ch;
            EXPECT_LE (level.peaks[ch], c.highestPeak) << ch;
        }

        // The level has room for more channels than two; slots beyond the layout stay at zero.
        EXPECT_EQ (level.peaks[2], 0.0f);

        // Recording, read while the audio thread goes on: silence counts up in the take's own time.
        host->play (0.0, 48000 * 4);
        ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
        // Over two seconds in, a silent take has counted more than 1.9 s of silence.
        ASSERT_TRUE (runUntil ([&] { return p.recorder.getSamplesRecorded() > 48000 * 2; }));
        level = p.recorder.readInputLevel();
        EXPECT_EQ (level.clipped, c.clipped);
        EXPECT_GE (level.peaks[0], c.lowestPeak);

        if (c.silent)
            EXPECT_GT (level.silentSeconds, 1.9);
        else
            EXPECT_EQ (level.silentSeconds, 0.0);

        ASSERT_TRUE (host->waitUntilStopped());
        ASSERT_TRUE (runUntil ([&] { return p.recorder.getState() == kalo::VocalRecorder::idle; }, 30000));

        // Once read, nothing is left; and nothing is measured while no take is armed.
        p.recorder.readInputLevel();
        ASSERT_TRUE (host->waitForBlocks (40));
        level = p.recorder.readInputLevel();
        EXPECT_FALSE (level.clipped);
        EXPECT_EQ (level.peaks[0], 0.0f);
        EXPECT_EQ (level.peaks[1], 0.0f);
    }
}

TEST_F (RecorderTest, SoundAfterSilenceStartsTheSilenceAgainFromZero)
{
    auto& p = makeProcessor (1, 48000.0);
    host->setInputGain (0.0f);
    arm();
    host->play (0.0);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
    ASSERT_TRUE (runUntil ([&] { return p.recorder.readInputLevel().silentSeconds > 1.0; }));

    host->setInputGain (0.3f);
    // Any sound sets the silence count back to zero.
    EXPECT_TRUE (runUntil ([&] { return p.recorder.readInputLevel().silentSeconds == 0.0; }));

    host->setInputGain (0.0f);
    EXPECT_TRUE (runUntil ([&] { return p.recorder.readInputLevel().silentSeconds > 0.5; }));

    // A new take counts its own silence, not the last one's: never more than it has recorded.
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle, 30000));
    arm();
    host->play (0.0);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::recording));
    const auto silent = p.recorder.readInputLevel().silentSeconds;
    // Silence in the new take can be no longer than the samples it has recorded, so the count is
    // not carried over from the last take.
    EXPECT_LE (silent, (double) p.recorder.getSamplesRecorded() / 48000.0);
    host->stop();
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle, 30000));
}

//==============================================================================
TEST_F (RecorderTest, ALoopPlayedThreeTimesSendsItsLastPassAndKeepsTheOthersEachPlacedAtTheLoopsStart)
{
    auto& p = makeProcessor (1, 48000.0);
    p.takeStart = 1.0;
    // The loop starts at 2.0 s, and each pass in this test runs 4 s.
    host->setLoopRegion (2.0, 4.0);
    arm();

    // Three passes of the loop, sung without a break: the host's signal counts on through every jump back.
    const auto pass = (juce::int64) (4 * 48000);
    // Three passes played without a break. The host signal's index keeps counting across each jump
    // back, so each pass carries different samples.
    record (2.0, 3 * pass);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();
    EXPECT_EQ (status(), "Your vocal is on take 1 in KALO, starting at 1.00 s. Open the studio to mix it. The loop's 2 "
                         "earlier passes are kept below, to send if you like.");

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    // Offset = loop start 2.0 - take start 1.0 = 1.0 s, which is 1000 ms.
    EXPECT_EQ (vocals[0].offsetMs, 1000) << "the last pass, placed at the loop's start";
    const auto sent = readWav (vocals[0].bytes);
    ASSERT_EQ (sent.audio.getNumSamples(), pass);
    // The last pass holds host samples from 2 * pass onwards, all of them in place.
    EXPECT_EQ (placement (sent.audio, 2 * pass).inPlace, pass);

    const auto kept = p.recorder.keptTakesOf (songRecord (demo::nightDriveId));
    ASSERT_EQ (kept.size(), 2);
    std::set<juce::int64> firstSamples;

    for (const auto& take : kept)
    {
        EXPECT_EQ (take.record.offsetMs, 1000);
        EXPECT_EQ (take.seconds, 4.0);
        const auto wav = readWav (take.file);
        ASSERT_EQ (wav.audio.getNumSamples(), pass);

        // Each holds one whole pass of the host's signal, in place.
        for (const auto first : { juce::int64 (0), pass })
            if (placement (wav.audio, first).inPlace == pass)
                firstSamples.insert (first);
    }

    EXPECT_EQ (firstSamples, (std::set<juce::int64> { 0, pass }));
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty()) << "nothing of the whole take is left over";
}

//==============================================================================
// Passes kept to choose from: every pass the DAW plays while armed is kept in the song's Passes folder, and
// only the one the singer sends goes to KALO.
namespace
{
    class PassesTest : public RecorderTest
    {
    protected:
        // The Passes folder sits beside the song's Unsent vocals folder.
        juce::File passesFolder() const { return unsentFolder ("Night Drive").getSiblingFile ("Passes"); }

        juce::Array<kalo::KeptTake> passes() { return proc->recorder.passesOf (songRecord (demo::nightDriveId)); }

        /** Plays one pass and waits until it is kept and the recorder is armed for the next. */
        void recordPass (double start, juce::int64 samples, int passesAfter)
        {
            record (start, samples);
            ASSERT_TRUE (runUntil ([&] { return passes().size() == passesAfter; })) << status();
            ASSERT_TRUE (waitForState (kalo::VocalRecorder::armed)) << status();
        }

        // Uses stat, which follows links, unlike the lstat version above.
        static int modeOf (const juce::File& f)
        {
            struct stat info = {};
            return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
        }
    };
} // namespace

TEST_F (PassesTest, ALoopPlayedThreeTimesIsKeptAsThreePassesEachPlacedAtTheLoopsStart)
{
    auto& p = makeProcessor (1, 48000.0);
    p.takeStart = 1.0;
    p.recorder.keepPassesToChoose (true);
    host->setLoopRegion (2.0, 4.0);
    arm();

    const auto pass = (juce::int64) (4 * 48000);
    // A single play of three loop passes yields three kept passes, and the recorder is armed again
    // afterwards.
    recordPass (2.0, 3 * pass, 3);
    EXPECT_TRUE (service->storedVocals().empty()) << "nothing is sent until the singer chooses";
    EXPECT_TRUE (p.recorder.keptTakesOf (songRecord (demo::nightDriveId)).isEmpty());
    EXPECT_TRUE (status().startsWith ("Passes 1 to 3 are kept below. Armed.")) << status();

    // Newest first: the last time round the loop is pass 3.
    const auto listed = passes();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (listed[i].record.pass, 3 - i);
        EXPECT_EQ (listed[i].record.offsetMs, 1000);
        EXPECT_EQ (listed[i].seconds, 4.0);
        const auto wav = readWav (listed[i].file);
        ASSERT_EQ (wav.audio.getNumSamples(), pass);
        // Newest first: listed[0] is the third pass and starts at host sample 2 * pass, and
        // listed[2] starts at 0.
        EXPECT_EQ (placement (wav.audio, (2 - i) * pass).inPlace, pass) << "one whole pass of the loop, in place";
    }

    p.recorder.disarm();
    EXPECT_EQ (passes().size(), 3) << "disarming keeps them";
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty());
}

TEST_F (PassesTest, ThreePassesInOneArmingAreKeptUntilTheSingerSendsOneAndDeletesTheRest)
{
    auto& p = makeProcessor (2, 48000.0);
    p.recorder.keepPassesToChoose (true);
    arm();

    struct Expected
    {
        double start;
        juce::int64 samples;
    };

    // Three passes of different lengths and positions, one with 100 extra samples, so each listed
    // pass can be told apart.
    const Expected sung[] = { { 2.0, 2 * 48000 }, { 5.0, 3 * 48000 + 100 }, { 9.0, 4 * 48000 } };

    for (int i = 0; i < 3; ++i)
        recordPass (sung[i].start, sung[i].samples, i + 1);

    EXPECT_TRUE (service->storedVocals().empty());

    const auto listed = passes();
    ASSERT_EQ (listed.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        // Listed newest first, so listed[i] is sung[2 - i].
        const auto& expected = sung[2 - i];
        SCOPED_TRACE (i);
        EXPECT_EQ (listed[i].record.pass, 3 - i);
        EXPECT_EQ (listed[i].record.offsetMs, juce::roundToInt (expected.start * 1000));
        EXPECT_EQ (listed[i].file.getParentDirectory(), passesFolder());
        EXPECT_EQ (modeOf (listed[i].file), 0600);
        EXPECT_EQ (modeOf (kalo::TakeRecord::fileFor (listed[i].file)), 0600);

        const auto wav = readWav (listed[i].file);
        ASSERT_EQ (wav.audio.getNumSamples(), expected.samples);
        // Each pass starts its own play at sample 0. Stereo doubles the in-place count.
        EXPECT_EQ (placement (wav.audio, 0).inPlace, 2 * expected.samples);
    }

    // The second pass, sent while the recorder waits for the next: exactly it, at its own offset.
    const auto secondBytes = bytesOf (listed[1].file);
    p.recorder.sendKeptTake (listed[1]);
    ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == 1 && ! listed[1].file.exists(); }));
    EXPECT_EQ (status(), "Your vocal is on take 1 in KALO, starting at 5.00 s. Open the studio to mix it.");
    const auto vocal = service->storedVocals()[0];
    EXPECT_EQ (vocal.offsetMs, 5000);
    // The upload is the pass file byte for byte, not a re-encoded copy.
    EXPECT_EQ (vocal.bytes, secondBytes);
    const auto sent = readWav (vocal.bytes);
    ASSERT_EQ (sent.audio.getNumSamples(), sung[1].samples);
    EXPECT_EQ (placement (sent.audio, 0).inPlace, 2 * sung[1].samples);
    EXPECT_EQ (passes().size(), 2) << "the others stay";
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);

    for (const auto& other : { listed[0], listed[2] })
    {
        // deletePass removes both the pass's WAV and its record.
        EXPECT_TRUE (p.recorder.deletePass (other));
        EXPECT_FALSE (other.file.exists());
        EXPECT_FALSE (kalo::TakeRecord::fileFor (other.file).exists());
    }

    EXPECT_TRUE (passes().isEmpty());
    EXPECT_EQ (service->storedVocals().size(), 1u);

    // Back to sending: the take armed as a pass is sent when the DAW stops.
    p.recorder.keepPassesToChoose (false);
    // Once passes are turned off, the same armed take is sent when the host stops, at 3.0 s.
    record (3.0, 2 * 48000);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::idle)) << status();
    ASSERT_EQ (service->storedVocals().size(), 2u);
    EXPECT_EQ (service->storedVocals()[1].offsetMs, 3000);
    EXPECT_TRUE (passes().isEmpty());
    EXPECT_TRUE (filesIn (kalo::recordingsFolder()).isEmpty());
}

TEST_F (PassesTest, OnlyAPassIsDeletedAndNeverOneBeingSent)
{
    auto& p = makeProcessor (1, 48000.0);
    p.recorder.keepPassesToChoose (true);
    arm();
    recordPass (2.0, 2 * 48000, 1);

    const auto pass = passes()[0];
    ASSERT_TRUE (unsentFolder ("Night Drive").createDirectory());
    const auto take = unsentFolder ("Night Drive").getChildFile (pass.file.getFileName());
    // A copy under the same name in Unsent vocals is not a pass, so deletePass has to refuse it.
    ASSERT_TRUE (pass.file.copyFileTo (take));
    auto notAPass = pass;
    notAPass.file = take;
    EXPECT_FALSE (p.recorder.deletePass (notAPass));
    EXPECT_TRUE (take.existsAsFile());

    // Held by the upload until the service answers.
    kalo::local::Fault slow;
    slow.delayMs = 2000;
    // A 2-second delay keeps the send in progress long enough to try deleting the pass mid-upload.
    service->setFault ("POST", "/api/desktop/vocal", slow);
    p.recorder.sendKeptTake (pass);
    // A pass being sent cannot be deleted.
    EXPECT_FALSE (p.recorder.deletePass (pass));
    EXPECT_TRUE (pass.file.existsAsFile());
    ASSERT_TRUE (runUntil ([&] { return service->storedVocals().size() == 1u; }));
}

TEST_F (PassesTest, ACrashWhileSingingKeepsEveryPassAtTheNextStart)
{
    signIn();
    ChildRecorder child ("passes-crash", tempHome.home());

    // The third pass under way, its record knowing where it starts.
    const auto recordings = kalo::recordingsFolder();
    ASSERT_TRUE (runUntil (
        [&]
        {
            // Looks for a take with over 300000 bytes and a complete record, and succeeds only
            // when that record is the third pass.
            for (const auto& f : filesIn (recordings))
                if (const auto record = kalo::TakeRecord::read (kalo::TakeRecord::fileFor (f));
                    f.hasFileExtension ("wav") && f.getSize() > 300000 && record.has_value() && record->isComplete())
                    return record->pass == 3;

            return false;
        },
        60000))
        << child.output;

    ASSERT_TRUE (tempHome.home().getChildFile (crashFileName).create());
    ASSERT_TRUE (child.finish()) << child.output;

    auto& p = makeProcessor();
    ASSERT_TRUE (runUntil ([&] { return p.recorder.leftoverTakesRecovered(); }));
    EXPECT_TRUE (filesIn (recordings).isEmpty());

    const auto listed = passes();
    ASSERT_EQ (listed.size(), 3);
    // Newest first: the passes played from 9.0, 5.0 and 2.0 s.
    const int offsets[] = { 9000, 5000, 2000 };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (listed[i].record.pass, 3 - i);
        EXPECT_EQ (listed[i].record.offsetMs, offsets[i]);
        EXPECT_EQ (placement (readWav (listed[i].file).audio, 0).misplaced, 0);
    }

    // The crashed third pass ran past 2 s; the second pass was exactly 2 s.
    EXPECT_GE (listed[0].seconds, 2.0);
    EXPECT_EQ (listed[1].seconds, 2.0);
    // Passes recovered after a crash go back to the Passes folder, not among the kept takes.
    EXPECT_TRUE (p.recorder.keptTakesOf (songRecord (demo::nightDriveId)).isEmpty());
}

TEST_F (PassesTest, APassShorterThanASecondIsNotKeptAndTheNextOneIsWaitedFor)
{
    auto& p = makeProcessor (1, 48000.0);
    p.recorder.keepPassesToChoose (true);
    arm();

    // One sample short of a second at 48 kHz, so the pass is not kept and the recorder arms again.
    record (2.0, 48000 - 1);
    ASSERT_TRUE (waitForState (kalo::VocalRecorder::armed)) << status();
    EXPECT_TRUE (status().startsWith ("That pass was shorter than a second, so it was not kept. Armed.")) << status();
    EXPECT_TRUE (passes().isEmpty());

    recordPass (4.0, 48000, 1);
    // The dropped pass takes no number, so the first pass kept is pass 1.
    EXPECT_EQ (passes()[0].record.pass, 1) << "numbered among the passes kept";
    EXPECT_TRUE (status().startsWith ("Pass 1 is kept below. Armed.")) << status();
    EXPECT_TRUE (service->storedVocals().empty());
}

TEST_F (PassesTest, OnlyAWholeRecordMakesAPass)
{
    auto& p = makeProcessor (1, 48000.0);
    p.recorder.keepPassesToChoose (true);
    arm();
    recordPass (2.0, 48000, 1);
    p.recorder.disarm();

    const auto pass = passes()[0];
    const auto recordFile = kalo::TakeRecord::fileFor (pass.file);
    const auto good = recordFile.loadFileAsString();
    // The record as written gives this pass number 1 under "pass".
    ASSERT_EQ ((int) juce::JSON::parse (good)["pass"], 1) << good;

    /** The record as written, with its pass number replaced (void: left out). */
    const auto withPass = [&] (const juce::var& number)
    {
        auto json = juce::JSON::parse (good);
        auto* object = json.getDynamicObject();

        if (number.isVoid())
            object->removeProperty ("pass");
        else
            object->setProperty ("pass", number);

        return juce::JSON::toString (json);
    };

    struct Case
    {
        const char* name;
        juce::String record;
        bool listed;
    };

    // Only the unchanged record is listed. A pass of zero, a pass given as text or as a fraction,
    // a missing pass, and a truncated JSON are all not listed.
    const Case cases[] = {
        { "as written", good, true },
        { "pass zero", withPass (0), false },
        { "pass as text", withPass ("1"), false },
        { "pass not whole", withPass (1.5), false },
        { "no pass", withPass ({}), false },
        { "damaged", good.substring (0, good.length() / 2), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (recordFile.replaceWithText (c.record));
        EXPECT_EQ (passes().size(), c.listed ? 1 : 0);
        EXPECT_TRUE (p.recorder.keptTakesOf (songRecord (demo::nightDriveId)).isEmpty());
        // A record that cannot be listed leaves the pass file where it is.
        EXPECT_TRUE (pass.file.existsAsFile()) << "a pass that can't be listed is never deleted";
    }
}

TEST_F (PassesTest, APassKaloRefusesStaysListedWhereItWas)
{
    auto& p = makeProcessor (1, 48000.0);
    p.recorder.keepPassesToChoose (true);
    arm();
    recordPass (2.0, 48000, 1);

    refuseUploads();
    const auto pass = passes()[0];
    p.recorder.sendKeptTake (pass);
    // Waits until the send is over, whichever way it ended.
    ASSERT_TRUE (runUntil ([&] { return ! p.recorder.isSendingKeptTake (pass.file); }));
    // A refused pass is reported as kept in the song's Passes folder, not moved into Unsent
    // vocals.
    EXPECT_EQ (status(), "KALO is busy. Try again in a minute. It is kept in Music/KALO/Night Drive/Passes.");
    ASSERT_EQ (passes().size(), 1);
    EXPECT_EQ (passes()[0].file, pass.file);
    EXPECT_EQ (p.recorder.getState(), kalo::VocalRecorder::armed);
}
