#include "LocalServiceFixture.h"

#include "kalo/local/Audio.h"

namespace kalo::local::test
{
    namespace
    {
        const std::string boundary = "a1b2c3d4e5f60718";

        std::string smallWav()
        {
            std::vector<float> samples (4800, 0.25f);
            return encodeWav24 (samples, 1, 48000);
        }

        struct Upload
        {
            std::vector<std::pair<std::string, std::string>> query { { "song", demo::nightDriveId },
                                                                     { "track", demo::nightDriveTake1 },
                                                                     { "rights", "yes" },
                                                                     { "offsetMs", "-250" } };
            std::vector<std::pair<std::string, std::string>> fields = query;
            std::string fileField = "file";
            std::string filename = "KALO vocal 2024-06-01 12-00-00.wav";
            std::string fileType = "audio/wav";
            std::string fileBytes = smallWav();
            bool withFile = true;

            std::string path() const
            {
                httplib::Params params;

                for (const auto& q : query)
                    params.emplace (q.first, q.second);

                return "/api/desktop/vocal?" + httplib::detail::params_to_query_str (params);
            }

            std::string body() const
            {
                std::string b;

                for (const auto& [name, value] : fields)
                    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value
                         + "\r\n";

                if (withFile)
                    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField + "\"; filename=\""
                         + filename + "\"\r\nContent-Type: " + fileType + "\r\n\r\n" + fileBytes + "\r\n";

                return b + "--" + boundary + "--\r\n";
            }
        };

        void setField (std::vector<std::pair<std::string, std::string>>& list, const std::string& key,
                       const std::string& value)
        {
            for (auto& item : list)
                if (item.first == key)
                    item.second = value;
        }

        void removeField (std::vector<std::pair<std::string, std::string>>& list, const std::string& key)
        {
            list.erase (std::remove_if (list.begin(), list.end(), [&] (const auto& i) { return i.first == key; }),
                        list.end());
        }
    } // namespace

    class VocalTest : public LocalServiceTest
    {
    protected:
        httplib::Result send (const Upload& upload)
        {
            return client->Post (upload.path().c_str(), auth(), upload.body(),
                                 ("multipart/form-data; boundary=" + boundary).c_str());
        }
    };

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
        EXPECT_EQ (logged.header ("content-type"), "multipart/form-data; boundary=" + boundary);
        EXPECT_EQ (logged.query, upload.path().substr (upload.path().find ('?') + 1));
    }

    TEST_F (VocalTest, BadUploadsAreRefusedWithAReason)
    {
        auto wav = smallWav();
        std::string noData = wav.substr (0, 36);
        std::string noFormat = "RIFF" + std::string (4, '\0') + "WAVE" + wav.substr (36);

        const std::vector<std::tuple<const char*, std::function<void (Upload&)>, int>> cases {
            { "rights not given",
              [] (Upload& u)
              {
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
            SCOPED_TRACE (name);
            Upload upload;
            change (upload);
            auto r = send (upload);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, status) << r->body;
            EXPECT_NE (errorOf (r), "<no error text>");
        }

        EXPECT_TRUE (service->storedVocals().empty());
    }

    TEST_F (VocalTest, NonMultipartAndBrokenFormsAreRefused)
    {
        Upload upload;

        auto json = client->Post (upload.path().c_str(), auth(), "{}", "application/json");
        ASSERT_TRUE (json);
        EXPECT_EQ (json->status, 400);

        auto wrongBoundary =
            client->Post (upload.path().c_str(), auth(), upload.body(), "multipart/form-data; boundary=somethingelse");
        ASSERT_TRUE (wrongBoundary);
        EXPECT_EQ (wrongBoundary->status, 400);

        auto truncated = upload.body();
        truncated.resize (truncated.size() / 2);
        auto cut = client->Post (upload.path().c_str(), auth(), truncated,
                                 ("multipart/form-data; boundary=" + boundary).c_str());
        ASSERT_TRUE (cut);
        EXPECT_EQ (cut->status, 400);
    }

    class SmallBodyLimitTest : public LocalServiceTest
    {
    protected:
        static Options limited()
        {
            auto o = quickOptions();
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
        EXPECT_EQ (service->requests().back().path, "/api/audio");

        // The service goes on answering.
        EXPECT_EQ (get ("/api/desktop/me")->status, 200);
    }
} // namespace kalo::local::test
