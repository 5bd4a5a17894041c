/*
 * Checks the three lyrics requests the client makes for a song: load is a bodiless GET, score is a
 * POST of an empty JSON object, and rewrite is a POST naming one section. lyricsCalls gives each
 * request's client call, method and path tail, so the escaping, error and sign-out tests run the
 * same checks over all three. Each test signs in, calls through await, and then reads the
 * service's recorded requests to check method, path, headers and body.
 */
#include "client/ClientFixture.h"

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    class LyricsRequestTest : public ClientTest
    {
    protected:
        // Parses a recorded body, read as UTF-8, back into JSON so tests compare fields instead of
        // exact text.
        juce::var sentJson (const kalo::local::RecordedRequest& request) const
        {
            return juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
        }
    };

    /** One of the lyrics pane's requests, as the pane makes it through the client. */
    struct LyricsCall
    {
        const char* what;
        std::function<void (KaloApi&, const juce::String& songId, KaloApi::Callback)> call;
        const char* method;
        const char* tail;
    };

    // Entries 1 and 2 are the calls that change the song; the read-only test picks them by index.
    const LyricsCall lyricsCalls[] = {
        { "load", [] (KaloApi& api, const juce::String& id, KaloApi::Callback cb) { api.loadLyrics (id, cb); }, "GET",
          "lyrics" },
        { "score", [] (KaloApi& api, const juce::String& id, KaloApi::Callback cb) { api.scoreLyrics (id, cb); },
          "POST", "score" },
        { "rewrite",
          [] (KaloApi& api, const juce::String& id, KaloApi::Callback cb)
          { api.rewriteSection (id, demo::nightDriveChorus, cb); },
          "POST", "rewrite" },
    };
} // namespace

TEST_F (LyricsRequestTest, LoadAsksForTheDocumentWithoutABody)
{
    const auto token = signIn();

    const auto lyrics = await ([&] (auto cb) { client().loadLyrics (demo::nightDriveId, cb); });
    ASSERT_TRUE (lyrics.succeeded()) << lyrics.error;
    EXPECT_GT ((juce::int64) lyrics.json["updatedAt"], 0);
    EXPECT_EQ (lyrics.json["access"].toString(), "owner");
    ASSERT_TRUE (lyrics.json["sections"].isArray());
    EXPECT_EQ (lyrics.json["sections"][1]["id"].toString(), demo::nightDriveChorus);

    const auto sent = requestsTo ("/api/desktop/songs/night-drive/lyrics");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "GET");
    EXPECT_TRUE (sent[0].body.empty());
    EXPECT_FALSE (sent[0].hasHeader ("Content-Type"));
    EXPECT_EQ (sent[0].header ("Authorization"), "Bearer " + token.toStdString());

    // A read-only song's lyrics still load, and say so.
    const auto shared = await ([&] (auto cb) { client().loadLyrics (demo::summerRainId, cb); });
    EXPECT_TRUE (shared.succeeded()) << shared.error;
    EXPECT_EQ (shared.json["access"].toString(), "view");
}

TEST_F (LyricsRequestTest, ScoreSendsAnEmptyObjectAndGetsTheScore)
{
    signIn();

    const auto score = await ([&] (auto cb) { client().scoreLyrics (demo::nightDriveId, cb); });
    ASSERT_TRUE (score.succeeded()) << score.error;
    EXPECT_TRUE (score.json.hasProperty ("hitPotential"));
    EXPECT_TRUE (score.json["tips"].isArray());

    const auto sent = requestsTo ("/api/desktop/songs/night-drive/score");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    // An empty object, not an empty body, sent with a JSON content type.
    EXPECT_EQ (sent[0].body, "{}");
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");
}

TEST_F (LyricsRequestTest, RewriteNamesOnlyTheSection)
{
    signIn();

    const auto rewrite =
        await ([&] (auto cb) { client().rewriteSection (demo::nightDriveId, demo::nightDriveChorus, cb); });
    ASSERT_TRUE (rewrite.succeeded()) << rewrite.error;
    ASSERT_TRUE (rewrite.json["options"].isArray());
    EXPECT_GT (rewrite.json["options"].size(), 0);
    EXPECT_FALSE (rewrite.json["options"][0]["text"].toString().isEmpty());

    const auto sent = requestsTo ("/api/desktop/songs/night-drive/rewrite");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");

    const auto body = sentJson (sent[0]);
    ASSERT_NE (body.getDynamicObject(), nullptr);
    // Exactly one property, so nothing besides the section id goes into the request.
    EXPECT_EQ (body.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (body["sectionId"].toString(), demo::nightDriveChorus);

    // A section id that needs escaping in JSON arrives as it was.
    const auto odd = juce::String::fromUTF8 (u8"a \"quoted\" \\ caf\u00e9 id");
    const auto unknown = await ([&] (auto cb) { client().rewriteSection (demo::nightDriveId, odd, cb); });
    // The service has no such section and says so with 404 and its own text, which the client
    // passes on unchanged.
    EXPECT_EQ (unknown.status, 404);
    EXPECT_EQ (unknown.error, "That section isn't in the saved lyrics.");
    // The last recorded rewrite body decodes to the same string, quotes, backslash and accented
    // letter included.
    EXPECT_EQ (sentJson (requestsTo ("/api/desktop/songs/night-drive/rewrite").back())["sectionId"].toString(), odd);
}

TEST_F (LyricsRequestTest, EveryCallEscapesTheSongIdInItsPath)
{
    signIn();

    for (const auto& c : lyricsCalls)
    {
        SCOPED_TRACE (c.what);
        service->clearRequests();

        // The service finds the song behind the escaped id and answers; whether the section exists is its own matter.
        const auto result = await ([&] (auto cb) { c.call (client(), demo::bSideId, cb); });
        EXPECT_NE (result.status, 0) << result.error;

        const auto sent = service->requests();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].method, c.method);
        // The space in the song id is percent-encoded as %20 in the path.
        EXPECT_EQ (sent[0].path, std::string ("/api/desktop/songs/b%20side%207/") + c.tail);
    }
}

TEST_F (LyricsRequestTest, FailuresComeBackAsTheServiceWordsThem)
{
    signIn();

    // The song is shared to read only: the service refuses to change anything of it, and says why.
    for (const auto* call : { &lyricsCalls[1], &lyricsCalls[2] })
    {
        SCOPED_TRACE (call->what);
        const auto refused = await ([&] (auto cb) { call->call (client(), demo::summerRainId, cb); });
        EXPECT_EQ (refused.status, 403);
        EXPECT_EQ (refused.error, "This song is shared with you to read only.");
        EXPECT_FALSE (refused.succeeded());
        // A 403 refusal leaves the client signed in, unlike a 401.
        EXPECT_TRUE (client().isSignedIn());
    }

    for (const auto& c : lyricsCalls)
    {
        SCOPED_TRACE (c.what);
        kalo::local::Fault f;
        f.status = 500;
        f.body = R"({"error":"The lyrics desk is closed."})";
        // songPath gives the same escaped path the client requests, so the fault meets exactly
        // this call.
        service->setFault (c.method, KaloApi::songPath (demo::nightDriveId, c.tail).toStdString(), f);

        const auto failed = await ([&] (auto cb) { c.call (client(), demo::nightDriveId, cb); });
        EXPECT_EQ (failed.status, 500);
        EXPECT_EQ (failed.error, "The lyrics desk is closed.");
    }
}

TEST_F (LyricsRequestTest, A401ToAnyOfThemSignsOut)
{
    for (const auto& c : lyricsCalls)
    {
        SCOPED_TRACE (c.what);
        // Signs in again each round, since the previous round's 401 signed the client out.
        const auto token = signIn();
        service->revoke (token.toStdString());

        const auto result = await ([&] (auto cb) { c.call (client(), demo::nightDriveId, cb); });
        EXPECT_EQ (result.status, 401);
        EXPECT_FALSE (result.error.isEmpty());
        EXPECT_FALSE (client().isSignedIn());
        // Signing out also deletes the stored token file.
        EXPECT_FALSE (tokenFile().exists());
    }
}
