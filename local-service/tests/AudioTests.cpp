// Checks of the pieces that read untrusted uploads: the WAV check and the multipart parser.

#include "kalo/local/Audio.h"
#include "kalo/local/Multipart.h"
#include "kalo/local/Random.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kalo::local::test
{
    namespace
    {
        // Builds a stereo file at 44100 Hz from frames × 2 samples of 0.1, so 100 frames gives 200
        // samples.
        std::string wav16 (int frames)
        {
            std::vector<float> samples ((std::size_t) frames * 2, 0.1f);
            return encodeWav24 (samples, 2, 44100);
        }

        // Builds a RIFF chunk: the four-character id, the body size as 4 little-endian bytes, the
        // body, and a zero pad byte when the size is odd. For "abc" that is id, 03 00 00 00,
        // "abc", 0.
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
        // 600 is 100 frames × 2 channels × 3 bytes per 24-bit sample.
        EXPECT_EQ (info.dataBytes, 600);

        // A file with an odd-sized chunk before the samples, as some writers add.
        auto withJunk = good.substr (0, 36) + chunk ("JUNK", "abc") + good.substr (36);
        // In the standard layout, offset 36 is where the data chunk starts, after the 12-byte RIFF
        // header and the 24-byte fmt chunk.
        EXPECT_EQ (checkWav (withJunk, info), "");

        // The cases cut at those same offsets. Offset 22 holds the fmt channel count, so two zero
        // bytes there make zero channels.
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
            // The case name shows up in any failure, so a broken case can be told apart.
            SCOPED_TRACE (name);
            EXPECT_NE (checkWav (bytes, info), "");
        }
    }

    TEST (Multipart, ReadsBoundariesAndPartsAsBrowsersAndFrameworksWriteThem)
    {
        // The boundary is found whatever the case of the media type and after other parameters.
        // Surrounding quotes are removed, which lets "a;b" keep its semicolon.
        EXPECT_EQ (multipartBoundary ("multipart/form-data; boundary=abc"), "abc");
        EXPECT_EQ (multipartBoundary ("Multipart/Form-Data; charset=utf-8; boundary=\"a;b\""), "a;b");
        EXPECT_FALSE (multipartBoundary ("application/json"));
        EXPECT_FALSE (multipartBoundary ("multipart/form-data"));

        // The preamble before the first boundary is skipped. The quoted filename keeps its "; ".
        // "--x" inside the file content is a prefix of the boundary, but not the boundary.
        const std::string body = "preamble\r\n--xy\r\nContent-Disposition: form-data; name=\"song\"\r\n\r\nnight\r\n"
                                 "--xy\r\ncontent-disposition: form-data; name=\"file\"; filename=\"a; b.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n\r\nRIFF\r\n--x\r\n--xy--\r\n";
        // A random folder name keeps concurrent runs apart.
        const auto folder = std::filesystem::temp_directory_path() / ("kalo-multipart-" + randomHex (8));
        std::filesystem::create_directories (folder);
        int files = 0;

        // The form arrives in pieces of every size, so every boundary falls across pieces somewhere.
        const auto read = [&] (const std::string& bytes, std::size_t piece, std::vector<ReceivedPart>& parts)
        {
            // Each file part gets a fresh numbered path from the counter.
            MultipartReader reader ("xy", [&] { return folder / std::to_string (++files); });

            // A false from feed stops the read at once. finish then decides whether the form ended
            // properly.
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                if (! reader.feed (bytes.data() + at, std::min (piece, bytes.size() - at)))
                    return false;

            parts = reader.parts();
            return reader.finish();
        };

        // Piece sizes run from 1 byte up to the whole body, so every split point is exercised.
        for (std::size_t piece = 1; piece <= body.size(); ++piece)
        {
            SCOPED_TRACE (piece);
            std::vector<ReceivedPart> parts;
            ASSERT_TRUE (read (body, piece, parts));
            ASSERT_EQ (parts.size(), 2u);
            EXPECT_EQ (parts[0].name, "song");
            EXPECT_EQ (parts[0].text, "night");
            EXPECT_FALSE (parts[0].hasFilename);
            EXPECT_EQ (parts[1].filename, "a; b.wav");
            EXPECT_EQ (parts[1].contentType, "audio/wav");
            // 9 bytes is "RIFF" (4) + CRLF (2) + "--x" (3). The CRLF before "--xy--" belongs to
            // the delimiter, not the content.
            EXPECT_EQ (parts[1].fileBytes, 9u);

            std::ifstream in (parts[1].file, std::ios::binary);
            const std::string content ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            EXPECT_EQ (content, "RIFF\r\n--x") << "a near-boundary inside the content is content";
            // The received file must be readable and writable by its owner only.
            EXPECT_EQ (std::filesystem::status (parts[1].file).permissions() & std::filesystem::perms::all,
                       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }

        // An empty body, a lone boundary, a part that never closes, and a wrong boundary followed
        // by only the closing one must each make feed or finish fail.
        for (const auto* bad : { "", "--xy", "--xy\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
                                 "--xyz\r\n\r\nx\r\n--xy--" })
        {
            SCOPED_TRACE (bad);
            std::vector<ReceivedPart> parts;
            EXPECT_FALSE (read (bad, 3, parts));
        }

        // A file that is already there (planted, or a link) never receives a part.
        std::filesystem::create_symlink (folder / "elsewhere", folder / "planted");
        MultipartReader planted ("xy", [&] { return folder / "planted"; });
        EXPECT_FALSE (planted.feed (body.data(), body.size()));
        EXPECT_FALSE (std::filesystem::exists (folder / "elsewhere"));

        std::filesystem::remove_all (folder);
    }
} // namespace kalo::local::test
