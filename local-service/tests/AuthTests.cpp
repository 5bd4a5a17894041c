/*
 * Checks that the local service's desktop routes refuse requests without a usable bearer token,
 * and what signed-in requests get back: the account, the song list, JSON errors for unknown routes
 * and wrong methods, and the HTML song page. The refusal test runs every entry of a route table
 * against every kind of bad Authorization header, using send to pick the client call from the
 * entry's method. The other tests use the fixture's client, service, token and helpers such as
 * get, json, errorOf and auth.
 */
#include "LocalServiceFixture.h"

#include <set>

namespace kalo::local::test
{
    namespace
    {
        // A route that must refuse bad tokens; routes that take parameters carry their query
        // string inside path, so the request is otherwise a normal call.
        struct ProtectedRoute
        {
            const char* method;
            std::string path;
        };

        // Nine routes, each sent with all five header cases of the first test, so 45 requests in
        // all.
        const std::vector<ProtectedRoute> protectedRoutes {
            { "GET", "/api/desktop/me" },
            { "GET", "/api/desktop/songs" },
            { "GET", "/api/desktop/songs/night-drive/lyrics" },
            { "PUT", "/api/desktop/songs/night-drive/lyrics" },
            { "POST", "/api/desktop/songs/night-drive/score" },
            { "POST", "/api/desktop/songs/night-drive/rewrite" },
            { "POST", "/api/audio" },
            { "GET", "/api/desktop/file?song=night-drive&file=nd-1-mix&format=wav" },
            { "POST", "/api/desktop/vocal?song=night-drive&track=nd-take-1&rights=yes&offsetMs=0" },
        };
    } // namespace

    class AuthTest : public LocalServiceTest
    {
    protected:
        // Any method other than GET or PUT goes out as POST; PUT and POST carry a "{}" JSON body
        // so that the token is the only thing wrong with the request.
        httplib::Result send (const ProtectedRoute& route, const httplib::Headers& headers)
        {
            // method is a C string, so it is copied into a std::string first; comparing the raw
            // pointer with == would compare addresses, not text.
            const std::string m = route.method;

            if (m == "GET")
                return client->Get (route.path.c_str(), headers);

            if (m == "PUT")
                return client->Put (route.path.c_str(), headers, "{}", "application/json");

            return client->Post (route.path.c_str(), headers, "{}", "application/json");
        }
    };

    TEST_F (AuthTest, EveryAccountRouteRefusesMissingOrWrongTokens)
    {
        // Issued and then revoked, so this token was once known to the service and is not merely
        // unknown.
        auto revoked = service->issueToken();
        service->revoke (revoked);

        // "not a bearer" sends the fixture's valid token under the Basic scheme, so only the
        // scheme is wrong; "empty bearer" sends the prefix with nothing after it.
        const std::vector<std::pair<std::string, httplib::Headers>> cases {
            { "no header", {} },
            { "empty bearer", { { "Authorization", "Bearer " } } },
            { "not a bearer", { { "Authorization", "Basic " + token } } },
            { "unknown token", { { "Authorization", "Bearer kalo_not_a_token" } } },
            { "revoked token", { { "Authorization", "Bearer " + revoked } } },
        };

        for (const auto& route : protectedRoutes)
        {
            for (const auto& [name, headers] : cases)
            {
                SCOPED_TRACE (std::string (route.method) + " " + route.path + " with " + name);
                auto r = send (route, headers);
                ASSERT_TRUE (r);
                EXPECT_EQ (r->status, 401);
                EXPECT_EQ (r->get_header_value ("Content-Type"), "application/json");
                // The refusal must carry error text rather than the placeholder errorOf gives.
                EXPECT_NE (errorOf (r), "<no error text>");
            }
        }
    }

    TEST_F (AuthTest, RevokingATokenEndsTheSessionWithAClearSentence)
    {
        // The fixture's token is shown to work first, so the 401 that follows can only come from
        // the revoke.
        ASSERT_EQ (get ("/api/desktop/me")->status, 200);
        service->revoke (token);

        auto r = get ("/api/desktop/me");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 401);
        EXPECT_EQ (errorOf (r), "Your session has ended. Connect again.");
    }

    TEST_F (AuthTest, AccountShowsNameAndQuota)
    {
        service->setTracksLeft (3);
        auto r = get ("/api/desktop/me");
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200);
        auto me = json (r);
        EXPECT_EQ (me["name"], demo::accountName);
        EXPECT_EQ (me["tracksLeft"], 3);
        // Only the type of tracksPerMonth is checked, since its value is not set by the test.
        EXPECT_TRUE (me["tracksPerMonth"].is_number_integer());
    }

    TEST_F (AuthTest, UnknownRoutesAndWrongMethodsAnswerJsonErrors)
    {
        auto unknown = get ("/api/desktop/nothing-here");
        ASSERT_TRUE (unknown);
        EXPECT_EQ (unknown->status, 404);
        EXPECT_EQ (errorOf (unknown), "Not found.");

        // A known song followed by an unknown tail still counts as an unknown route.
        auto unknownTail = get ("/api/desktop/songs/night-drive/other");
        ASSERT_TRUE (unknownTail);
        EXPECT_EQ (unknownTail->status, 404);

        auto wrongMethod = client->Delete ("/api/desktop/songs", auth());
        ASSERT_TRUE (wrongMethod);
        // A known path with an unsupported method answers 405, not 404.
        EXPECT_EQ (wrongMethod->status, 405);
        EXPECT_NE (errorOf (wrongMethod), "<no error text>");
    }

    TEST_F (AuthTest, SongListHoldsTheDemoCases)
    {
        auto r = get ("/api/desktop/songs");
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200);
        auto songs = json (r);
        ASSERT_TRUE (songs.is_array());

        // Returns a copy of the song with that id; a missing song records a failure and yields an
        // empty object, so the remaining checks still run.
        auto find = [&] (const std::string& id)
        {
            for (const auto& s : songs)
                if (s["id"] == id)
                    return s;

            ADD_FAILURE() << "missing song " << id;
            return nlohmann::json::object();
        };

        EXPECT_EQ (find (demo::summerRainId)["access"], "view");
        EXPECT_EQ (find (demo::openRoadId)["access"], "edit");
        EXPECT_EQ (find (demo::loveHateId)["title"], demo::loveHateTitle);
        EXPECT_EQ (find (demo::loveHateId)["genre"], "");
        EXPECT_EQ (find (demo::blankPageId)["takes"].size(), 0u);
        EXPECT_EQ (find (demo::loveHateId)["takes"].size(), 1u);

        auto nightDrive = find (demo::nightDriveId)["takes"];
        ASSERT_EQ (nightDrive.size(), 2u);
        EXPECT_DOUBLE_EQ (nightDrive[0]["bpm"].get<double>(), 92.4);
        // The second take reports bpm 0 and an empty key, while the open-road take leaves bpm out
        // altogether.
        EXPECT_EQ (nightDrive[1]["bpm"], 0);
        EXPECT_EQ (nightDrive[1]["key"], "");
        EXPECT_FALSE (find (demo::openRoadId)["takes"][0].contains ("bpm"));

        std::set<std::string> fileKeys;

        // File keys must be unique across the whole list, not only within one song; insert's
        // second is false on a repeat.
        for (const auto& song : songs)
            for (const auto& take : song["takes"])
                for (const auto& file : take["files"])
                    EXPECT_TRUE (fileKeys.insert (file["file"].get<std::string>()).second) << "file keys are unique";
    }

    TEST_F (AuthTest, SongPageIsHtmlAndFindsIdsWithSpaces)
    {
        // The encoded spaces are decoded before the song is looked up.
        auto r = client->Get ("/song/b%20side%207");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_NE (r->get_header_value ("Content-Type").find ("text/html"), std::string::npos);
        EXPECT_NE (r->body.find (demo::bSideTitle), std::string::npos);

        auto escaped = client->Get ("/song/love-hate");
        ASSERT_TRUE (escaped);
        // The love-hate title's angle brackets must appear HTML-escaped in the page.
        EXPECT_NE (escaped->body.find ("Love:/Hate? &lt;Live&gt;"), std::string::npos);

        auto missing = client->Get ("/song/no-such-song");
        ASSERT_TRUE (missing);
        EXPECT_EQ (missing->status, 404);
    }
} // namespace kalo::local::test
