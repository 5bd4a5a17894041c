/*
 * Tests the POST /api/audio request that makes a new take of a song. A success appends the next
 * numbered take with downloadable files and spends one track from the count. Every refusal,
 * whether for access, an unknown song, a malformed body or no tracks left, leaves the count and
 * the takes as they were. The last test runs a service of its own with a long take delay to check
 * that stopping it answers the waiting request with 503 and gives the reserved track back.
 */
#include "LocalServiceFixture.h"

#include <thread>

namespace kalo::local::test
{
    namespace
    {
        // Builds a valid new-take body; the default style contains 120 BPM, which the first test
        // expects back as the take's bpm.
        std::string newTakeBody (const std::string& songId, const std::string& style = "warm, 120 BPM")
        {
            return nlohmann::json ({ { "songId", songId },
                                     { "style", style },
                                     { "voiceStyle", nlohmann::json::array ({ "soft female voice" }) } })
                .dump();
        }

        nlohmann::json songById (const nlohmann::json& songs, const std::string& id)
        {
            for (const auto& s : songs)
                if (s["id"] == id)
                    return s;

            return {};
        }
    } // namespace

    using NewTakeTest = LocalServiceTest;

    TEST_F (NewTakeTest, MakesTheNextTakeWithFilesAndSpendsATrack)
    {
        // Two tracks left, so one take must leave exactly one, seen both on the service and
        // through /api/desktop/me.
        service->setTracksLeft (2);

        auto r = post ("/api/audio", newTakeBody (demo::nightDriveId));
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200);
        const auto id = json (r)["id"].get<std::string>();
        EXPECT_FALSE (id.empty());
        EXPECT_EQ (service->tracksLeft(), 1);
        EXPECT_EQ (json (get ("/api/desktop/me"))["tracksLeft"], 1);

        // The demo song has two takes; the new one is appended as the third, numbered 3, with its
        // tempo read from the style text.
        auto takes = songById (json (get ("/api/desktop/songs")), demo::nightDriveId)["takes"];
        ASSERT_EQ (takes.size(), 3u);
        EXPECT_EQ (takes[2]["id"], id);
        EXPECT_EQ (takes[2]["number"], 3);
        EXPECT_DOUBLE_EQ (takes[2]["bpm"].get<double>(), 120.0);
        ASSERT_GE (takes[2]["files"].size(), 3u);
        EXPECT_EQ (takes[2]["files"][0]["kind"], "mix");

        // The new files are real downloads.
        auto file = takes[2]["files"][1]["file"].get<std::string>();
        auto download =
            get ("/api/desktop/file?song=" + std::string (demo::nightDriveId) + "&file=" + file + "&format=wav");
        ASSERT_TRUE (download);
        EXPECT_EQ (download->status, 200);

        // A song without takes gets take 1.
        auto first = post ("/api/audio", newTakeBody (demo::blankPageId, ""));
        ASSERT_EQ (first->status, 200);
        EXPECT_EQ (songById (json (get ("/api/desktop/songs")), demo::blankPageId)["takes"][0]["number"], 1);
    }

    TEST_F (NewTakeTest, RefusalsSpendNothing)
    {
        // One track left: if any refusal spent it, the final 400-character take would get 402
        // instead of 200.
        service->setTracksLeft (1);

        const std::vector<std::tuple<const char*, std::string, int>> cases {
            { "read-only song", newTakeBody (demo::summerRainId), 403 },
            { "unknown song", newTakeBody ("no-such-song"), 404 },
            { "not JSON", "song=1", 400 },
            { "no song id", R"({"style":"x","voiceStyle":[]})", 400 },
            { "style not text", R"({"songId":"night-drive","style":5,"voiceStyle":[]})", 400 },
            { "style over 400 characters", newTakeBody (demo::nightDriveId, std::string (401, 's')), 400 },
            { "voice not a list", R"({"songId":"night-drive","style":"","voiceStyle":"x"})", 400 },
            { "voice list with a number", R"({"songId":"night-drive","style":"","voiceStyle":[1]})", 400 },
        };

        for (const auto& [name, body, status] : cases)
        {
            SCOPED_TRACE (name);
            auto r = post ("/api/audio", body);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, status);
            EXPECT_NE (errorOf (r), "<no error text>");
        }

        EXPECT_EQ (service->tracksLeft(), 1);
        EXPECT_EQ (post ("/api/audio", newTakeBody (demo::nightDriveId, std::string (400, 's')))->status, 200);
    }

    TEST_F (NewTakeTest, NoTracksLeftIsRefused)
    {
        service->setTracksLeft (0);

        auto r = post ("/api/audio", newTakeBody (demo::nightDriveId));
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 402);
        EXPECT_EQ (errorOf (r), "You have no tracks left this month.");
        EXPECT_EQ (songById (json (get ("/api/desktop/songs")), demo::nightDriveId)["takes"].size(), 2u);
    }

    TEST (NewTakeShutdown, StoppingDoesNotWaitForATakeInTheMaking)
    {
        auto options = quickOptions();
        // The take is held for ten minutes, far beyond the client's 60-second read timeout, so if
        // stop waited for it the client would give up and status would be 0 instead of 503.
        options.newTakeDelayMs = 10 * 60 * 1000;
        LocalService service (options);
        ASSERT_TRUE (service.start());
        const auto token = service.issueToken();
        const auto port = service.port();
        const auto tracksBefore = service.tracksLeft();

        int status = -1;
        // The request runs on its own thread because it stays inside the service until the stop;
        // status is read only after join.
        std::thread request (
            [&]
            {
                httplib::Client c ("127.0.0.1", port);
                c.set_read_timeout (60, 0);
                auto r = c.Post ("/api/audio", { { "Authorization", "Bearer " + token } },
                                 newTakeBody (demo::nightDriveId), "application/json");
                status = r ? r->status : 0;
            });

        // Wait until the request is in the service, then stop it underneath.
        while (service.requests().empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        service.stop();
        request.join();

        EXPECT_EQ (status, 503);
        EXPECT_EQ (service.tracksLeft(), tracksBefore) << "the reserved track is given back";
    }
} // namespace kalo::local::test
