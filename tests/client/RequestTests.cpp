/*
 * Checks how the client's HTTP layer behaves against the fixture's local service and against
 * scripted RawAnswerServer peers. It looks at which headers and bodies go out, and how each answer
 * becomes a Result's status, error text and json. It also covers answers the client must refuse:
 * redirects, answers that are too large, cut short, nested too deep or too slow. Tests sign in
 * through the fixture when they need a token, install a Fault for one method and path, await a
 * call, then inspect both the Result and requestsTo, the service's record of what arrived. A Fault
 * stays on the service until it is replaced or cleared, so looping tests either overwrite the same
 * path or call clearFaults at the end of each case.
 */
#include "client/ClientFixture.h"
#include "client/RawAnswerServer.h"
#include "service/ServiceAddress.h"

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    // Adds nothing to ClientTest, so every test here runs with that fixture's setup and teardown.
    class RequestTest : public ClientTest
    {
    };

    // Builds a Fault that sets only the status and body, leaving every other field at Fault's
    // defaults, so the matched request gets exactly this answer instead of the service's own.
    Fault answer (int status, std::string body)
    {
        Fault f;
        f.status = status;
        f.body = std::move (body);
        return f;
    }
} // namespace

TEST_F (RequestTest, AccountAndSongsComeFromTheService)
{
    // The returned token is what every authenticated request must carry, as "Bearer <token>".
    const auto token = signIn();

    const auto account = await ([&] (auto cb) { client().me (cb); });
    EXPECT_TRUE (account.succeeded()) << account.error;
    EXPECT_EQ (account.json["name"].toString(), demo::accountName);
    EXPECT_TRUE (account.json.hasProperty ("tracksLeft"));

    const auto songs = await ([&] (auto cb) { client().songs (cb); });
    ASSERT_TRUE (songs.succeeded()) << songs.error;
    ASSERT_TRUE (songs.json.isArray());
    EXPECT_EQ (findSong (songs.json, demo::nightDriveId)["title"].toString(), demo::nightDriveTitle);

    // Exactly one request must reach the me path, which also shows the call was not retried.
    const auto me = requestsTo ("/api/desktop/me");
    ASSERT_EQ (me.size(), 1u);
    EXPECT_EQ (me[0].method, "GET");
    EXPECT_EQ (me[0].header ("Authorization"), "Bearer " + token.toStdString());
}

TEST_F (RequestTest, EmptyBodySendsNoContentTypeAndNoDataEvenWithPost)
{
    signIn();
    // An empty body with POST must send neither a Content-Type nor any data.
    await ([&] (auto cb) { client().async ("/api/desktop/me", "POST", {}, 20000, cb); });

    const auto sent = requestsTo ("/api/desktop/me");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_FALSE (sent[0].hasHeader ("Content-Type"));
    EXPECT_TRUE (sent[0].body.empty());
    // An absent Content-Length and an explicit zero both mean no body, so either is accepted.
    EXPECT_TRUE (sent[0].header ("Content-Length").empty() || sent[0].header ("Content-Length") == "0");
}

TEST_F (RequestTest, SignedOutRequestsCarryNoAuthorization)
{
    // Without signIn there is no token, so the service answers 401 and the request must lack the
    // Authorization header entirely rather than carry an empty one.
    const auto result = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (result.status, 401);
    EXPECT_FALSE (result.error.isEmpty());

    const auto sent = requestsTo ("/api/desktop/me");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FALSE (sent[0].hasHeader ("Authorization"));
}

TEST_F (RequestTest, ErrorTextComesFromTheAnswerOrNamesTheStatus)
{
    signIn();

    struct Case
    {
        int status;
        std::string body;
        juce::String error;
    };

    // The error is the answer's "error" string only when the body is a JSON object that has one.
    // An HTML body, an object without the field and an array all fall back to "<name> answered
    // <status>". The last case shows that an empty "error" string is taken as it is, not replaced
    // by the fallback.
    const Case cases[] = {
        { 404, R"({"error":"That song is gone."})", "That song is gone." },
        { 404, "<html><body>Not here</body></html>", "KALO answered 404" },
        { 500, R"({"message":"no error field"})", "KALO answered 500" },
        { 503, R"(["error"])", "KALO answered 503" },
        { 409, R"({"error":""})", "" },
    };

    for (const auto& c : cases)
    {
        // Each case replaces the previous case's fault, because all of them use the same method
        // and path.
        service->setFault ("GET", "/api/desktop/songs", answer (c.status, c.body));
        const auto result = await ([&] (auto cb) { client().songs (cb); });
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.error, c.error) << c.body;
        EXPECT_FALSE (result.succeeded());
    }
}

TEST_F (RequestTest, SuccessWithABodyThatIsNotJsonHasVoidJson)
{
    signIn();
    Fault f;
    f.malformedJson = true;
    service->setFault ("GET", "/api/desktop/me", f);

    // A 200 whose body does not parse still counts as success; the failure shows only as a void
    // json, so callers must check json before reading fields.
    const auto result = await ([&] (auto cb) { client().me (cb); });
    EXPECT_TRUE (result.succeeded());
    EXPECT_TRUE (result.json.isVoid());
}

TEST_F (RequestTest, UnreachableServiceGivesTheConnectionSentence)
{
    const auto port = service->port();
    // With the service stopped the connection itself fails: status 0, the connection sentence and
    // a void json. Unlike a 401, this leaves the token in place.
    service->stop();
    signIn();

    const auto result = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.error, "Can't reach KALO. Check your internet connection.");
    EXPECT_TRUE (result.json.isVoid());
    EXPECT_TRUE (client().isSignedIn());
    (void) port;
}

TEST_F (RequestTest, Answer401SignsOutOnceAndDeletesTheTokenFile)
{
    const auto token = signIn();
    // Revoking the token makes the service answer 401 to the next request that carries it.
    service->revoke (token.toStdString());
    ASSERT_TRUE (tokenFile().existsAsFile());

    const auto first = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (first.status, 401);
    EXPECT_FALSE (first.error.isEmpty());
    // The first 401 signs out and deletes the token file.
    EXPECT_FALSE (client().isSignedIn());
    EXPECT_FALSE (tokenFile().exists());

    // Another instance signs in meanwhile; a second 401 here must not sign that one out again.
    tokenFile().replaceWithText ("someone-else");
    // This request goes out signed out, so its 401 matches no token this client sent and must
    // leave the file written in the meantime untouched.
    const auto second = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (second.status, 401);
    EXPECT_EQ (tokenFile().loadFileAsString(), "someone-else");
}

TEST_F (RequestTest, NoCallbackAfterTheClientIsDestroyed)
{
    signIn();
    bool called = false;
    // The callback only records that it ran; nothing may call it once the client is gone.
    client().me ([&] (KaloApi::Result) { called = true; });

    // Let the job finish and post its result without running the message loop, so the result
    // waits in the queue when the client goes.
    for (int i = 0; i < 2000 && requestsTo ("/api/desktop/me").empty(); ++i)
        juce::Thread::sleep (5);

    // Asserting here turns a request that never arrived into a failure, instead of a pass only
    // because nothing happened.
    ASSERT_FALSE (requestsTo ("/api/desktop/me").empty());
    // The pause gives the worker time to post its result after the service has answered; the
    // message loop is still not pumped, so the result waits in the queue.
    juce::Thread::sleep (300);

    destroyClient();
    // Pumping now delivers whatever was queued; the result of the destroyed client must be dropped
    // rather than reach the callback.
    pump (300);
    EXPECT_FALSE (called);
}

TEST_F (RequestTest, CallsMayFinishInAnotherOrder)
{
    signIn();
    Fault slow;
    slow.delayMs = 600;
    // songs is held 600 ms, so me, although started second, finishes first. Callbacks follow
    // completion order, not call order.
    service->setFault ("GET", "/api/desktop/songs", slow);

    std::vector<std::string> order;
    client().songs ([&] (KaloApi::Result) { order.push_back ("songs"); });
    client().me ([&] (KaloApi::Result) { order.push_back ("me"); });

    ASSERT_TRUE (runUntil ([&] { return order.size() == 2; }));
    EXPECT_EQ (order, (std::vector<std::string> { "me", "songs" }));
}

TEST_F (RequestTest, NewTakeBodyIsCutToFourHundredCharacters)
{
    signIn();
    service->setNewTakeDelayMs (0);

    // Multi-byte characters count once each.
    const auto style = juce::String::repeatedString (juce::String::fromUTF8 (u8"\u00e9"), 500);
    // The style is 500 copies of one two-byte UTF-8 character, 1000 bytes in all. It must be cut
    // to 400 characters, not 400 bytes, so both the text and the length 400 are checked.
    const auto result = await ([&] (auto cb) { client().newTake (demo::nightDriveId, style, {}, cb); });
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_FALSE (result.json["id"].toString().isEmpty());

    const auto sent = requestsTo ("/api/audio");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");

    // The body is decoded explicitly as UTF-8 with its byte count, so the multi-byte style
    // compares as characters.
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (sent[0].body.data(), (int) sent[0].body.size()));
    EXPECT_EQ (body["songId"].toString(), demo::nightDriveId);
    EXPECT_EQ (body["style"].toString(), style.substring (0, 400));
    EXPECT_EQ (body["style"].toString().length(), 400);
    ASSERT_TRUE (body["voiceStyle"].isArray());
    // An empty voiceStyle is still sent, as an empty array rather than left out.
    EXPECT_EQ (body["voiceStyle"].size(), 0);

    // Field order as the service expects to read it.
    const juce::String text (juce::String::fromUTF8 (sent[0].body.data(), (int) sent[0].body.size()));
    EXPECT_LT (text.indexOf ("\"songId\""), text.indexOf ("\"style\""));
    EXPECT_LT (text.indexOf ("\"style\""), text.indexOf ("\"voiceStyle\""));
    // Both spacings of an empty array are accepted; only the field's presence and emptiness are
    // pinned.
    EXPECT_TRUE (text.contains ("\"voiceStyle\": []") || text.contains ("\"voiceStyle\":[]"));

    await ([&] (auto cb) { client().newTake (demo::nightDriveId, "warm", { "soft female voice" }, cb); });
    // A second take with one voice style checks that a non-empty list carries its entry.
    const auto second = juce::JSON::parse (juce::String (requestsTo ("/api/audio").back().body));
    EXPECT_EQ (second["voiceStyle"][0].toString(), "soft female voice");
}

TEST_F (RequestTest, SaveLyricsSendsTheStampOnlyWhenThereIsOne)
{
    signIn();

    const auto lyrics = await (
        [&] (auto cb) { client().async (KaloApi::songPath (demo::nightDriveId, "lyrics"), "GET", {}, 20000, cb); });
    ASSERT_TRUE (lyrics.succeeded()) << lyrics.error;
    // updatedAt from the GET becomes the stamp that the save sends back as baseUpdatedAt. It must
    // be positive because a stamp of 0 means "send none", as the forced save below shows.
    const auto stamp = (juce::int64) lyrics.json["updatedAt"];
    ASSERT_GT (stamp, 0);

    const auto saved =
        await ([&] (auto cb) { client().saveLyrics (demo::nightDriveId, lyrics.json["sections"], stamp, cb); });
    EXPECT_TRUE (saved.succeeded()) << saved.error;
    // A successful save answers with a newer stamp, which is what makes the old one stale.
    EXPECT_GT ((juce::int64) saved.json["updatedAt"], stamp);

    // The old stamp is stale now: the service answers 409 with its document.
    const auto stale =
        await ([&] (auto cb) { client().saveLyrics (demo::nightDriveId, lyrics.json["sections"], stamp, cb); });
    EXPECT_EQ (stale.status, 409);
    EXPECT_TRUE (stale.json["sections"].isArray());

    // Without a stamp the service overwrites.
    const auto forced =
        await ([&] (auto cb) { client().saveLyrics (demo::nightDriveId, lyrics.json["sections"], 0, cb); });
    EXPECT_TRUE (forced.succeeded()) << forced.error;

    const auto puts = requestsTo ("/api/desktop/songs/night-drive/lyrics");
    // Four requests reach the lyrics path: the GET, the stamped save, the stale save and the
    // forced save. Index 1 is therefore the first PUT and index 3 the one sent with stamp 0.
    ASSERT_EQ (puts.size(), 4u);
    EXPECT_EQ (puts[1].method, "PUT");
    const auto withStamp = juce::JSON::parse (juce::String (puts[1].body));
    EXPECT_EQ ((juce::int64) withStamp["baseUpdatedAt"], stamp);
    EXPECT_TRUE (withStamp["sections"].isArray());
    const auto withoutStamp = juce::JSON::parse (juce::String (puts[3].body));
    EXPECT_FALSE (withoutStamp.hasProperty ("baseUpdatedAt"));
}

TEST_F (RequestTest, ScoreSendsExactlyAnEmptyObjectAsJson)
{
    signIn();
    const auto score = await (
        [&] (auto cb) { client().async (KaloApi::songPath (demo::nightDriveId, "score"), "POST", "{}", 180000, cb); });
    EXPECT_TRUE (score.succeeded()) << score.error;
    EXPECT_TRUE (score.json.hasProperty ("hitPotential"));

    const auto sent = requestsTo ("/api/desktop/songs/night-drive/score");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].body, "{}");
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");
}

TEST_F (RequestTest, SongPathEscapesEveryByteOutsideTheSafeSet)
{
    struct Case
    {
        juce::String id;
        juce::String path;
    };

    // Letters, digits and ,$_-.*!'() pass through unchanged. Space, slash, ?, # and & become %XX,
    // and a non-ASCII character is escaped byte by byte in UTF-8, so "é" becomes %C3%A9.
    const Case cases[] = {
        { "abc-123", "/api/desktop/songs/abc-123/lyrics" },
        { "b side 7", "/api/desktop/songs/b%20side%207/lyrics" },
        { "a/b", "/api/desktop/songs/a%2Fb/lyrics" },
        { "x?y#z&w", "/api/desktop/songs/x%3Fy%23z%26w/lyrics" },
        { ",$_-.*!'()", "/api/desktop/songs/,$_-.*!'()/lyrics" },
        { juce::String::fromUTF8 (u8"caf\u00e9"), "/api/desktop/songs/caf%C3%A9/lyrics" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KaloApi::songPath (c.id, "lyrics"), c.path);

    // The service finds the song behind an escaped id.
    signIn();
    const auto lyrics =
        await ([&] (auto cb) { client().async (KaloApi::songPath (demo::bSideId, "lyrics"), "GET", {}, 20000, cb); });
    EXPECT_TRUE (lyrics.succeeded()) << lyrics.error;
    // The service records the escaped form, showing that the id with spaces reached it as one path
    // segment.
    EXPECT_EQ (service->requests().back().path, "/api/desktop/songs/b%20side%207/lyrics");
}

TEST_F (RequestTest, DestroyingTheClientDuringASlowRequestReturnsQuickly)
{
    signIn();
    Fault slow;
    slow.delayMs = 15000;
    // The 15 s delay keeps the new take on its way; destroying the client must abort it rather
    // than wait for the answer.
    service->setFault ("POST", "/api/audio", slow);

    bool called = false;
    client().newTake (demo::nightDriveId, "slow", {}, [&] (KaloApi::Result) { called = true; });
    // Waiting until the service holds the request makes sure the job is in flight, not still
    // queued, when the client goes.
    ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/audio").empty(); }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    destroyClient();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // Pumping after destruction would deliver any result posted during teardown; none may arrive.
    pump (200);
    EXPECT_FALSE (called);

    // Only a hang guard: without cancelling, this waits for the whole 15 s answer.
    EXPECT_LT (elapsed, 5000.0);
}

TEST_F (RequestTest, AnswerCutShortIsNoAnswer)
{
    signIn();

    struct Case
    {
        const char* path;
        long long keptBytes;
        int chunkBytes; // > 0: the kept bytes come in pieces, so the cut comes after the body began
    };

    // The real answers, broken off right after the status line, and in the middle of the body.
    const Case cases[] = {
        { "/api/desktop/songs", 0, 0 },
        { "/api/desktop/songs", 20, 10 },
        { "/api/desktop/me", 10, 5 },
    };

    for (const auto& c : cases)
    {
        Fault f;
        f.dropAfterBytes = c.keptBytes;
        f.dripChunkBytes = c.chunkBytes;
        f.dripDelayMs = c.chunkBytes > 0 ? 200 : 0;
        service->setFault ("GET", c.path, f);

        const auto result = await ([&] (auto cb) { client().async (c.path, "GET", {}, 20000, cb); });
        // A cut-short answer counts as no answer at all: the connection sentence, not a status
        // sentence.
        EXPECT_FALSE (result.succeeded()) << c.path << " " << c.keptBytes;
        EXPECT_EQ (result.error, "Can't reach KALO. Check your internet connection.") << c.path << " " << c.keptBytes;
        // The next case may set its fault on another path, so without clearing, this case's fault
        // would linger on its own path.
        service->clearFaults();
    }

    // Failures that bring no answer never sign out.
    EXPECT_TRUE (client().isSignedIn());
}

TEST_F (RequestTest, SlowDripEndsAtTheTimeOut)
{
    signIn();

    // 5000 bytes at 400 bytes a second: fast enough to never look stalled, far too slow for its time-out.
    Fault f;
    f.status = 200;
    // The body is 9 + 4980 + 2 = 4991 bytes. In 200-byte chunks every 500 ms that is 25 chunks,
    // about 12 s, while this call's time-out is 1500 ms.
    f.body = R"({"name":")" + std::string (4980, 'x') + R"("})";
    f.dripChunkBytes = 200;
    f.dripDelayMs = 500;
    service->setFault ("GET", "/api/desktop/me", f);

    // The answer keeps flowing past the 1500 ms limit, so the call must fail as if the service
    // were unreachable, not wait for the stall detection.
    const auto result = await ([&] (auto cb) { client().async ("/api/desktop/me", "GET", {}, 1500, cb); });
    EXPECT_FALSE (result.succeeded());
    EXPECT_EQ (result.error, "Can't reach KALO. Check your internet connection.");
}

TEST_F (RequestTest, DeeplyNestedAnswersAreRefusedUnparsed)
{
    signIn();

    struct Case
    {
        const char* what;
        int status;
        int depth;
        bool accepted;
        juce::String error;
    };

    // Nesting of 64 levels parses into an array, while 65 is refused unparsed with the connection
    // sentence. A 500 answer nested too deep keeps its status sentence and a non-array json.
    const Case cases[] = {
        { "enough to overflow any stack", 200, 100000, false, "Can't reach KALO. Check your internet connection." },
        { "one level too deep", 200, 65, false, "Can't reach KALO. Check your internet connection." },
        { "as deep as allowed", 200, 64, true, "" },
        { "an error answer nested too deep", 500, 100000, false, "KALO answered 500" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fault f;
        f.status = c.status;
        // For a depth of 3 this gives "[[[]]]", nested empty arrays with no values.
        f.body = std::string ((size_t) c.depth, '[') + std::string ((size_t) c.depth, ']');
        service->setFault ("GET", "/api/desktop/songs", f);

        const auto result = await ([&] (auto cb) { client().songs (cb); });
        // Even a refused 200 keeps its status in the Result; only the error and json show the
        // refusal.
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.json.isArray(), c.accepted);
    }
}

TEST_F (RequestTest, AnswersOverTheSizeLimitAreRefused)
{
    signIn();

    struct Case
    {
        const char* path;
        size_t bytes;
        bool accepted;
    };

    // Every answer may take a few megabytes; the song list of a big library takes more.
    const Case cases[] = {
        { "/api/desktop/me", 1 << 20, true },
        { "/api/desktop/me", 5 << 20, false },
        { "/api/desktop/songs", 5 << 20, true },
        { "/api/desktop/songs", 65 << 20, false },
    };

    for (const auto& c : cases)
    {
        Fault f;
        f.status = 200;
        f.body = "[\"" + std::string (c.bytes - 4, 'x') + "\"]";
        service->setFault ("GET", c.path, f);

        const auto result = await ([&] (auto cb) { client().async (c.path, "GET", {}, 20000, cb); });
        EXPECT_EQ (result.succeeded(), c.accepted) << c.path << " " << c.bytes;
        EXPECT_EQ (result.json.isArray(), c.accepted) << c.path << " " << c.bytes;
        // Clearing between cases, because consecutive cases alternate paths and a leftover fault
        // on one path would answer the next case that uses it.
        service->clearFaults();
    }
}

TEST_F (RequestTest, OversizedAnswersAreRefusedBeforeTheyAreHeld)
{
    struct Case
    {
        const char* what;
        std::function<void (RawAnswerServer::Connection&)> answer;
    };

    // Each case runs its own RawAnswerServer; the call below goes through client() again after
    // useServer and destroyClient, so it targets that server.
    const Case cases[] = {
        { "a length far over the limit, announced and then never sent",
          [] (RawAnswerServer::Connection& c)
          {
              // The server announces 300000000 bytes, sends 100000 spaces and holds the connection
              // for 3 s. The client must refuse on the announced length instead of waiting for or
              // storing the body.
              if (c.send (answerHead (200, { "Content-Type: application/json", "Content-Length: 300000000" })))
                  c.sendRepeated (' ', 100000);

              juce::Thread::sleep (3000);
          } },
        { "an answer without a length that runs past the limit",
          [] (RawAnswerServer::Connection& c)
          {
              // With no length and "Connection: close", the body is an unending JSON string of 40
              // << 20 bytes (40 MiB), far past the 5 MiB the me path refused above. The client
              // must stop once its count passes the limit.
              if (c.send (answerHead (200, { "Content-Type: application/json", "Connection: close" }))
                  && c.send ("[\""))
                  c.sendRepeated ('x', 40 << 20);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawAnswerServer server (c.answer);
        useServer (server.baseUrl());
        destroyClient();

        const auto result = await ([&] (auto cb) { client().async ("/api/desktop/me", "GET", {}, 20000, cb); });
        EXPECT_EQ (result.error, "Can't reach KALO. Check your internet connection.");
        EXPECT_TRUE (result.json.isVoid());
        // The client is destroyed while server, local to this iteration, still exists, so no
        // request of the client outlives its peer.
        destroyClient();
    }
}

TEST_F (RequestTest, RedirectsAreNotFollowed)
{
    // The token is taken from the real service, and the RawAnswerServer redirects to that same
    // service, so following the redirect would hand it the token.
    const auto token = signIn();
    destroyClient();

    // A stray answer sends the client on to another address, where the token would be read.
    RawAnswerServer server (
        [target = service->baseUrl()] (RawAnswerServer::Connection& c) {
            c.send (answerHead (302, { "Location: " + target + "/api/desktop/me", "Content-Length: 0" }));
        });
    // Every one of the three calls below reaches the RawAnswerServer, which answers only with a
    // 302.
    useServer (server.baseUrl());

    const auto request = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (request.status, 302);
    EXPECT_EQ (request.error, "KALO answered 302");

    std::optional<juce::String> downloadError;
    const auto song = juce::JSON::parse (R"({"id":"night-drive","title":"Night Drive"})");
    const auto take = juce::JSON::parse (R"({"number":1})");
    const auto file = juce::JSON::parse (R"({"name":"Mix","file":"nd-1-mix"})");
    // prepare reports its failure through the error argument of its callback, which must carry the
    // same 302 sentence.
    client().prepare (song, take, file, true, [&] (juce::File, juce::String e) { downloadError = e; });
    ASSERT_TRUE (runUntil ([&] { return downloadError.has_value(); }));
    EXPECT_EQ (*downloadError, "KALO answered 302");

    const auto vocal = tempHome.home().getChildFile ("vocal.wav");
    vocal.replaceWithText ("RIFF");
    const auto upload = await ([&] (auto cb) { client().uploadVocal ("night-drive", "nd-take-1", vocal, 0, cb); });
    EXPECT_EQ (upload.status, 302);
    EXPECT_EQ (upload.error, "KALO answered 302");

    // Three connections: me, the download and the upload, each ending at the 302.
    EXPECT_EQ (server.connections(), 3);
    // An empty request record on the real service proves that no Location header was followed.
    EXPECT_TRUE (service->requests().empty()) << "the redirect was followed";
    // A 302 is not a 401, so the sign-in survives.
    EXPECT_TRUE (client().isSignedIn());
}

TEST_F (RequestTest, PlainHttpToAnotherComputerIsRefusedBeforeSending)
{
    signIn();
    destroyClient();

    // A documentation address that no one answers: the refusal must not depend on reaching it.
    useServer ("http://192.0.2.10:8787");

    // Plain http to an address other than this computer is refused before connecting: status 0, a
    // sentence about https, and the token kept.
    const auto result = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.error, "KALO's address must start with https://.");
    EXPECT_TRUE (client().isSignedIn());
}

TEST_F (RequestTest, Answer401ClearsOnlyTheTokenThatWasSent)
{
    struct Case
    {
        const char* what;
        bool replaceInMemory; // this instance signs in again while the request is on its way
        bool replaceOnDisk;   // another instance stores its token meanwhile
        bool staysSignedIn;
        juce::String fileAfter;
    };

    // A 401 clears the token only while it is still the one that was sent. A token set in memory
    // during the request stays, together with its file. A file rewritten by another instance
    // stays, even though this instance signs out.
    const Case cases[] = {
        { "nothing changed: signed out, file gone", false, false, false, "" },
        { "a newer token in memory stays, with its file", true, false, true, "newer" },
        { "another instance's token on disk stays", false, true, false, "from-elsewhere" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto token = signIn();
        service->revoke (token.toStdString());

        Fault slow;
        slow.delayMs = 800;
        // times = 1 limits the 800 ms hold to one matching request.
        slow.times = 1;
        service->setFault ("GET", "/api/desktop/me", slow);

        std::optional<KaloApi::Result> result;
        client().me ([&] (KaloApi::Result r) { result = r; });
        // Once the request is in flight, the changes below happen between sending and the 401
        // arriving.
        ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/desktop/me").empty(); }));

        if (c.replaceInMemory)
            client().setToken ("newer");

        if (c.replaceOnDisk)
            tokenFile().replaceWithText ("from-elsewhere");

        ASSERT_TRUE (runUntil ([&] { return result.has_value(); }));
        EXPECT_EQ (result->status, 401);
        EXPECT_EQ (client().isSignedIn(), c.staysSignedIn);
        EXPECT_EQ (tokenFile().existsAsFile() ? tokenFile().loadFileAsString() : juce::String(), c.fileAfter);

        // Resetting the record, the file and the client lets the next case's signIn start from
        // nothing.
        service->clearRequests();
        tokenFile().deleteFile();
        destroyClient();
    }
}

TEST (ServiceAddress, PlainHttpOnlyForThisComputer)
{
    struct Case
    {
        const char* address;
        bool trusted;
    };

    // https in any letter case, with a port or a path, is trusted. Plain http is trusted only for
    // 127.x.x.x written in full dotted form, localhost in any case, and [::1]. Refused: hosts that
    // merely begin with a loopback name, userinfo before "@" that hides the real host, [::2], the
    // short form 127.1, other schemes, and a bare remote name. An address with no scheme is
    // trusted only when its host is loopback.
    const Case cases[] = {
        { "https://kalo.example", true },
        { "HTTPS://kalo.example:8443/base", true },
        { "http://127.0.0.1:8787", true },
        { "http://127.45.6.7", true },
        { "http://localhost:8787/api", true },
        { "http://LOCALHOST", true },
        { "http://[::1]:8787", true },
        { "127.0.0.1:8787", true },
        { "http://kalo.example", false },
        { "http://192.168.1.20:8787", false },
        { "http://128.0.0.1", false },
        { "http://127.0.0.1.kalo.example", false },
        { "http://localhost.kalo.example", false },
        { "http://127.0.0.1@kalo.example", false },
        { "http://localhost:80@kalo.example/x", false },
        { "http://[::2]", false },
        { "http://127.1", false },
        { "kalo.example", false },
        { "ftp://127.0.0.1", false },
        { "file:///etc", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kalo::isTrustedServiceAddress (c.address), c.trusted) << c.address;
}

TEST_F (RequestTest, SignInToARemotePlainHttpAddressSaysWhyItCannot)
{
    useServer ("http://192.0.2.10:8787");

    std::optional<std::pair<juce::String, juce::String>> code;
    // The browser hook does nothing, so a refusal that still tried to open a page would not open
    // one.
    client().platform.openBrowser = [] (const juce::URL&) {};
    client().connect (
        false, [&] (juce::String c, juce::String e) { code.emplace (c, e); }, [] (juce::String) {});

    ASSERT_TRUE (runUntil ([&] { return code.has_value(); }));
    // connect refuses a remote plain-http address the same way requests do: an empty code and the
    // https sentence, delivered through the code callback.
    EXPECT_EQ (code->first, "");
    EXPECT_EQ (code->second, "KALO's address must start with https://.");
}
