// The data folder: what a service started again on it finds, and what it does with a folder it can't use.

#include "LocalServiceFixture.h"
#include "VocalUpload.h"

#include "kalo/local/Database.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>

namespace kalo::local::test
{
    namespace
    {
        // Reads the whole file as bytes; a missing file gives an empty string, so a case with no
        // records file still compares equal before and after.
        std::string readFile (const std::filesystem::path& file)
        {
            std::ifstream in (file, std::ios::binary);
            return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        }

        // Writes the bytes, replacing any earlier content; the temporary stream closes at the end
        // of the statement.
        void writeFile (const std::filesystem::path& file, const std::string& bytes)
        {
            std::ofstream (file, std::ios::binary) << bytes;
        }

        nlohmann::json section (const std::string& id, const std::string& name, const std::string& text)
        {
            return { { "id", id }, { "name", name }, { "text", text } };
        }

        nlohmann::json songById (const nlohmann::json& songs, const std::string& id)
        {
            for (const auto& s : songs)
                if (s["id"] == id)
                    return s;

            return {};
        }
    } // namespace

    /** A data folder of the test's own, and services started on it one after the other. */
    class DataFolderTest : public ::testing::Test
    {
    protected:
        // mkdtemp replaces the trailing XXXXXX with unique characters in pattern's buffer and
        // creates that folder, so each test gets a fresh, empty one.
        DataFolderTest()
        {
            auto pattern = (std::filesystem::temp_directory_path() / "kalo-data-test-XXXXXX").string();
            folder = ::mkdtemp (pattern.data());
        }

        // Removes the folder and everything the services wrote to it; the Running objects declared
        // inside a test are destroyed before this runs.
        ~DataFolderTest() override { std::filesystem::remove_all (folder); }

        // quickOptions with the data folder set; each service gets a fresh copy so every start
        // reads the folder anew.
        Options onFolder (const std::filesystem::path& dir) const
        {
            auto o = quickOptions();
            o.dataDir = dir.string();
            return o;
        }

        /** A service on the folder with a client, as a restarted run command would be. */
        struct Running
        {
            // Starts the service right away and keeps the result in started instead of asserting,
            // so each test can report problem() itself; the client is made even if start fails.
            explicit Running (Options options)
                : service (std::move (options))
            {
                started = service.start();
                client = std::make_unique<httplib::Client> ("127.0.0.1", service.port());
                client->set_read_timeout (30, 0);
            }

            httplib::Headers as (const std::string& token) const { return { { "Authorization", "Bearer " + token } }; }

            LocalService service;
            bool started = false;
            std::unique_ptr<httplib::Client> client;
        };

        // Parses without exceptions: a missing response gives null and a body that is not JSON
        // gives a discarded value.
        static nlohmann::json json (const httplib::Result& r)
        {
            return r ? nlohmann::json::parse (r->body, nullptr, false) : nlohmann::json();
        }

        std::filesystem::path folder;
    };

    TEST_F (DataFolderTest, EverythingTheServiceStoredIsThereAfterARestart)
    {
        const auto lyricsPath = std::string ("/api/desktop/songs/") + demo::nightDriveId + "/lyrics";
        const auto mine =
            nlohmann::json::array ({ section ("a", "Verse", "Mine, now"), section ("b", "Chorus", "ö ✓") });
        std::string token, revoked, takeId, stamp;
        Upload upload;
        nlohmann::json score;

        {
            // The first service lives only in this block, so everything after it reads what that
            // service left in the folder.
            Running first (onFolder (folder));
            ASSERT_TRUE (first.started) << first.service.problem();
            // Two tokens are issued and the second revoked, so the restart can show that both the
            // grant and the revocation were kept.
            token = first.service.issueToken();
            revoked = first.service.issueToken();
            first.service.revoke (revoked);
            const auto auth = first.as (token);

            auto saved = first.client->Put (lyricsPath.c_str(), auth, nlohmann::json ({ { "sections", mine } }).dump(),
                                            "application/json");
            ASSERT_EQ (saved->status, 200);
            // The stamp is kept as JSON text so the check after the restart compares the exact
            // value.
            stamp = json (saved)["updatedAt"].dump();

            auto scored =
                first.client->Post ((std::string ("/api/desktop/songs/") + demo::loveHateId + "/score").c_str(), auth,
                                    "{}", "application/json");
            ASSERT_EQ (scored->status, 200);
            score = json (scored);

            auto take = first.client->Post (
                "/api/audio", auth,
                nlohmann::json ({ { "songId", demo::nightDriveId }, { "style", "100 BPM" }, { "voiceStyle", {} } })
                    .dump(),
                "application/json");
            ASSERT_EQ (take->status, 200);
            takeId = json (take)["id"];

            // The vocal upload goes through the same client and token; its bytes and filename are
            // checked later against the second service's stored vocals.
            ASSERT_EQ (upload.send (*first.client, auth)->status, 200);
        }

        Options again = onFolder (folder);
        again.tracksLeft = 3; // only seeds a new folder
        Running second (again);
        ASSERT_TRUE (second.started) << second.service.problem();
        const auto auth = second.as (token);

        auto me = second.client->Get ("/api/desktop/me", auth);
        ASSERT_EQ (me->status, 200) << "a token handed out before the restart still works";
        EXPECT_EQ (json (me)["tracksLeft"], 11) << "the quota, with the track the new take spent";
        EXPECT_EQ (second.client->Get ("/api/desktop/me", second.as (revoked))->status, 401);

        auto lyrics = json (second.client->Get (lyricsPath.c_str(), auth));
        EXPECT_EQ (lyrics["sections"], mine);
        EXPECT_EQ (lyrics["updatedAt"].dump(), stamp);

        auto lyricsWithScore = json (
            second.client->Get ((std::string ("/api/desktop/songs/") + demo::loveHateId + "/lyrics").c_str(), auth));
        EXPECT_EQ (lyricsWithScore["score"], score);

        auto takes = songById (json (second.client->Get ("/api/desktop/songs", auth)), demo::nightDriveId)["takes"];
        ASSERT_EQ (takes.size(), 3u);
        EXPECT_EQ (takes[2]["id"], takeId);
        EXPECT_EQ (takes[2]["number"], 3);
        EXPECT_DOUBLE_EQ (takes[2]["bpm"].get<double>(), 100.0);
        EXPECT_EQ (takes[2]["key"], "") << "the key of the take before it, an empty one";
        EXPECT_EQ (takes[2]["files"].size(), 5u);
        EXPECT_FALSE (
            songById (json (second.client->Get ("/api/desktop/songs", auth)), demo::openRoadId)["takes"][0].contains (
                "bpm"))
            << "a tempo left out stays left out";

        const auto vocals = second.service.storedVocals();
        ASSERT_EQ (vocals.size(), 1u);
        EXPECT_TRUE (vocals[0].bytes == upload.fileBytes);
        EXPECT_EQ (vocals[0].offsetMs, -250);
        EXPECT_EQ (vocals[0].filename, upload.filename);
        // The vocal's file lies two levels below the data folder, so stored audio lives inside
        // that folder too.
        EXPECT_EQ (std::filesystem::path (vocals[0].file).parent_path().parent_path(), folder);

        // The service carries on from there: a save on the restored stamp, and a new take with a new id.
        auto resaved = second.client->Put (
            lyricsPath.c_str(), auth,
            nlohmann::json ({ { "sections", mine }, { "baseUpdatedAt", lyrics["updatedAt"] } }).dump(),
            "application/json");
        // 200 here means the stamp read back after the restart matches the stored one, since a
        // stale stamp would get 409.
        EXPECT_EQ (resaved->status, 200);

        auto another = second.client->Post (
            "/api/audio", auth,
            nlohmann::json ({ { "songId", demo::nightDriveId }, { "style", "" }, { "voiceStyle", {} } }).dump(),
            "application/json");
        ASSERT_EQ (another->status, 200);
        EXPECT_NE (json (another)["id"], takeId);
    }

    TEST_F (DataFolderTest, WithoutAFolderEachServiceHasATemporaryOneOfItsOwn)
    {
        std::string firstFolder, secondFolder;

        {
            // Both services run at once on default options, so each needs a folder of its own or
            // the save on one would show on the other.
            Running first (quickOptions());
            Running second (quickOptions());
            ASSERT_TRUE (first.started && second.started);
            firstFolder = first.service.dataFolder();
            secondFolder = second.service.dataFolder();
            EXPECT_NE (firstFolder, secondFolder);
            EXPECT_TRUE (std::filesystem::is_directory (firstFolder));

            const auto path = std::string ("/api/desktop/songs/") + demo::loveHateId + "/lyrics";
            auto body =
                nlohmann::json ({ { "sections", nlohmann::json::array ({ section ("x", "Verse", "only here") }) } });
            ASSERT_EQ (
                first.client->Put (path.c_str(), first.as (first.service.issueToken()), body.dump(), "application/json")
                    ->status,
                200);

            auto other = json (second.client->Get (path.c_str(), second.as (second.service.issueToken())));
            EXPECT_NE (other["sections"], body["sections"]) << "the other service starts from the demo library";
        }

        EXPECT_FALSE (std::filesystem::exists (firstFolder)) << "removed with its service";
        EXPECT_FALSE (std::filesystem::exists (secondFolder));
    }

    TEST_F (DataFolderTest, AFolderThatCantBeUsedIsReportedAndLeftAsItWas)
    {
        // Gives the records file inside a data folder; each case compares that file's bytes before
        // and after a start that must fail.
        const auto records = [] (const std::filesystem::path& dir) { return dir / "kalo-local-service.sqlite"; };

        struct Case
        {
            const char* name;
            std::function<std::filesystem::path (const std::filesystem::path&)> prepare; // answers the folder to use
        };

        // Four folders no start may use: the path runs through a plain file, the records file is
        // not SQLite, the database has user_version 99, or it holds another program's table.
        const std::vector<Case> cases {
            { "a file where the folder should be",
              [] (const std::filesystem::path& dir)
              {
                  writeFile (dir / "plain-file", "x");
                  return dir / "plain-file" / "data";
              } },
            { "a records file that is not a database",
              [&] (const std::filesystem::path& dir)
              {
                  writeFile (records (dir), std::string (4096, 'k') + "not a database");
                  return dir;
              } },
            { "records written by a newer version",
              [&] (const std::filesystem::path& dir)
              {
                  // The Database goes out of scope when the lambda returns, before any service is
                  // started on the folder.
                  Database db;
                  db.open (records (dir));
                  db.execute ("PRAGMA user_version = 99");
                  return dir;
              } },
            { "another program's database",
              [&] (const std::filesystem::path& dir)
              {
                  Database db;
                  db.open (records (dir));
                  db.execute ("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep me')");
                  return dir;
              } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case gets its own subfolder named after it, so one case's files can't affect
            // the next.
            const auto dir = folder / c.name;
            std::filesystem::create_directory (dir);
            const auto used = c.prepare (dir);
            const auto before = readFile (records (dir));

            LocalService service (onFolder (used));
            // Start must fail and give a reason, and the records file must keep its bytes; in the
            // first case it is absent both times.
            EXPECT_FALSE (service.start());
            EXPECT_FALSE (service.problem().empty());
            EXPECT_EQ (readFile (records (dir)), before) << "nothing of it was changed";
        }
    }

    TEST_F (DataFolderTest, OneServiceAtATimeUsesAFolder)
    {
        const auto path = std::string ("/api/desktop/songs/") + demo::loveHateId + "/lyrics";
        auto mine = nlohmann::json ({ { "sections", nlohmann::json::array ({ section ("m", "Verse", "first's") }) } });

        {
            Running first (onFolder (folder));
            ASSERT_TRUE (first.started);

            // A second service started on the folder while the first runs must fail and say the
            // folder is in use.
            LocalService second (onFolder (folder));
            EXPECT_FALSE (second.start()) << "a second service would overwrite the first one's changes";
            EXPECT_NE (second.problem().find ("in use"), std::string::npos) << second.problem();

            ASSERT_EQ (
                first.client->Put (path.c_str(), first.as (first.service.issueToken()), mine.dump(), "application/json")
                    ->status,
                200);
        }

        // Once the first service is gone the folder is free again, and the third service finds the
        // first one's save intact.
        Running third (onFolder (folder));
        ASSERT_TRUE (third.started) << third.service.problem();
        EXPECT_EQ (json (third.client->Get (path.c_str(), third.as (third.service.issueToken())))["sections"],
                   mine["sections"]);
    }

    TEST_F (DataFolderTest, AVocalThatCantBeStoredIsAnErrorAndLeavesNothingBehind)
    {
        Running running (onFolder (folder));
        ASSERT_TRUE (running.started) << running.service.problem();
        const auto auth = running.as (running.service.issueToken());

        // The folder for audio is gone and a file stands in its place.
        std::filesystem::remove_all (folder / "vocals");
        writeFile (folder / "vocals", "in the way");

        Upload upload;
        auto failed = upload.send (*running.client, auth);
        ASSERT_TRUE (failed);
        // The upload fails with 500 and an error saying couldn't store, and no vocal is listed, so
        // the failed write leaves no record.
        EXPECT_EQ (failed->status, 500);
        EXPECT_NE (json (failed)["error"].get<std::string>().find ("couldn't store"), std::string::npos);
        EXPECT_TRUE (running.service.storedVocals().empty());

        // With the folder back, the same upload succeeds on the running service without a restart.
        std::filesystem::remove (folder / "vocals");
        std::filesystem::create_directory (folder / "vocals");
        EXPECT_EQ (upload.send (*running.client, auth)->status, 200);
        EXPECT_EQ (running.service.storedVocals().size(), 1u);
    }

    TEST_F (DataFolderTest, UploadsCutOffByAStopAreClearedAtTheNextStart)
    {
        {
            Running first (onFolder (folder));
            ASSERT_TRUE (first.started);
        }

        // A .part file stands for an upload cut off by a stop; the next start must delete it and
        // not list it as a vocal.
        writeFile (folder / "vocals" / "0123abcd.wav.part", "half a take");
        Running second (onFolder (folder));
        ASSERT_TRUE (second.started);
        EXPECT_FALSE (std::filesystem::exists (folder / "vocals" / "0123abcd.wav.part"));
        EXPECT_TRUE (second.service.storedVocals().empty());
    }

    TEST_F (DataFolderTest, TokensAreKeptOnlyAsDigests)
    {
        std::string token;

        {
            Running running (onFolder (folder));
            ASSERT_TRUE (running.started);
            token = running.service.issueToken();
        }

        // Both the database file and its SQLite write-ahead log are searched, since recent writes
        // can still sit in the log; neither may hold the token or the token without its first five
        // characters.
        const auto stored =
            readFile (folder / "kalo-local-service.sqlite") + readFile (folder / "kalo-local-service.sqlite-wal");
        EXPECT_EQ (stored.find (token), std::string::npos);
        EXPECT_EQ (stored.find (token.substr (5)), std::string::npos);
    }

    TEST (RequestLog, ALongRunningServiceCanKeepNoLog)
    {
        auto options = quickOptions();
        // With recordRequests off the service still answers, but requests() stays empty even after
        // an upload.
        options.recordRequests = false;
        LocalService service (options);
        ASSERT_TRUE (service.start());

        httplib::Client client ("127.0.0.1", service.port());
        Upload upload;
        ASSERT_EQ (upload.send (client, { { "Authorization", "Bearer " + service.issueToken() } })->status, 200);
        EXPECT_TRUE (service.requests().empty());
    }
} // namespace kalo::local::test
