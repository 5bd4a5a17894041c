/*
 * Tests the client's vocal upload against the test service, checking both what the request carries
 * and how each kind of answer becomes a result. Before each test, SetUp writes a one-second 48 kHz
 * stereo WAV into the fixture's temporary home. upload() sends that file to the demo song's first
 * take and waits for the callback's result. Tests that need a particular answer set a fault on the
 * POST route before uploading. The last test points the client at a raw peer instead and grows the
 * recording past 2 GiB, to check the announced form length and the progress reports.
 */
#include "client/ClientFixture.h"
#include "client/RawAnswerServer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <unistd.h>

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    class UploadTest : public ClientTest
    {
    protected:
        // The recording each test uploads. SetUp writes it again for every test, so a test that
        // overwrites or truncates it affects only itself.
        juce::File vocal;

        void SetUp() override
        {
            ClientTest::SetUp();
            // The name has spaces and several dots, and the first test expects it unchanged in the
            // form's filename field.
            vocal = tempHome.home().getChildFile ("KALO vocal 2026-03-14 18.05.09.wav");
            // 48000 samples at 48000 Hz is one second per channel. With 2 channels of 24-bit
            // samples that is 288000 bytes of audio before the WAV header.
            writeWav (vocal, 48000.0, 2, 48000);
        }

        // Writes the same quarter-scale sine to every channel, so the file holds valid, non-silent
        // audio.
        static void writeWav (const juce::File& file, double rate, int channels, int samples)
        {
            juce::AudioBuffer<float> buffer (channels, samples);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));

            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (file.createOutputStream().release(), rate, (unsigned int) channels, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        }

        // Uploads the fixture's recording with the given offset and returns what the callback
        // delivered. The offset may be negative, as with -250 in the first test.
        KaloApi::Result upload (int offsetMs)
        {
            return await ([&] (auto cb)
                          { client().uploadVocal (demo::nightDriveId, demo::nightDriveTake1, vocal, offsetMs, cb); });
        }

        // Splits the query on '&', compares the text before the first '=' exactly with the key,
        // and returns the unescaped text after it. For "song=a&offsetMs=-250" and key "offsetMs"
        // it gives "-250". The first match wins, and an absent key gives "<missing>", so a failed
        // check prints a readable value.
        static std::string queryValue (const std::string& query, const std::string& key)
        {
            const auto params = juce::StringArray::fromTokens (juce::String (query), "&", {});

            for (const auto& p : params)
                if (p.upToFirstOccurrenceOf ("=", false, false) == juce::String (key))
                    return juce::URL::removeEscapeChars (p.fromFirstOccurrenceOf ("=", false, false)).toStdString();

            return "<missing>";
        }
    };
} // namespace

TEST_F (UploadTest, SendsFieldsInQueryAndFormWithTheFile)
{
    signIn();
    const auto result = upload (-250);
    ASSERT_TRUE (result.succeeded()) << result.status << " " << result.error;

    // Exactly one request must reach the vocal route; a repeated send would make the size 2.
    const auto sent = requestsTo ("/api/desktop/vocal");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    // The header carries a boundary parameter after ';', so only the media type before it is
    // compared.
    EXPECT_EQ (juce::String (sent[0].header ("Content-Type")).upToFirstOccurrenceOf (";", false, false),
               "multipart/form-data");
    EXPECT_EQ (queryValue (sent[0].query, "song"), demo::nightDriveId);
    EXPECT_EQ (queryValue (sent[0].query, "track"), demo::nightDriveTake1);
    // upload() passes no rights value, so this "yes" comes from the client itself.
    EXPECT_EQ (queryValue (sent[0].query, "rights"), "yes");
    EXPECT_EQ (queryValue (sent[0].query, "offsetMs"), "-250");

    // The form repeats the fields, then carries the file.
    const juce::String body (
        juce::String::fromUTF8 (sent[0].body.data(), (int) std::min<size_t> (sent[0].body.size(), 2000)));
    // Each field is matched together with its blank line and trailing CRLF, so any extra text
    // after a value fails. Only the first 2000 bytes are decoded, which is enough because the
    // field parts come before the file.
    EXPECT_TRUE (body.contains ("name=\"offsetMs\"\r\n\r\n-250\r\n"));
    EXPECT_TRUE (body.contains ("name=\"rights\"\r\n\r\nyes\r\n"));
    EXPECT_TRUE (body.contains ("name=\"file\"; filename=\"KALO vocal 2026-03-14 18.05.09.wav\""));
    EXPECT_TRUE (body.contains ("Content-Type: audio/wav"));
    // indexOf gives -1 for a missing part, so a missing file part fails here.
    EXPECT_LT (body.indexOf ("name=\"song\""), body.indexOf ("name=\"file\""));

    // The stored vocal's channel count and rate match what SetUp wrote, and its size equals the
    // file on disk, so the whole file was sent.
    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].offsetMs, -250);
    EXPECT_EQ (vocals[0].channels, 2);
    EXPECT_EQ (vocals[0].sampleRate, 48000);
    EXPECT_EQ (vocals[0].sizeBytes, vocal.getSize());

    // The client leaves the recording to its owner.
    EXPECT_TRUE (vocal.existsAsFile());
}

TEST_F (UploadTest, Answer401ReportsTheErrorAndKeepsTheSignIn)
{
    struct Case
    {
        std::string body;
        juce::String error;
    };

    // A 401 carrying a JSON error shows that text; an empty body falls back to the generic "Upload
    // failed.".
    const Case cases[] = {
        { R"({"error":"Not your take."})", "Not your take." },
        { "", "Upload failed." },
    };

    signIn();

    for (const auto& c : cases)
    {
        Fault f;
        f.status = 401;
        f.body = c.body;
        service->setFault ("POST", "/api/desktop/vocal", f);

        const auto result = upload (0);
        EXPECT_EQ (result.status, 401);
        EXPECT_EQ (result.error, c.error);
        // A 401 from the upload does not sign the client out: it still reports signed in, and the
        // token file still exists.
        EXPECT_TRUE (client().isSignedIn());
        EXPECT_TRUE (tokenFile().existsAsFile());
    }
}

TEST_F (UploadTest, EmptySuccessAnswerIsASuccess)
{
    signIn();
    Fault f;
    f.status = 200;
    // Only the status is set, so the service answers 200 with no body.
    service->setFault ("POST", "/api/desktop/vocal", f);

    const auto result = upload (1000);
    EXPECT_TRUE (result.succeeded());
    // An empty success body leaves json void instead of failing the upload.
    EXPECT_TRUE (result.json.isVoid());
}

TEST_F (UploadTest, SignedOutUploadStillSendsTheBearerLine)
{
    // There is no signIn() here, yet the request is still sent; the service answers 401.
    const auto result = upload (0);
    EXPECT_EQ (result.status, 401);
    EXPECT_FALSE (result.error.isEmpty());

    const auto sent = requestsTo ("/api/desktop/vocal");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].hasHeader ("Authorization"));
    // trim removes any trailing space, so the header holds only the word Bearer with no token
    // after it.
    EXPECT_EQ (juce::String (sent[0].header ("Authorization")).trim(), "Bearer");
}

TEST_F (UploadTest, ServiceRefusalsAndUnreachableServiceAreReported)
{
    signIn();

    const auto view =
        await ([&] (auto cb) { client().uploadVocal (demo::summerRainId, demo::summerRainTake1, vocal, 0, cb); });
    EXPECT_EQ (view.status, 403);
    EXPECT_FALSE (view.error.isEmpty());

    // Plain text in place of the WAV makes the service answer 400.
    vocal.replaceWithText ("not audio");
    const auto garbage = upload (0);
    EXPECT_EQ (garbage.status, 400);
    EXPECT_FALSE (garbage.error.isEmpty());

    // With the service stopped no answer arrives, so the status is 0 and the error is the fixed
    // unreachable text.
    service->stop();
    const auto unreachable = upload (0);
    EXPECT_EQ (unreachable.status, 0);
    EXPECT_EQ (unreachable.error, "Can't reach KALO.");
}

TEST_F (UploadTest, BrokenAnswersAreFailures)
{
    signIn();

    struct Case
    {
        const char* what;
        int status;
        std::string body;
        long long keptBytes;
        juce::String error;
    };

    // The first case cuts a 200 answer after 5 bytes, which is reported like an unreachable
    // service. The second sends a 500 whose body is 100000 '[' characters; its error text is not
    // used and the generic text is shown.
    const Case cases[] = {
        { "a success answer cut short", 200, R"({"id":"vocal-1","stored":true})", 5, "Can't reach KALO." },
        { "an error answer nested too deep", 500, std::string (100000, '['), -1, "Upload failed." },
    };

    for (const auto& c : cases)
    {
        // Labels any failure with the case's description.
        SCOPED_TRACE (c.what);
        Fault f;
        f.status = c.status;
        f.body = c.body;
        f.dropAfterBytes = c.keptBytes;
        service->setFault ("POST", "/api/desktop/vocal", f);

        const auto result = upload (0);
        EXPECT_FALSE (result.succeeded());
        EXPECT_EQ (result.error, c.error);
    }
}

TEST_F (UploadTest, ARecordingPast2GiBGoesOutWholeFromDiskWithProgressCountedIn64Bits)
{
    // A take of over three and a half hours: a sparse file, so it costs no disk, sent to a peer that only
    // counts the form's length. Held in memory, or counted in 32 bits, it would not arrive whole.
    RawAnswerServer peer ([] (RawAnswerServer::Connection& c)
                          { c.send (answerHead (200, { "Content-Length: 11" }) + "{\"ok\":true}"); });
    // The peer answers every request with a fixed 200 whose 11-byte body is {"ok":true}.
    useServer (peer.baseUrl());

    // 2300 << 20 is 2300 MiB, which is 2411724800 bytes. That is above 2^31 = 2147483648, so a
    // signed 32-bit length would overflow.
    const juce::int64 size = (juce::int64) 2300 << 20;
    ASSERT_TRUE (vocal.create().wasOk());
    // truncate grows the freshly created empty file to the full size without writing any data.
    ASSERT_EQ (::truncate (vocal.getFullPathName().toRawUTF8(), (off_t) size), 0);

    // Held by the progress callback too: an upload still going when a failed wait returns must find them.
    struct Shares
    {
        std::mutex lock;
        std::vector<double> values;
    };

    const auto progress = std::make_shared<Shares>();
    const auto result = await (
        [&] (auto cb)
        {
            client().uploadVocal (demo::nightDriveId, demo::nightDriveTake1, vocal, 0, cb,
                                  [progress] (double share)
                                  {
                                      // The lock keeps a push from the progress callback from
                                      // overlapping the reads after the wait.
                                      const std::lock_guard<std::mutex> guard (progress->lock);
                                      progress->values.push_back (share);
                                  });
        });
    ASSERT_TRUE (result.succeeded()) << result.status << " " << result.error;

    const auto head = juce::String (peer.lastRequestHead());
    // Finds the header without regard to case and reads its value as a 64-bit number.
    const auto announced = head.fromFirstOccurrenceOf ("Content-Length:", false, true)
                               .upToFirstOccurrenceOf ("\r\n", false, false)
                               .trim()
                               .getLargeIntValue();
    EXPECT_GT (announced, size);
    EXPECT_LT (announced, size + 2048) << "the form is the file plus a few header lines";

    // The lock is held to the end of the test, so a late callback cannot change the vector while
    // it is being read.
    const std::lock_guard<std::mutex> guard (progress->lock);
    const auto& shares = progress->values;
    ASSERT_FALSE (shares.empty());
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    // A share between 0.95 and 1.0 means the count passed 0.95 × 2411724800 ≈ 2291138560 bytes.
    // That is already beyond 2^31.
    EXPECT_GT (std::count_if (shares.begin(), shares.end(), [] (double s) { return s > 0.95 && s < 1.0; }), 0)
        << "progress keeps counting past 2 GiB";
    // The last report is exactly 1.0, and the first is not negative.
    EXPECT_DOUBLE_EQ (shares.back(), 1.0);
    EXPECT_GE (shares.front(), 0.0);
}
