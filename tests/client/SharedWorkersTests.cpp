// Many plug-in instances in one host process: what they start, and how closing one of them treats the work of
// the others on the workers they share.

#include "client/ClientFixture.h"
#include "plugin/audio/PluginProcessor.h"
#include "support/TestAudio.h"

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    int threadsOfThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    class SharedWorkersTest : public ClientTest
    {
    protected:
        juce::File vocal;

        void SetUp() override
        {
            ClientTest::SetUp();
            signIn();

            vocal = tempHome.home().getChildFile ("KALO vocal 2026-03-14 18.05.09.wav");
            ASSERT_TRUE (writeWav (vocal, noise (2, 48000, 1), 48000.0));
        }

        /** A file of the service that trickles in over a few seconds. */
        std::pair<juce::var, juce::var> slowFile (const char* key)
        {
            service->addSyntheticFile (demo::nightDriveId, key, 3 << 20);

            Fault drip;
            drip.dripChunkBytes = 64 * 1024;
            drip.dripDelayMs = 60;
            service->setFault ("GET", "/api/desktop/file", drip);

            return { object ({ { "id", demo::nightDriveId }, { "title", "Night Drive" } }),
                     object ({ { "number", 1 } }) };
        }

        juce::File songFolder() const { return tempHome.home().getChildFile ("Music/KALO/Night Drive"); }
    };
} // namespace

// Every instance used to start a pool of four and a recorder thread of its own as it was made.
TEST_F (SharedWorkersTest, SixteenInstancesAddAtMostEightThreads)
{
    const auto before = threadsOfThisProcess();
    std::vector<std::unique_ptr<KaloProcessor>> instances;

    for (int i = 0; i < 16; ++i)
        instances.push_back (std::make_unique<KaloProcessor>());

    EXPECT_LE (threadsOfThisProcess() - before, 8) << "as the host creates them";

    // Each asks the service for something, so each has used the workers and had a deadline watched.
    for (auto& instance : instances)
    {
        const auto result = await ([&] (auto cb) { instance->api.songs (cb); });
        ASSERT_TRUE (result.succeeded()) << result.error;
    }

    EXPECT_LE (threadsOfThisProcess() - before, 8) << "once each has talked to KALO";
}

TEST_F (SharedWorkersTest, ClosingAnInstanceNeitherFailsNorWaitsForAnothersWork)
{
    enum class Work
    {
        request,
        download,
        upload
    };

    struct Case
    {
        const char* name;
        Work work;
    };

    const Case cases[] = { { "request", Work::request }, { "download", Work::download }, { "upload", Work::upload } };

    // The closing instance's own requests take long enough to fill every worker the other one leaves free.
    Fault slow;
    slow.delayMs = 4000;
    service->setFault ("POST", "/api/audio", slow);
    service->setFault ("POST", "/api/desktop/vocal", slow);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& other = client();
        std::optional<bool> otherSucceeded;
        const auto onResult = [&] (KaloApi::Result r) { otherSucceeded = r.succeeded(); };

        switch (c.work)
        {
            case Work::request:
                other.newTake (demo::nightDriveId, "slow", {}, onResult);
                ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/audio").empty(); }));
                break;

            case Work::download:
            {
                const auto [song, take] = slowFile ("for-the-other");
                const auto file = object ({ { "name", "Other" }, { "file", "for-the-other" } });
                other.prepare (song, take, file, true,
                               [&] (juce::File f, juce::String e)
                               { otherSucceeded = f.existsAsFile() && e.isEmpty(); });
                ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/desktop/file").empty(); }));
                break;
            }

            case Work::upload:
                other.uploadVocal (demo::nightDriveId, demo::nightDriveTake1, vocal, 0, onResult);
                ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/desktop/vocal").empty(); }));
                break;
        }

        // More requests than there are workers left: some run, one waits behind the other instance's work.
        auto closing = std::make_unique<KaloApi>();
        const auto newTakesBefore = requestsTo ("/api/audio").size();
        bool closingHeard = false;

        for (int i = 0; i < kalo::WorkerPool::numThreads; ++i)
            closing->newTake (demo::nightDriveId, "closing", {}, [&] (KaloApi::Result) { closingHeard = true; });

        ASSERT_TRUE (runUntil (
            [&] { return requestsTo ("/api/audio").size() == newTakesBefore + kalo::WorkerPool::numThreads - 1; }));

        closing.reset();
        const auto newTakesAtClose = requestsTo ("/api/audio").size();
        EXPECT_FALSE (otherSucceeded.has_value()) << "closing waited for the other instance's work";

        ASSERT_TRUE (runUntil ([&] { return otherSucceeded.has_value(); }, 30000));
        EXPECT_TRUE (*otherSucceeded);
        EXPECT_FALSE (closingHeard);
        EXPECT_EQ (requestsTo ("/api/audio").size(), newTakesAtClose) << "a request queued by a closed instance ran";

        destroyClient();
        service->clearFaults();
        service->setFault ("POST", "/api/audio", slow);
        service->setFault ("POST", "/api/desktop/vocal", slow);
    }
}

TEST_F (SharedWorkersTest, ClosingAnInstanceCutsOffItsOwnDownloadAndWaitsForItToEnd)
{
    const auto [song, take] = slowFile ("own-file");
    const auto file = object ({ { "name", "Own" }, { "file", "own-file" } });

    auto closing = std::make_unique<KaloApi>();
    juce::int64 received = 0;
    bool heard = false;
    closing->prepare (
        song, take, file, true, [&] (juce::File, juce::String) { heard = true; },
        [&] (juce::int64 r, juce::int64) { received = r; });

    ASSERT_TRUE (runUntil ([&] { return received > 0; }));
    closing.reset();

    // Its job has ended by now: nothing half-written is left, and no file counts as fetched.
    EXPECT_EQ (songFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    pump (200);
    EXPECT_FALSE (heard);
}
