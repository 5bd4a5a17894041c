/*
 * Drives the local service's vocal upload endpoint end to end through the fixture's authenticated
 * HTTP client. A default Upload must be stored with every field and logged byte for byte. A table
 * of single changes to that Upload must each be refused with a status and a reason, as must
 * non-multipart or broken bodies. A second fixture lowers the body limit to reach the 413 path.
 * The last test sends two vocals and reads them back through the song page HTML and the /vocals/
 * audio route, including a Range request and ids that must 404.
 */
#include "LocalServiceFixture.h"
#include "VocalUpload.h"

#include "kalo/local/Audio.h"

#include <regex>

namespace kalo::local::test
{
    class VocalTest : public LocalServiceTest
    {
    protected:
        // Every test posts through this helper, so each upload carries the fixture's auth headers
        // and reaches the endpoint as a signed-in desktop.
        httplib::Result send (const Upload& upload) { return upload.send (*client, auth()); }
    };

    // The default Upload targets nightDrive take 1 with offsetMs -250 in both query and form, so
    // the stored offset must stay negative; the rate and depth come from smallWav's 48000 Hz,
    // 24-bit encoding.
    TEST_F (VocalTest, StoresAGoodUploadWithItsNegativeOffset)
    {
        Upload upload;
        auto r = send (upload);
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200) << r->body;
        EXPECT_EQ (json (r)["ok"], true);
        EXPECT_FALSE (json (r)["vocalId"].get<std::string>().empty());

        auto vocals = service->storedVocals();
        ASSERT_EQ (vocals.size(), 1u);
        EXPECT_EQ (vocals[0].song, demo::nightDriveId);
        EXPECT_EQ (vocals[0].track, demo::nightDriveTake1);
        EXPECT_EQ (vocals[0].offsetMs, -250);
        EXPECT_EQ (vocals[0].filename, upload.filename);
        EXPECT_EQ (vocals[0].bytes, upload.fileBytes);
        EXPECT_EQ (vocals[0].sampleRate, 48000);
        EXPECT_EQ (vocals[0].bitsPerSample, 24);

        // The log keeps the multipart body byte for byte, with the Content-Type as sent.
        auto logged = service->requests().back();
        EXPECT_EQ (logged.body, upload.body());
        EXPECT_EQ (logged.header ("content-type"), "multipart/form-data; boundary=" + uploadBoundary);
        // The logged query is everything after the first '?' of path(), so it must match the
        // encoding params_to_query_str produced.
        EXPECT_EQ (logged.query, upload.path().substr (upload.path().find ('?') + 1));
    }

    TEST_F (VocalTest, BadUploadsAreRefusedWithAReason)
    {
        auto wav = smallWav();
        // noData stops after the first 36 bytes; noFormat keeps the RIFF and WAVE tags with a
        // zeroed size field, drops bytes 12 to 35 and joins whatever followed them straight after
        // WAVE.
        std::string noData = wav.substr (0, 36);
        std::string noFormat = "RIFF" + std::string (4, '\0') + "WAVE" + wav.substr (36);

        // Each case names one fault, mutates a fresh default Upload and gives the status expected:
        // 400 for malformed or disagreeing input, 404 for an unknown song or a take of another
        // song, 403 for a read-only song.
        const std::vector<std::tuple<const char*, std::function<void (Upload&)>, int>> cases {
            { "rights not given",
              [] (Upload& u)
              {
                  // Changing both lists keeps query and form agreeing, so the refusal can only
                  // come from the rights value itself.
                  setField (u.query, "rights", "no");
                  setField (u.fields, "rights", "no");
              },
              400 },
            { "form song differs", [] (Upload& u) { setField (u.fields, "song", demo::loveHateId); }, 400 },
            { "form offset differs", [] (Upload& u) { setField (u.fields, "offsetMs", "-25"); }, 400 },
            { "offset missing from query", [] (Upload& u) { removeField (u.query, "offsetMs"); }, 400 },
            { "track missing from form", [] (Upload& u) { removeField (u.fields, "track"); }, 400 },
            { "offset not a number",
              [] (Upload& u)
              {
                  setField (u.query, "offsetMs", "1.5");
                  setField (u.fields, "offsetMs", "1.5");
              },
              400 },
            { "offset empty",
              [] (Upload& u)
              {
                  setField (u.query, "offsetMs", "");
                  setField (u.fields, "offsetMs", "");
              },
              400 },
            { "no file part", [] (Upload& u) { u.withFile = false; }, 400 },
            { "file under another name", [] (Upload& u) { u.fileField = "audio"; }, 400 },
            { "not audio/wav", [] (Upload& u) { u.fileType = "application/octet-stream"; }, 400 },
            { "not a WAV", [] (Upload& u) { u.fileBytes = "ID3 not a wave file at all"; }, 400 },
            { "WAV without data", [noData] (Upload& u) { u.fileBytes = noData; }, 400 },
            { "WAV without format", [noFormat] (Upload& u) { u.fileBytes = noFormat; }, 400 },
            { "WAV cut short", [wav] (Upload& u) { u.fileBytes = wav.substr (0, wav.size() - 100); }, 400 },
            { "unknown song",
              [] (Upload& u)
              {
                  setField (u.query, "song", "nope");
                  setField (u.fields, "song", "nope");
              },
              404 },
            { "take of another song",
              [] (Upload& u)
              {
                  setField (u.query, "track", demo::loveHateTake1);
                  setField (u.fields, "track", demo::loveHateTake1);
              },
              404 },
            { "read-only song",
              [] (Upload& u)
              {
                  // Song and take are set as a pair that exists in both lists, so nothing but the
                  // song's read-only state is left to cause the 403.
                  for (auto* list : { &u.query, &u.fields })
                  {
                      setField (*list, "song", demo::summerRainId);
                      setField (*list, "track", demo::summerRainTake1);
                  }
              },
              403 },
        };

        for (const auto& [name, change, status] : cases)
        {
            // All cases share one loop, so the case name tags any failure.
            SCOPED_TRACE (name);
            // A fresh Upload per case keeps earlier changes from leaking into later ones.
            Upload upload;
            change (upload);
            auto r = send (upload);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, status) << r->body;
            // Comparing against errorOf's "<no error text>" result requires every refusal to carry
            // a reason in its body.
            EXPECT_NE (errorOf (r), "<no error text>");
        }

        // No refused upload, whatever its status, may leave a stored vocal behind.
        EXPECT_TRUE (service->storedVocals().empty());
    }

    TEST_F (VocalTest, NonMultipartAndBrokenFormsAreRefused)
    {
        Upload upload;

        // The same path and auth with a JSON body must be refused, since only multipart bodies are
        // uploads.
        auto json = client->Post (upload.path().c_str(), auth(), "{}", "application/json");
        ASSERT_TRUE (json);
        EXPECT_EQ (json->status, 400);

        // The body's delimiters use uploadBoundary, so a header naming another boundary leaves no
        // parts to find.
        auto wrongBoundary =
            client->Post (upload.path().c_str(), auth(), upload.body(), "multipart/form-data; boundary=somethingelse");
        ASSERT_TRUE (wrongBoundary);
        EXPECT_EQ (wrongBoundary->status, 400);

        auto truncated = upload.body();
        // Halving the body always drops the closing "--boundary--" line at its end.
        truncated.resize (truncated.size() / 2);
        auto cut = client->Post (upload.path().c_str(), auth(), truncated,
                                 ("multipart/form-data; boundary=" + uploadBoundary).c_str());
        ASSERT_TRUE (cut);
        EXPECT_EQ (cut->status, 400);
    }

    class SmallBodyLimitTest : public LocalServiceTest
    {
    protected:
        static Options limited()
        {
            auto o = quickOptions();
            // 4096 bytes is far below the 20000-byte body sent below, so the size limit decides
            // the answer before the route does.
            o.maxBodyBytes = 4096;
            return o;
        }

        SmallBodyLimitTest()
            : LocalServiceTest (limited())
        {
        }
    };

    TEST_F (SmallBodyLimitTest, OversizedBodiesGet413WithAJsonError)
    {
        auto r = post ("/api/audio", std::string (20000, ' '));
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 413);
        EXPECT_NE (errorOf (r), "<no error text>");
        // The oversized request still appears in the request log with its path.
        EXPECT_EQ (service->requests().back().path, "/api/audio");

        // The service goes on answering.
        EXPECT_EQ (get ("/api/desktop/me")->status, 200);
    }
} // namespace kalo::local::test

namespace kalo::local::test
{
    TEST_F (VocalTest, TheSongPageListsEachTakesVocalsWithAPlayerForIt)
    {
        Upload early;
        // A filename holding markup shows whether the page escapes what uploaders send.
        early.filename = "<script>alert('x')</script>.wav";

        Upload late;
        late.filename = "Second try.wav";
        // 44100 * 2 * 2 samples over 2 channels at 44100 Hz make 2.0 s of stereo, the length
        // expected on the Take 2 line.
        late.fileBytes = encodeWav24 (std::vector<float> (44100 * 2 * 2, 0.1f), 2, 44100);

        for (auto* list : { &late.query, &late.fields })
        {
            setField (*list, "track", demo::nightDriveTake2);
            setField (*list, "offsetMs", "1500");
        }

        ASSERT_EQ (send (early)->status, 200);
        ASSERT_EQ (send (late)->status, 200);

        auto page = client->Get ("/song/night-drive");
        ASSERT_TRUE (page);
        ASSERT_EQ (page->status, 200);
        const auto& html = page->body;

        EXPECT_EQ (html.find ("<script>"), std::string::npos);
        // The escaped form replaces <, > and ' with entities; the raw "<script>" must not appear
        // anywhere.
        const auto earlyAt = html.find ("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.wav");
        const auto lateAt = html.find ("Second try.wav");
        ASSERT_NE (earlyAt, std::string::npos);
        ASSERT_NE (lateAt, std::string::npos);

        // Each under its own take, with where it starts, how long it is and what it is.
        EXPECT_LT (html.find ("Take 1"), earlyAt);
        EXPECT_LT (earlyAt, html.find ("Take 2"));
        EXPECT_LT (html.find ("Take 2"), lateAt);
        // Default offset -250 ms reads as 0.250 s before the take; 4800 mono samples at 48000 Hz
        // give 0.1 s.
        EXPECT_NE (html.find ("starts 0.250 s before the take · 0.1 s · 48.0 kHz mono 24-bit"), std::string::npos);
        EXPECT_NE (html.find ("starts 1.500 s into the take · 2.0 s · 44.1 kHz stereo 24-bit"), std::string::npos);

        // Every player plays exactly what was received, and can seek.
        const std::regex player ("<audio controls[^>]* src=\"(/vocals/[0-9a-f]+)\"></audio>");
        std::vector<std::string> sources;

        // Capture group 1 of each match is a player's /vocals/ source, collected in page order.
        for (auto it = std::sregex_iterator (html.begin(), html.end(), player); it != std::sregex_iterator(); ++it)
            sources.push_back ((*it)[1]);

        ASSERT_EQ (sources.size(), 2u);

        for (std::size_t i = 0; i < sources.size(); ++i)
        {
            auto audio = client->Get (sources[i].c_str());
            ASSERT_TRUE (audio);
            EXPECT_EQ (audio->status, 200);
            EXPECT_EQ (audio->get_header_value ("Content-Type"), "audio/wav");
            // Take 1's section comes before Take 2's, so the first source belongs to early and the
            // second to late.
            EXPECT_TRUE (audio->body == (i == 0 ? early : late).fileBytes);
        }

        // The inclusive range 0-11 spans 12 bytes, hence a 206 holding substr (0, 12).
        auto start = client->Get (sources[1].c_str(), { { "Range", "bytes=0-11" } });
        ASSERT_TRUE (start);
        EXPECT_EQ (start->status, 206);
        EXPECT_EQ (start->body, late.fileBytes.substr (0, 12));

        auto quiet = client->Get ("/song/love-hate");
        EXPECT_NE (quiet->body.find ("No vocals sent to this take yet."), std::string::npos);

        // An unknown id, a percent-encoded path out of the vocals folder and an empty id must each
        // answer 404.
        for (const auto* path : { "/vocals/0123456789abcdef", "/vocals/..%2Fkalo-local-service.sqlite", "/vocals/" })
        {
            SCOPED_TRACE (path);
            auto r = client->Get (path);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 404);
        }
    }
} // namespace kalo::local::test
