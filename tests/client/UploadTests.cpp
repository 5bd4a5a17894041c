#include "client/ClientFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    class UploadTest : public ClientTest
    {
    protected:
        juce::File vocal;

        void SetUp() override
        {
            ClientTest::SetUp();
            vocal = tempHome.home().getChildFile ("KALO vocal 2026-03-14 18.05.09.wav");
            writeWav (vocal, 48000.0, 2, 48000);
        }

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

        KaloApi::Result upload (int offsetMs)
        {
            return await ([&] (auto cb)
                          { client().uploadVocal (demo::nightDriveId, demo::nightDriveTake1, vocal, offsetMs, cb); });
        }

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

    const auto sent = requestsTo ("/api/desktop/vocal");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (juce::String (sent[0].header ("Content-Type")).upToFirstOccurrenceOf (";", false, false),
               "multipart/form-data");
    EXPECT_EQ (queryValue (sent[0].query, "song"), demo::nightDriveId);
    EXPECT_EQ (queryValue (sent[0].query, "track"), demo::nightDriveTake1);
    EXPECT_EQ (queryValue (sent[0].query, "rights"), "yes");
    EXPECT_EQ (queryValue (sent[0].query, "offsetMs"), "-250");

    // The form repeats the fields, then carries the file.
    const juce::String body (
        juce::String::fromUTF8 (sent[0].body.data(), (int) std::min<size_t> (sent[0].body.size(), 2000)));
    EXPECT_TRUE (body.contains ("name=\"offsetMs\"\r\n\r\n-250\r\n"));
    EXPECT_TRUE (body.contains ("name=\"rights\"\r\n\r\nyes\r\n"));
    EXPECT_TRUE (body.contains ("name=\"file\"; filename=\"KALO vocal 2026-03-14 18.05.09.wav\""));
    EXPECT_TRUE (body.contains ("Content-Type: audio/wav"));
    EXPECT_LT (body.indexOf ("name=\"song\""), body.indexOf ("name=\"file\""));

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
        EXPECT_TRUE (client().isSignedIn());
        EXPECT_TRUE (tokenFile().existsAsFile());
    }
}

TEST_F (UploadTest, EmptySuccessAnswerIsASuccess)
{
    signIn();
    Fault f;
    f.status = 200;
    service->setFault ("POST", "/api/desktop/vocal", f);

    const auto result = upload (1000);
    EXPECT_TRUE (result.succeeded());
    EXPECT_TRUE (result.json.isVoid());
}

TEST_F (UploadTest, SignedOutUploadStillSendsTheBearerLine)
{
    const auto result = upload (0);
    EXPECT_EQ (result.status, 401);
    EXPECT_FALSE (result.error.isEmpty());

    const auto sent = requestsTo ("/api/desktop/vocal");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].hasHeader ("Authorization"));
    EXPECT_EQ (juce::String (sent[0].header ("Authorization")).trim(), "Bearer");
}

TEST_F (UploadTest, ServiceRefusalsAndUnreachableServiceAreReported)
{
    signIn();

    const auto view =
        await ([&] (auto cb) { client().uploadVocal (demo::summerRainId, demo::summerRainTake1, vocal, 0, cb); });
    EXPECT_EQ (view.status, 403);
    EXPECT_FALSE (view.error.isEmpty());

    vocal.replaceWithText ("not audio");
    const auto garbage = upload (0);
    EXPECT_EQ (garbage.status, 400);
    EXPECT_FALSE (garbage.error.isEmpty());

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

    const Case cases[] = {
        { "a success answer cut short", 200, R"({"id":"vocal-1","stored":true})", 5, "Can't reach KALO." },
        { "an error answer nested too deep", 500, std::string (100000, '['), -1, "Upload failed." },
    };

    for (const auto& c : cases)
    {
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
