/*
 * Exercises the lyrics endpoints of a running local service through the fixture's get, put and
 * post helpers. It covers reading and saving sections with an updatedAt stamp that guards against
 * conflicts, the limits on section count and length, refusal of malformed bodies, per-song access,
 * scoring and rewriting. Tests start from the demo songs and compare whole JSON values, so a save
 * followed by a read shows the stored sections come back exactly. The score tests also use the
 * service's setStoredScore and setScoreAnswer hooks and check that a kept score lasts only until
 * some section text changes.
 */
#include "LocalServiceFixture.h"

#include "kalo/local/Lyrics.h"

namespace kalo::local::test
{
    namespace
    {
        // Builds one section object in the same shape the save body sends and the read answer
        // returns, so lists built from it can be compared directly with what the service gives
        // back.
        nlohmann::json section (const std::string& id, const std::string& name, const std::string& text)
        {
            return { { "id", id }, { "name", name }, { "text", text } };
        }

        // Concatenates piece the given number of times; zero or a negative count gives the empty
        // string. With a multi-byte piece the byte length is a multiple of the code point count,
        // which the limit cases rely on.
        std::string repeat (const std::string& piece, int times)
        {
            std::string s;

            for (int i = 0; i < times; ++i)
                s += piece;

            return s;
        }

        // Makes count sections with distinct ids id-0, id-1 and so on, so only the section-count
        // limit can refuse the list and the duplicate-id rule never applies.
        nlohmann::json manySections (int count)
        {
            auto list = nlohmann::json::array();

            for (int i = 0; i < count; ++i)
                list.push_back (section ("id-" + std::to_string (i), "Verse " + std::to_string (i), "la"));

            return list;
        }
    } // namespace

    using LyricsTest = LocalServiceTest;

    TEST_F (LyricsTest, SaveThenReadRoundTripsWithAStrictlyNewerStamp)
    {
        // The demo song starts with a positive stamp and owner access; the save below sends that
        // stamp back as baseUpdatedAt, which is what lets it pass the conflict check.
        auto before = json (get (lyricsPath (demo::nightDriveId)));
        const auto stamp = before["updatedAt"].get<long long>();
        ASSERT_GT (stamp, 0);
        EXPECT_EQ (before["access"], "owner");

        // The chorus mixes multi-byte characters with ASCII and the verse holds a line break, so
        // the round trip shows both come back byte for byte.
        auto sections = nlohmann::json::array (
            { section ("a", "Verse", "Line one\nLine two"), section ("b", "Chorus", "Héllo wörld ✓") });
        auto saved = put (lyricsPath (demo::nightDriveId),
                          nlohmann::json ({ { "sections", sections }, { "baseUpdatedAt", stamp } }).dump());
        ASSERT_TRUE (saved);
        ASSERT_EQ (saved->status, 200);
        auto doc = json (saved);
        EXPECT_EQ (doc["sections"], sections);
        EXPECT_GT (doc["updatedAt"].get<long long>(), stamp);

        // Saving twice at once still gives two different stamps.
        auto second = put (lyricsPath (demo::nightDriveId),
                           nlohmann::json ({ { "sections", sections }, { "baseUpdatedAt", doc["updatedAt"] } }).dump());
        ASSERT_EQ (second->status, 200);
        EXPECT_GT (json (second)["updatedAt"].get<long long>(), doc["updatedAt"].get<long long>());

        // The read must show the second save's stamp, not the first, so the last save is what is
        // stored.
        auto read = json (get (lyricsPath (demo::nightDriveId)));
        EXPECT_EQ (read["sections"], sections);
        EXPECT_EQ (read["updatedAt"], json (second)["updatedAt"]);
    }

    TEST_F (LyricsTest, StaleStampGets409WithTheStoredDocument)
    {
        const auto stored = json (get (lyricsPath (demo::nightDriveId)));
        const auto stamp = stored["updatedAt"].get<long long>();
        const auto mine = nlohmann::json::array ({ section ("x", "Verse", "mine") });

        // One less than the stored stamp stands for a client whose copy is older; the 409 answer
        // must carry the stored sections, stamp and access unchanged, not the rejected ones.
        auto conflict = put (lyricsPath (demo::nightDriveId),
                             nlohmann::json ({ { "sections", mine }, { "baseUpdatedAt", stamp - 1 } }).dump());
        ASSERT_TRUE (conflict);
        EXPECT_EQ (conflict->status, 409);
        EXPECT_EQ (json (conflict)["sections"], stored["sections"]);
        EXPECT_EQ (json (conflict)["updatedAt"], stamp);
        EXPECT_EQ (json (conflict)["access"], "owner");

        // No stamp means overwrite whatever is stored.
        auto overwrite = put (lyricsPath (demo::nightDriveId), nlohmann::json ({ { "sections", mine } }).dump());
        ASSERT_TRUE (overwrite);
        EXPECT_EQ (overwrite->status, 200);
        EXPECT_EQ (json (get (lyricsPath (demo::nightDriveId)))["sections"], mine);
    }

    TEST_F (LyricsTest, LimitsCountCodePoints)
    {
        // The 60-character cases come in ASCII and in umlauts, 60 versus 120 bytes, so a limit
        // that counted bytes would refuse the umlaut name; umlaut60 plus x is 61 code points and
        // must be refused.
        const auto ascii60 = repeat ("a", 60);
        const auto umlaut60 = repeat ("ü", 60); // 120 bytes, 60 characters
        // 4000 é are 8000 bytes but 4000 code points, exactly the text limit; one more x goes over
        // it, and the error names the section, here Bridge.
        const auto text4000 = repeat ("é", 4000);

        // Each case is a label, the sections to save, the expected status and, for 400, the exact
        // error text; an empty list is accepted too.
        const std::vector<std::tuple<const char*, nlohmann::json, int, std::string>> cases {
            { "30 sections", manySections (30), 200, "" },
            { "31 sections", manySections (31), 400, "A song can have 30 sections at most." },
            { "60-character name", nlohmann::json::array ({ section ("a", ascii60, "") }), 200, "" },
            { "60 non-ASCII characters", nlohmann::json::array ({ section ("a", umlaut60, "") }), 200, "" },
            { "61-character name", nlohmann::json::array ({ section ("a", umlaut60 + "x", "") }), 400,
              "Section names can be 60 characters at most." },
            { "4000-character text", nlohmann::json::array ({ section ("a", "Verse", text4000) }), 200, "" },
            { "4001-character text", nlohmann::json::array ({ section ("a", "Bridge", text4000 + "x") }), 400,
              "[Bridge] is too long: 4000 characters at most." },
            { "empty list", nlohmann::json::array(), 200, "" },
        };

        // Every case saves without a stamp, so none of them can be turned away as stale whatever
        // the cases before it stored.
        for (const auto& [name, sections, status, error] : cases)
        {
            SCOPED_TRACE (name);
            auto r = put (lyricsPath (demo::loveHateId), nlohmann::json ({ { "sections", sections } }).dump());
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, status);

            if (status == 400)
                EXPECT_EQ (errorOf (r), error);
        }
    }

    TEST_F (LyricsTest, MalformedSaveBodiesAreRefusedWithoutChangingAnything)
    {
        // The full document read first, stamp included, is compared at the end, so any refused
        // body that still wrote something would show up.
        const auto before = json (get (lyricsPath (demo::nightDriveId)));
        // 100000 opening brackets followed by as many closing ones form valid JSON nested far
        // deeper than any save body; it must still get 400 like the rest.
        const std::string deep = repeat ("[", 100000) + repeat ("]", 100000);

        // The bodies cover each layer of checking: not JSON at all, JSON of the wrong shape,
        // fields of the wrong type, empty or duplicate section ids, a stamp that is not an
        // integer, and a name byte that is not valid UTF-8.
        const std::vector<std::pair<const char*, std::string>> bodies {
            { "empty", "" },
            { "not JSON", "sections=1" },
            { "truncated", R"({"sections":[{"id":"a")" },
            { "array body", "[]" },
            { "no sections", R"({"baseUpdatedAt":1})" },
            { "sections not a list", R"({"sections":{}})" },
            { "section not an object", R"({"sections":["a"]})" },
            { "text missing", R"({"sections":[{"id":"a","name":"b"}]})" },
            { "name a number", R"({"sections":[{"id":"a","name":3,"text":""}]})" },
            { "empty id", R"({"sections":[{"id":"","name":"a","text":""}]})" },
            { "duplicate ids", R"({"sections":[{"id":"a","name":"x","text":""},{"id":"a","name":"y","text":""}]})" },
            { "stamp as text", R"({"sections":[],"baseUpdatedAt":"12"})" },
            { "stamp with fraction", R"({"sections":[],"baseUpdatedAt":1.5})" },
            { "deeply nested", deep },
            { "invalid UTF-8", "{\"sections\":[{\"id\":\"a\",\"name\":\"\xff\",\"text\":\"\"}]}" },
        };

        for (const auto& [name, body] : bodies)
        {
            SCOPED_TRACE (name);
            auto r = put (lyricsPath (demo::nightDriveId), body);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 400);
            EXPECT_NE (errorOf (r), "<no error text>");
        }

        EXPECT_EQ (json (get (lyricsPath (demo::nightDriveId))), before);
    }

    TEST_F (LyricsTest, SongAccessAndIdsInPaths)
    {
        // An empty sections list is a valid save body, so any status other than 200 below comes
        // from access or the song id, never from the body.
        const auto body = nlohmann::json ({ { "sections", nlohmann::json::array() } }).dump();

        // The view song can be read but refuses saving, scoring and rewriting alike with 403; the
        // edit song accepts a save.
        auto readOnly = json (get (lyricsPath (demo::summerRainId)));
        EXPECT_EQ (readOnly["access"], "view");
        EXPECT_EQ (put (lyricsPath (demo::summerRainId), body)->status, 403);
        EXPECT_EQ (post (lyricsPath (demo::summerRainId, "score"), "{}")->status, 403);
        EXPECT_EQ (post (lyricsPath (demo::summerRainId, "rewrite"), R"({"sectionId":"x"})")->status, 403);

        EXPECT_EQ (json (get (lyricsPath (demo::openRoadId)))["access"], "edit");
        EXPECT_EQ (put (lyricsPath (demo::openRoadId), body)->status, 200);

        // An unknown id gives 404 for reads and saves alike, and the refusal carries an error
        // text.
        auto unknown = get (lyricsPath ("no-such-song"));
        EXPECT_EQ (unknown->status, 404);
        EXPECT_NE (errorOf (unknown), "<no error text>");
        EXPECT_EQ (put (lyricsPath ("no-such-song"), body)->status, 404);

        // A song id with a space arrives percent-encoded; an encoded slash stays part of the id.
        auto spaced = get (lyricsPath ("b%20side%207"));
        ASSERT_TRUE (spaced);
        EXPECT_EQ (spaced->status, 200);
        EXPECT_EQ (json (spaced)["updatedAt"], 0);
        // Decoded, this id contains a slash and matches no song, so the answer is 404 rather than
        // another song's lyrics.
        EXPECT_EQ (get (lyricsPath ("night%2Fdrive"))->status, 404);
    }

    TEST_F (LyricsTest, ScoreFillsEveryFieldAndIsKeptUntilTheTextChanges)
    {
        // Scoring takes an empty JSON object as its body; the checks below ask for the five
        // metrics as integers from 0 to 100 and each tip with one of three severities and four
        // string fields.
        auto r = post (lyricsPath (demo::nightDriveId, "score"), "{}");
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200);
        auto score = json (r);

        EXPECT_TRUE (score["hitPotential"].is_number());
        EXPECT_FALSE (score["band"]["label"].get<std::string>().empty());
        EXPECT_EQ (score["hookLine"], "Night drive, keep your hand in mine");

        for (const auto* metric : { "hookStrength", "replayValue", "virality", "humanFeel", "originality" })
        {
            SCOPED_TRACE (metric);
            ASSERT_TRUE (score[metric].is_number_integer());
            EXPECT_GE (score[metric].get<int>(), 0);
            EXPECT_LE (score[metric].get<int>(), 100);
        }

        ASSERT_FALSE (score["strengths"].empty());
        ASSERT_FALSE (score["tips"].empty());

        for (const auto& tip : score["tips"])
        {
            EXPECT_TRUE (tip["severity"] == "HIGH" || tip["severity"] == "MEDIUM" || tip["severity"] == "LOW");

            for (const auto* field : { "label", "message", "instruction", "section" })
                EXPECT_TRUE (tip[field].is_string()) << field;
        }

        // Scoring unchanged text twice must give identical JSON, and that same value is kept with
        // the lyrics under score.
        EXPECT_EQ (json (post (lyricsPath (demo::nightDriveId, "score"), "{}")), score)
            << "the same text scores the same";

        auto doc = json (get (lyricsPath (demo::nightDriveId)));
        EXPECT_EQ (doc["score"], score);

        // Saving the same text keeps the score; other text drops it.
        put (lyricsPath (demo::nightDriveId), nlohmann::json ({ { "sections", doc["sections"] } }).dump());
        EXPECT_EQ (json (get (lyricsPath (demo::nightDriveId)))["score"], score);

        // Changing only the first section's text drops the kept score; the read then has no score
        // key at all.
        auto changed = doc["sections"];
        changed[0]["text"] = "Something else";
        put (lyricsPath (demo::nightDriveId), nlohmann::json ({ { "sections", changed } }).dump());
        EXPECT_FALSE (json (get (lyricsPath (demo::nightDriveId))).contains ("score"));
    }

    TEST_F (LyricsTest, ScoreNeedsLyricsAndAJsonBody)
    {
        // Scoring this song gets 400 with an error; a body that is not JSON also gets 400, and an
        // unknown song gets 404.
        auto empty = post (lyricsPath (demo::blankPageId, "score"), "{}");
        ASSERT_TRUE (empty);
        EXPECT_EQ (empty->status, 400);
        EXPECT_NE (errorOf (empty), "<no error text>");

        EXPECT_EQ (post (lyricsPath (demo::nightDriveId, "score"), "not json")->status, 400);
        EXPECT_EQ (post (lyricsPath ("no-such-song", "score"), "{}")->status, 404);
    }

    TEST_F (LyricsTest, ScoreTipsPointAtProblems)
    {
        // No chorus, a line that never comes back, and a worn-out word.
        auto sections = nlohmann::json::array ({ section ("v", "Verse", "My heart is a fire in the rain") });
        // Saving one verse without a stamp replaces the song's demo lyrics, so the tips below
        // refer only to this single line.
        put (lyricsPath (demo::loveHateId), nlohmann::json ({ { "sections", sections } }).dump());

        auto score = json (post (lyricsPath (demo::loveHateId, "score"), "{}"));
        std::vector<std::string> labels, messages;

        for (const auto& tip : score["tips"])
        {
            labels.push_back (tip["label"]);
            messages.push_back (tip["message"]);
        }

        // Tips are looked up by label, so only the first tip's place is fixed, and it must be
        // HIGH; one tip must have an empty label.
        EXPECT_NE (std::find (labels.begin(), labels.end(), "Add a chorus"), labels.end());
        EXPECT_NE (std::find (labels.begin(), labels.end(), "Repeat the hook"), labels.end());
        EXPECT_NE (std::find (labels.begin(), labels.end(), ""), labels.end()) << "a tip titled by its message";
        EXPECT_EQ (score["tips"][0]["severity"], "HIGH");
    }

    TEST_F (LyricsTest, RewriteOffersVariantsOfTheStoredSection)
    {
        // The body names a stored section by id; the answer must hold three options, each with a
        // label and text, and the second must contain "Gas station coffee".
        auto r = post (lyricsPath (demo::nightDriveId, "rewrite"),
                       nlohmann::json ({ { "sectionId", demo::nightDriveVerse2 } }).dump());
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200);
        auto options = json (r)["options"];
        ASSERT_EQ (options.size(), 3u);

        for (const auto& option : options)
        {
            EXPECT_FALSE (option["label"].get<std::string>().empty());
            EXPECT_FALSE (option["text"].get<std::string>().empty());
        }

        EXPECT_NE (options[1]["text"].get<std::string>().find ("Gas station coffee"), std::string::npos);

        auto again = post (lyricsPath (demo::nightDriveId, "rewrite"),
                           nlohmann::json ({ { "sectionId", demo::nightDriveVerse2 } }).dump());
        // Rewriting the same section a second time must give the identical answer.
        EXPECT_EQ (json (again), json (r));

        // An id that matches no section of the song gives 404, while a missing, non-string or
        // empty sectionId, or a body that is not JSON, gives 400.
        auto unknown = post (lyricsPath (demo::nightDriveId, "rewrite"), R"({"sectionId":"nope"})");
        EXPECT_EQ (unknown->status, 404);
        EXPECT_NE (errorOf (unknown), "<no error text>");

        for (const auto* body : { "{}", R"({"sectionId":4})", R"({"sectionId":""})", "nonsense" })
        {
            SCOPED_TRACE (body);
            EXPECT_EQ (post (lyricsPath (demo::nightDriveId, "rewrite"), body)->status, 400);
        }
    }

    TEST_F (LyricsTest, AStoredScoreComesWithTheLyricsUntilTheTextChanges)
    {
        // This score breaks the rating's own shape: metrics as text, out of 0 to 100 or missing,
        // and an empty hook line. The read must still return it exactly as stored, so reads pass
        // it through unchecked.
        const nlohmann::json stored = { { "hitPotential", "71" },
                                        { "band", { { "label", "Strong contender" } } },
                                        { "hookLine", "" },
                                        { "hookStrength", 150 },
                                        { "replayValue", -5 },
                                        { "virality", "42" },
                                        { "strengths", nlohmann::json::array() },
                                        { "tips", nlohmann::json::array() } };

        ASSERT_TRUE (service->setStoredScore (demo::nightDriveId, stored.dump()));
        auto doc = json (get (lyricsPath (demo::nightDriveId)));
        EXPECT_EQ (doc["score"], stored);
        EXPECT_EQ (json (get (lyricsPath (demo::summerRainId))).count ("score"), 0u) << "other songs keep none";

        // setStoredScore refuses an unknown song and any text that is not a JSON object, here both
        // an array and a non-JSON string.
        EXPECT_FALSE (service->setStoredScore ("no-such-song", stored.dump()));
        EXPECT_FALSE (service->setStoredScore (demo::nightDriveId, "[1, 2]"));
        EXPECT_FALSE (service->setStoredScore (demo::nightDriveId, "not json"));

        // As with a computed score, changing any section text drops the stored one.
        auto changed = doc["sections"];
        changed[0]["text"] = "A new first verse";
        ASSERT_EQ (put (lyricsPath (demo::nightDriveId), nlohmann::json ({ { "sections", changed } }).dump())->status,
                   200);
        EXPECT_EQ (json (get (lyricsPath (demo::nightDriveId))).count ("score"), 0u);
    }

    TEST_F (LyricsTest, PlannedScoreAnswersGiveTheShapesTheRatingNeverDoes)
    {
        // Each planned answer departs from the rating's shape in a different way, down to an empty
        // object; every one must come back from the score request unchanged and be kept with the
        // lyrics.
        const std::vector<std::pair<const char*, nlohmann::json>> answers {
            { "metrics as text and out of range",
              { { "hitPotential", 88.5 },
                { "band", { { "label", "Hit material" } } },
                { "hookStrength", "42" },
                { "replayValue", 150 },
                { "virality", -3 },
                { "humanFeel", 100 },
                { "originality", 0 } } },
            { "empty strengths and tips",
              { { "hitPotential", 12 },
                { "strengths", nlohmann::json::array() },
                { "tips", nlohmann::json::array() } } },
            { "a tip in lower case with only a message and a section",
              { { "tips",
                  { { { "severity", "high" },
                      { "label", "" },
                      { "message", "Say it once more." },
                      { "instruction", "" },
                      { "section", "Chorus" } } } } } },
            { "nothing at all", nlohmann::json::object() },
        };

        for (const auto& [name, answer] : answers)
        {
            SCOPED_TRACE (name);
            ASSERT_TRUE (service->setScoreAnswer (demo::loveHateId, answer.dump()));

            auto r = post (lyricsPath (demo::loveHateId, "score"), "{}");
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 200);
            EXPECT_EQ (json (r), answer);
            EXPECT_EQ (json (get (lyricsPath (demo::loveHateId)))["score"], answer) << "kept with the lyrics";
        }

        // The song's checks still come first.
        ASSERT_TRUE (service->setScoreAnswer (demo::summerRainId, answers[0].second.dump()));
        EXPECT_EQ (post (lyricsPath (demo::summerRainId, "score"), "{}")->status, 403);

        // An answer that is no score at all goes out as it is and keeps nothing.
        ASSERT_TRUE (service->setScoreAnswer (demo::loveHateId, "[]"));
        EXPECT_EQ (json (post (lyricsPath (demo::loveHateId, "score"), "{}")), nlohmann::json::array());
        EXPECT_EQ (json (get (lyricsPath (demo::loveHateId))).count ("score"), 0u);

        // An answer that is not JSON is refused by setScoreAnswer itself.
        EXPECT_FALSE (service->setScoreAnswer (demo::loveHateId, "{not json"));

        // Planning an empty answer is accepted and brings back the service's own rating,
        // recognised here by its hook line.
        ASSERT_TRUE (service->setScoreAnswer (demo::loveHateId, ""));
        EXPECT_EQ (json (post (lyricsPath (demo::loveHateId, "score"), "{}"))["hookLine"], "I love you, I hate you")
            << "the service's own rating again";
    }

    // countCodePoints counts UTF-8 code points: ü, ✓ and 😀 take 2, 3 and 4 bytes, 9 in all, yet
    // count as 3.
    TEST (LyricsRules, CodePointsAreCountedNotBytes)
    {
        EXPECT_EQ (countCodePoints (""), 0u);
        EXPECT_EQ (countCodePoints ("abc"), 3u);
        EXPECT_EQ (countCodePoints ("ü✓😀"), 3u);
    }
} // namespace kalo::local::test
