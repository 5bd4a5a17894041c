#include "client/ClientFixture.h"

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    class RequestTest : public ClientTest
    {
    };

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
    const auto token = signIn();

    const auto account = await ([&] (auto cb) { client().me (cb); });
    EXPECT_TRUE (account.succeeded()) << account.error;
    EXPECT_EQ (account.json["name"].toString(), demo::accountName);
    EXPECT_TRUE (account.json.hasProperty ("tracksLeft"));

    const auto songs = await ([&] (auto cb) { client().songs (cb); });
    ASSERT_TRUE (songs.succeeded()) << songs.error;
    ASSERT_TRUE (songs.json.isArray());
    EXPECT_EQ (findSong (songs.json, demo::nightDriveId)["title"].toString(), demo::nightDriveTitle);

    const auto me = requestsTo ("/api/desktop/me");
    ASSERT_EQ (me.size(), 1u);
    EXPECT_EQ (me[0].method, "GET");
    EXPECT_EQ (me[0].header ("Authorization"), "Bearer " + token.toStdString());
}

TEST_F (RequestTest, EmptyBodySendsNoContentTypeAndNoDataEvenWithPost)
{
    signIn();
    await ([&] (auto cb) { client().async ("/api/desktop/me", "POST", {}, 20000, cb); });

    const auto sent = requestsTo ("/api/desktop/me");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_FALSE (sent[0].hasHeader ("Content-Type"));
    EXPECT_TRUE (sent[0].body.empty());
    EXPECT_TRUE (sent[0].header ("Content-Length").empty() || sent[0].header ("Content-Length") == "0");
}

TEST_F (RequestTest, SignedOutRequestsCarryNoAuthorization)
{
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

    const Case cases[] = {
        { 404, R"({"error":"That song is gone."})", "That song is gone." },
        { 404, "<html><body>Not here</body></html>", "KALO answered 404" },
        { 500, R"({"message":"no error field"})", "KALO answered 500" },
        { 503, R"(["error"])", "KALO answered 503" },
        { 409, R"({"error":""})", "" },
    };

    for (const auto& c : cases)
    {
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

    const auto result = await ([&] (auto cb) { client().me (cb); });
    EXPECT_TRUE (result.succeeded());
    EXPECT_TRUE (result.json.isVoid());
}

TEST_F (RequestTest, UnreachableServiceGivesTheConnectionSentence)
{
    const auto port = service->port();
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
    service->revoke (token.toStdString());
    ASSERT_TRUE (tokenFile().existsAsFile());

    const auto first = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (first.status, 401);
    EXPECT_FALSE (first.error.isEmpty());
    EXPECT_FALSE (client().isSignedIn());
    EXPECT_FALSE (tokenFile().exists());

    // Another instance signs in meanwhile; a second 401 here must not sign that one out again.
    tokenFile().replaceWithText ("someone-else");
    const auto second = await ([&] (auto cb) { client().me (cb); });
    EXPECT_EQ (second.status, 401);
    EXPECT_EQ (tokenFile().loadFileAsString(), "someone-else");
}

TEST_F (RequestTest, NoCallbackAfterTheClientIsDestroyed)
{
    signIn();
    bool called = false;
    client().me ([&] (KaloApi::Result) { called = true; });

    // Let the job finish and post its result without running the message loop, so the result
    // waits in the queue when the client goes.
    for (int i = 0; i < 2000 && requestsTo ("/api/desktop/me").empty(); ++i)
        juce::Thread::sleep (5);

    ASSERT_FALSE (requestsTo ("/api/desktop/me").empty());
    juce::Thread::sleep (300);

    destroyClient();
    pump (300);
    EXPECT_FALSE (called);
}

TEST_F (RequestTest, CallsMayFinishInAnotherOrder)
{
    signIn();
    Fault slow;
    slow.delayMs = 600;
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
    const auto result = await ([&] (auto cb) { client().newTake (demo::nightDriveId, style, {}, cb); });
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_FALSE (result.json["id"].toString().isEmpty());

    const auto sent = requestsTo ("/api/audio");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");

    const auto body = juce::JSON::parse (juce::String::fromUTF8 (sent[0].body.data(), (int) sent[0].body.size()));
    EXPECT_EQ (body["songId"].toString(), demo::nightDriveId);
    EXPECT_EQ (body["style"].toString(), style.substring (0, 400));
    EXPECT_EQ (body["style"].toString().length(), 400);
    ASSERT_TRUE (body["voiceStyle"].isArray());
    EXPECT_EQ (body["voiceStyle"].size(), 0);

    // Field order as the service expects to read it.
    const juce::String text (juce::String::fromUTF8 (sent[0].body.data(), (int) sent[0].body.size()));
    EXPECT_LT (text.indexOf ("\"songId\""), text.indexOf ("\"style\""));
    EXPECT_LT (text.indexOf ("\"style\""), text.indexOf ("\"voiceStyle\""));
    EXPECT_TRUE (text.contains ("\"voiceStyle\": []") || text.contains ("\"voiceStyle\":[]"));

    await ([&] (auto cb) { client().newTake (demo::nightDriveId, "warm", { "soft female voice" }, cb); });
    const auto second = juce::JSON::parse (juce::String (requestsTo ("/api/audio").back().body));
    EXPECT_EQ (second["voiceStyle"][0].toString(), "soft female voice");
}

TEST_F (RequestTest, SaveLyricsSendsTheStampOnlyWhenThereIsOne)
{
    signIn();

    const auto lyrics = await (
        [&] (auto cb) { client().async (KaloApi::songPath (demo::nightDriveId, "lyrics"), "GET", {}, 20000, cb); });
    ASSERT_TRUE (lyrics.succeeded()) << lyrics.error;
    const auto stamp = (juce::int64) lyrics.json["updatedAt"];
    ASSERT_GT (stamp, 0);

    const auto saved =
        await ([&] (auto cb) { client().saveLyrics (demo::nightDriveId, lyrics.json["sections"], stamp, cb); });
    EXPECT_TRUE (saved.succeeded()) << saved.error;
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
    EXPECT_EQ (service->requests().back().path, "/api/desktop/songs/b%20side%207/lyrics");
}

TEST_F (RequestTest, DestroyingTheClientDuringASlowRequestReturnsQuickly)
{
    signIn();
    Fault slow;
    slow.delayMs = 15000;
    service->setFault ("POST", "/api/audio", slow);

    bool called = false;
    client().newTake (demo::nightDriveId, "slow", {}, [&] (KaloApi::Result) { called = true; });
    ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/audio").empty(); }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    destroyClient();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    pump (200);
    EXPECT_FALSE (called);

    // Only a hang guard: without cancelling, this waits for the whole 15 s answer.
    EXPECT_LT (elapsed, 5000.0);
}
