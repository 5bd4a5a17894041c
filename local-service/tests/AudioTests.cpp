// Checks of the pieces that read untrusted uploads: the WAV check and the multipart parser.

#include "kalo/local/Audio.h"
#include "kalo/local/Multipart.h"

#include <gtest/gtest.h>

namespace kalo::local::test
{
    namespace
    {
        std::string wav16 (int frames)
        {
            std::vector<float> samples ((std::size_t) frames * 2, 0.1f);
            return encodeWav24 (samples, 2, 44100);
        }

        std::string chunk (const std::string& id, const std::string& body)
        {
            std::string c = id;

            for (int i = 0; i < 4; ++i)
                c += (char) ((body.size() >> (8 * i)) & 0xff);

            return c + body + (body.size() % 2 == 1 ? std::string (1, '\0') : std::string());
        }
    } // namespace

    TEST (WavCheck, AcceptsExtraChunksAndRejectsBrokenFiles)
    {
        auto good = wav16 (100);
        WavInfo info;
        ASSERT_EQ (checkWav (good, info), "");
        EXPECT_EQ (info.dataBytes, 600);

        // A file with an odd-sized chunk before the samples, as some writers add.
        auto withJunk = good.substr (0, 36) + chunk ("JUNK", "abc") + good.substr (36);
        EXPECT_EQ (checkWav (withJunk, info), "");

        const std::vector<std::pair<const char*, std::string>> broken {
            { "empty", "" },
            { "RIFF only", "RIFF" },
            { "not WAVE", "RIFF\x10\0\0\0AVI " + good.substr (12) },
            { "data before format only", good.substr (0, 12) + good.substr (36) },
            { "format chunk too short", good.substr (0, 12) + chunk ("fmt ", "abc") + good.substr (36) },
            { "empty data", good.substr (0, 36) + chunk ("data", "") },
            { "data longer than the file", good.substr (0, good.size() - 1) },
            { "zero channels", good.substr (0, 22) + std::string (2, '\0') + good.substr (24) },
        };

        for (const auto& [name, bytes] : broken)
        {
            SCOPED_TRACE (name);
            EXPECT_NE (checkWav (bytes, info), "");
        }
    }

    TEST (Multipart, ReadsBoundariesAndPartsAsBrowsersAndFrameworksWriteThem)
    {
        EXPECT_EQ (multipartBoundary ("multipart/form-data; boundary=abc"), "abc");
        EXPECT_EQ (multipartBoundary ("Multipart/Form-Data; charset=utf-8; boundary=\"a;b\""), "a;b");
        EXPECT_FALSE (multipartBoundary ("application/json"));
        EXPECT_FALSE (multipartBoundary ("multipart/form-data"));

        const std::string body = "preamble\r\n--xy\r\nContent-Disposition: form-data; name=\"song\"\r\n\r\nnight\r\n"
                                 "--xy\r\ncontent-disposition: form-data; name=\"file\"; filename=\"a; b.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n\r\nRIFF\r\n--x\r\n--xy--\r\n";
        std::vector<FormPart> parts;
        ASSERT_TRUE (parseMultipart (body, "xy", parts));
        ASSERT_EQ (parts.size(), 2u);
        EXPECT_EQ (parts[0].name, "song");
        EXPECT_EQ (parts[0].content, "night");
        EXPECT_FALSE (parts[0].hasFilename);
        EXPECT_EQ (parts[1].filename, "a; b.wav");
        EXPECT_EQ (parts[1].contentType, "audio/wav");
        EXPECT_EQ (parts[1].content, "RIFF\r\n--x") << "a near-boundary inside the content is content";

        for (const auto* bad : { "", "--xy", "--xy\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
                                 "--xyz\r\n\r\nx\r\n--xy--" })
        {
            SCOPED_TRACE (bad);
            EXPECT_FALSE (parseMultipart (bad, "xy", parts));
        }
    }
} // namespace kalo::local::test
