/*
 * Checks the file download route: each file the song list names downloads as a 24-bit stereo 44.1
 * kHz WAV with a plain 44-byte header and as an MP3 starting with a frame sync. It also checks
 * that the audio depends only on the file key, that bad parameters answer 404 or 400 with error
 * text, and that synthetic files stream bytes matching fillSyntheticBytes. le32 reads WAV header
 * fields, and filePath builds the query with httplib's encoding so that song ids with spaces are
 * escaped.
 */
#include "LocalServiceFixture.h"

#include "kalo/local/Audio.h"

namespace kalo::local::test
{
    namespace
    {
        // Reads four bytes from at as a little-endian value; each byte goes through unsigned char
        // so a byte of 0x80 or more does not sign-extend where char is signed. For example, bytes
        // 24 00 01 00 give 0x00010024 = 65572. The caller must make sure four bytes exist from at.
        std::uint32_t le32 (const std::string& s, std::size_t at)
        {
            return (std::uint32_t) (unsigned char) s[at] | ((std::uint32_t) (unsigned char) s[at + 1] << 8)
                   | ((std::uint32_t) (unsigned char) s[at + 2] << 16)
                   | ((std::uint32_t) (unsigned char) s[at + 3] << 24);
        }

        std::string filePath (const std::string& song, const std::string& file, const std::string& format)
        {
            // params_to_query_str escapes the values, so an id such as "b side 7" arrives intact.
            return "/api/desktop/file?"
                   + httplib::detail::params_to_query_str (
                       { { "song", song }, { "file", file }, { "format", format } });
        }
    } // namespace

    using DownloadRouteTest = LocalServiceTest;

    TEST_F (DownloadRouteTest, EveryListedFileDownloadsAsRealWavAndMp3)
    {
        auto songs = json (get ("/api/desktop/songs"));
        int files = 0;

        for (const auto& song : songs)
        {
            for (const auto& take : song["takes"])
            {
                for (const auto& file : take["files"])
                {
                    SCOPED_TRACE (file["file"].get<std::string>());
                    ++files;

                    auto wav = get (filePath (song["id"], file["file"], "wav"));
                    ASSERT_TRUE (wav);
                    ASSERT_EQ (wav->status, 200);
                    EXPECT_EQ (wav->get_header_value ("Content-Type"), "audio/wav");
                    EXPECT_EQ (wav->get_header_value ("Content-Length"), std::to_string (wav->body.size()));

                    WavInfo info;
                    EXPECT_EQ (checkWav (wav->body, info), "");
                    // The RIFF size at offset 4 counts everything after the "RIFF" tag and the
                    // size field itself, so it is the total minus 8.
                    EXPECT_EQ (le32 (wav->body, 4), wav->body.size() - 8) << "RIFF size";
                    EXPECT_EQ (info.bitsPerSample, 24);
                    EXPECT_EQ (info.channels, 2);
                    EXPECT_EQ (info.sampleRate, 44100);
                    // The data size plus 44 must equal the whole body, so the header has no chunks
                    // beyond the canonical ones.
                    EXPECT_EQ ((std::size_t) info.dataBytes + 44, wav->body.size());

                    auto mp3 = get (filePath (song["id"], file["file"], "mp3"));
                    ASSERT_TRUE (mp3);
                    ASSERT_EQ (mp3->status, 200);
                    EXPECT_EQ (mp3->get_header_value ("Content-Type"), "audio/mpeg");
                    ASSERT_GT (mp3->body.size(), 1000u);
                    // An MPEG frame begins with 11 set bits: all of the first byte and the top
                    // three of the second.
                    EXPECT_EQ ((unsigned char) mp3->body[0], 0xffu) << "starts with an MPEG frame";
                    EXPECT_EQ ((unsigned char) mp3->body[1] & 0xe0u, 0xe0u);
                }
            }
        }

        // Guards against the loops passing without checking anything.
        EXPECT_GT (files, 10);
    }

    TEST_F (DownloadRouteTest, AudioDependsOnlyOnTheFileKey)
    {
        auto first = get (filePath (demo::nightDriveId, demo::nightDriveVocals, "wav"));
        auto again = get (filePath (demo::nightDriveId, demo::nightDriveVocals, "wav"));
        auto other = get (filePath (demo::nightDriveId, demo::nightDriveBass, "wav"));
        ASSERT_TRUE (first && again && other);
        EXPECT_EQ (first->body, again->body);
        EXPECT_NE (first->body, other->body);

        // Not silence: the samples after the header are not all zero.
        EXPECT_NE (first->body.find_first_not_of ('\0', 44), std::string::npos);
    }

    TEST_F (DownloadRouteTest, BadDownloadRequests)
    {
        // A song, file or format that doesn't match answers 404; a bad or missing parameter
        // answers 400, and the format is case-sensitive.
        const std::vector<std::tuple<const char*, std::string, int>> cases {
            { "unknown song", filePath ("no-such-song", demo::nightDriveMix, "wav"), 404 },
            { "file of another song", filePath (demo::loveHateId, demo::nightDriveMix, "wav"), 404 },
            { "unknown file", filePath (demo::nightDriveId, "nope", "mp3"), 404 },
            { "unknown format", filePath (demo::nightDriveId, demo::nightDriveMix, "flac"), 400 },
            { "upper-case format", filePath (demo::nightDriveId, demo::nightDriveMix, "WAV"), 400 },
            { "no format", "/api/desktop/file?song=night-drive&file=nd-1-mix", 400 },
            { "no song", "/api/desktop/file?file=nd-1-mix&format=wav", 400 },
        };

        for (const auto& [name, path, status] : cases)
        {
            SCOPED_TRACE (name);
            auto r = get (path);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, status);
            EXPECT_NE (errorOf (r), "<no error text>");
        }
    }

    TEST_F (DownloadRouteTest, SongIdsWithSpacesWorkInTheQuery)
    {
        auto r = get (filePath (demo::bSideId, demo::bSideVocals, "mp3"));
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
    }

    TEST_F (DownloadRouteTest, SyntheticFilesStreamTheAnnouncedDeterministicBytes)
    {
        // 3 MiB plus 17 bytes, so the size does not fall on a power-of-two boundary.
        const long long size = 3 * 1024 * 1024 + 17;
        service->addSyntheticFile ("bench-song", "big-file", size);

        auto first = get (filePath ("bench-song", "big-file", "wav"));
        ASSERT_TRUE (first);
        ASSERT_EQ (first->status, 200);
        EXPECT_EQ (first->get_header_value ("Content-Length"), std::to_string (size));
        ASSERT_EQ ((long long) first->body.size(), size);

        std::string expected ((std::size_t) size, '\0');
        fillSyntheticBytes ("bench-song/big-file", 0, expected.data(), expected.size());
        // EXPECT_TRUE over == keeps a failure from printing both 3 MB strings.
        EXPECT_TRUE (first->body == expected);

        // Any piece can be produced on its own and matches the whole.
        std::string piece (100, '\0');
        // The bytes depend only on the "song/file" key and the offset, so a 100-byte piece made
        // from offset 1234567 on its own must match that stretch of the whole.
        fillSyntheticBytes ("bench-song/big-file", 1234567, piece.data(), piece.size());
        EXPECT_EQ (piece, expected.substr (1234567, 100));

        // Only the registered synthetic file exists; another name under the same song answers 404.
        EXPECT_EQ (get (filePath ("bench-song", "other-file", "wav"))->status, 404);
    }
} // namespace kalo::local::test
