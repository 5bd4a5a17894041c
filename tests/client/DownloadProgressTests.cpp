/*
 * Tests the progress callback of KaloApi::prepare while a take's file downloads from the local
 * service. Faults on GET /api/desktop/file send the body in timed chunks, with or without a
 * length, or fail it with a 503. Each test records Steps and checks four things: they rise, they
 * carry the right total, they end at the file's size, and none arrives after the result. Two tests
 * share one slow download between two clients. In the first, a caller that joins must start from
 * the current progress and no second request may go out. In the second, closing either instance
 * must leave the other with only the finished file.
 */
#include "client/ClientFixture.h"
#include "plugin/audio/PluginProcessor.h"

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    // resultArrived records whether the completion had already been seen when the step came, so a
    // late step can be caught.
    struct Step
    {
        juce::int64 received, total;
        bool resultArrived;
    };

    class DownloadProgressTest : public ClientTest
    {
    protected:
        // Every test starts signed in and holding the song list, which the find helpers search.
        void SetUp() override
        {
            ClientTest::SetUp();
            signIn();
            songs = await ([&] (auto cb) { client().songs (cb); }).json;
        }

        /** Fetches Night Drive's vocals as WAV, noting every progress step and whether the result came first. */
        std::pair<juce::File, juce::String> fetchVocals (std::vector<Step>& steps)
        {
            const auto song = findSong (songs, demo::nightDriveId);
            const auto take = findTake (song, demo::nightDriveTake1);
            // Being set marks completion and also carries the file and error text.
            std::optional<std::pair<juce::File, juce::String>> outcome;

            client().prepare (
                song, take, findFile (take, demo::nightDriveVocals), true,
                [&] (juce::File f, juce::String e) { outcome.emplace (f, e); },
                [&] (juce::int64 received, juce::int64 total)
                {
                    // Progress must be delivered on the message thread.
                    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                    steps.push_back ({ received, total, outcome.has_value() });
                });

            EXPECT_TRUE (runUntil ([&] { return outcome.has_value(); }));
            // Pumping after the result lets any late step be recorded with resultArrived true.
            pump (50); // nothing may arrive after the result
            // If no callback came, the "no callback" error makes callers' isEmpty checks fail.
            return outcome.value_or (std::make_pair (juce::File(), juce::String ("no callback")));
        }

        // Requires received never to fall; equal neighbouring steps pass.
        static void expectRising (const std::vector<Step>& steps)
        {
            for (size_t i = 1; i < steps.size(); ++i)
                EXPECT_GE (steps[i].received, steps[i - 1].received) << "step " << i;

            for (const auto& step : steps)
                EXPECT_FALSE (step.resultArrived) << "a step after the result";
        }

        /** A file record for a synthetic file of Night Drive, sent slowly enough for a second caller to join
            while it downloads. */
        juce::var slowFile (const juce::String& key, juce::int64 size)
        {
            // At 64 KiB every 20 ms, a 3 << 20 byte file takes 48 chunks, roughly a second of
            // delays, which leaves time for the second caller to join.
            service->addSyntheticFile (demo::nightDriveId, key.toStdString(), size);

            Fault slow;
            slow.dripChunkBytes = 64 * 1024;
            slow.dripDelayMs = 20;
            service->setFault ("GET", "/api/desktop/file", slow);

            // The record carries only name and file, the field that findFile and the service key
            // match on.
            auto file = juce::var (new juce::DynamicObject());
            file.getDynamicObject()->setProperty ("name", key);
            file.getDynamicObject()->setProperty ("file", key);
            return file;
        }

        // 16384-byte chunks 25 ms apart. withoutLength drops the length, so the later test expects
        // a total of -1.
        static Fault drip (bool withoutLength)
        {
            Fault fault;
            fault.dripChunkBytes = 16384;
            fault.dripDelayMs = 25;
            fault.withoutLength = withoutLength;
            return fault;
        }

        juce::var songs;
    };

    TEST_F (DownloadProgressTest, ADrippedFileReportsItsShareRisingToTheWholeFileAFewTimesASecond)
    {
        service->setFault ("GET", "/api/desktop/file", drip (false));
        std::vector<Step> steps;
        const auto [file, error] = fetchVocals (steps);

        ASSERT_TRUE (error.isEmpty()) << error;
        const auto size = file.getSize();
        // More than eight chunks means the transfer lasts long enough to report several steps.
        ASSERT_GT (size, 16384 * 8);

        ASSERT_GE (steps.size(), 3u);
        expectRising (steps);

        for (const auto& step : steps)
            EXPECT_EQ (step.total, size);

        EXPECT_EQ (steps.front().received, 0) << "the start is reported as soon as the answer begins";
        EXPECT_EQ (steps.back().received, size) << "the last step is the whole file";

        // Dozens of pieces arrive, but only a few steps a second reach the message thread.
        const auto pieces = (size_t) (size / 16384);
        EXPECT_LT (steps.size(), pieces / 2);
    }

    TEST_F (DownloadProgressTest, AFileWithoutALengthReportsTheBytesReceived)
    {
        service->setFault ("GET", "/api/desktop/file", drip (true));
        std::vector<Step> steps;
        const auto [file, error] = fetchVocals (steps);

        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_GE (steps.size(), 2u);
        expectRising (steps);

        for (const auto& step : steps)
            EXPECT_EQ (step.total, -1);

        EXPECT_GT (steps.back().received, 0);
        // Without a length the last step may stop short of the size on disk, but never above it.
        EXPECT_LE (steps.back().received, file.getSize());
    }

    TEST_F (DownloadProgressTest, AFileAlreadyThereAndAFailedAnswerReportNoProgress)
    {
        std::vector<Step> steps;
        // The first fetch downloads the file, so the second finds it on disk.
        ASSERT_TRUE (fetchVocals (steps).second.isEmpty());
        steps.clear();

        // On disk: reported at once, nothing downloaded.
        EXPECT_TRUE (fetchVocals (steps).second.isEmpty());
        EXPECT_TRUE (steps.empty());

        // Drops the client and removes the KALO music folder, so the third fetch cannot be
        // answered from disk; signIn then creates a new client.
        destroyClient();
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("KALO").deleteRecursively();
        signIn();
        // The expected error text is the body's "error" field.
        service->setFault ("GET", "/api/desktop/file", { 503, R"({"error":"Not yet."})" });
        EXPECT_EQ (fetchVocals (steps).second, "Not yet.");
        EXPECT_TRUE (steps.empty());
    }
    TEST_F (DownloadProgressTest, ACallerJoiningARunningDownloadHearsItFromWhereItHasGotTo)
    {
        // 3 << 20 is 3,145,728 bytes.
        constexpr juce::int64 size = 3 << 20;
        const auto file = slowFile ("joined-file", size);
        const auto song = findSong (songs, demo::nightDriveId);
        const auto take = findTake (song, demo::nightDriveTake1);

        // The first caller, and a second plug-in instance that asks for the same file a little later.
        KaloApi otherInstance;
        std::vector<Step> first, second;
        int outcomes = 0;
        // Builds a recorder for one vector. outcomes > 0 marks any step that came after either
        // completion.
        const auto listen = [&] (std::vector<Step>& steps)
        {
            return [&steps, &outcomes] (juce::int64 received, juce::int64 total) {
                steps.push_back ({ received, total, outcomes > 0 });
            };
        };
        const auto done = [&] (juce::File f, juce::String e)
        {
            EXPECT_TRUE (e.isEmpty()) << e;
            EXPECT_EQ (f.getSize(), size);
            ++outcomes;
        };

        client().prepare (song, take, file, true, done, listen (first));
        // Waits until bytes have actually arrived, so the second call meets a transfer already
        // running.
        ASSERT_TRUE (runUntil ([&] { return ! first.empty() && first.back().received > 0; }));
        const auto whenJoined = first.back().received;
        otherInstance.prepare (song, take, file, true, done, listen (second));

        ASSERT_TRUE (runUntil ([&] { return outcomes == 2; }));
        pump (50);

        for (const auto* steps : { &first, &second })
        {
            ASSERT_FALSE (steps->empty());
            expectRising (*steps);
            EXPECT_EQ (steps->back().received, size);
            EXPECT_EQ (steps->back().total, size);
        }

        EXPECT_GE (second.front().received, whenJoined) << "the joiner starts where the transfer is, not at 0";
        // A single request shows that the second call joined the transfer instead of starting its
        // own.
        EXPECT_EQ (requestsTo ("/api/desktop/file").size(), 1u);
    }

    TEST_F (DownloadProgressTest, ClosingOneOfTwoInstancesSharingADownloadLetsTheOtherHaveTheFile)
    {
        struct Case
        {
            const char* name;
            bool starterCloses; // else the instance that joined the download closes
        };

        const Case cases[] = { { "the instance that started it closes", true },
                               { "the instance that joined it closes", false } };

        constexpr juce::int64 size = 3 << 20;
        const auto song = findSong (songs, demo::nightDriveId);
        const auto take = findTake (song, demo::nightDriveTake1);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case uses its own key, so the second case cannot find the first case's finished
            // file.
            const auto key = juce::String ("shared-") + (c.starterCloses ? "a" : "b");
            const auto file = slowFile (key, size);

            // Two plug-in instances in one DAW, both signed in through the stored token.
            auto starter = std::make_unique<KaloProcessor>();
            auto joiner = std::make_unique<KaloProcessor>();
            // Both are signed in through the token that signIn stored during SetUp.
            ASSERT_TRUE (starter->api.isSignedIn() && joiner->api.isSignedIn());

            std::optional<std::pair<juce::File, juce::String>> started, joined;
            juce::int64 arrived = 0;
            starter->api.prepare (
                song, take, file, true, [&] (juce::File f, juce::String e) { started.emplace (f, e); },
                [&] (juce::int64 received, juce::int64) { arrived = received; });
            ASSERT_TRUE (runUntil ([&] { return arrived > 0; }));
            joiner->api.prepare (song, take, file, true, [&] (juce::File f, juce::String e) { joined.emplace (f, e); });
            // Gives the joiner's call time to attach before one instance is destroyed.
            pump (100);

            (c.starterCloses ? starter : joiner).reset();
            auto& stays = c.starterCloses ? joined : started;
            ASSERT_TRUE (runUntil ([&] { return stays.has_value(); }));
            pump (50);

            EXPECT_EQ (stays->second, "");
            EXPECT_EQ (stays->first.getSize(), size);
            EXPECT_FALSE ((c.starterCloses ? started : joined).has_value()) << "no word reaches a closed instance";

            // Only the finished file is left: no part file of the transfer that was cut off.
            const auto folder = stays->first.getParentDirectory();
            // Exactly one file whose name contains the key must remain in the folder.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*" + key + "*"), 1);
            // Both instances are released before the next case sets up its own file and fault.
            starter.reset();
            joiner.reset();
        }
    }
} // namespace
