/*
 * Exercises the client's download path end to end against the local test service: cleaning names,
 * building target paths under the music folder, and fetching WAV and MP3 files. It also covers how
 * failures, cut-off or slow transfers, leftover part files and overlapping requests end. The
 * DownloadTest fixture signs in and reads the song list in SetUp. Its fetch helper looks up a
 * song, take and file in that list, calls prepare and runs the loop until the callback reports a
 * file or an error. Faults set on the service change its answers for one method and path,
 * requestsTo reads what the client sent, and PartFile is also tested directly.
 */
#include "client/ClientFixture.h"
#include "service/FileNames.h"
#include "service/PartFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    // Fixture for the download tests: every test starts signed in with the song list loaded, and
    // files land in the temporary home's music folder that music() names.
    class DownloadTest : public ClientTest
    {
    protected:
        // Song list read once in SetUp; song() and fetch() look entries up here rather than asking
        // the service again.
        juce::var songs;

        void SetUp() override
        {
            // Order matters here: the base fixture first, then sign-in, then the song list, which
            // is requested with the signed-in client.
            ClientTest::SetUp();
            signIn();
            songs = await ([&] (auto cb) { client().songs (cb); }).json;
        }

        juce::var song (const char* id) { return findSong (songs, id); }

        // Runs one download of a listed file as WAV or MP3 and returns the file and error the
        // callback gave. A callback that never comes fails the test through EXPECT_TRUE, which,
        // unlike ASSERT, may sit in a function returning a value. It then yields an empty file
        // with the text "no callback", so the caller's own checks fail readably.
        std::pair<juce::File, juce::String> fetch (const char* songId, const char* takeId, const char* fileKey,
                                                   bool wav)
        {
            const auto s = song (songId);
            const auto t = findTake (s, takeId);
            std::optional<std::pair<juce::File, juce::String>> outcome;
            client().prepare (s, t, findFile (t, fileKey), wav,
                              [&] (juce::File f, juce::String e) { outcome.emplace (f, e); });
            EXPECT_TRUE (runUntil ([&] { return outcome.has_value(); }));
            return outcome.value_or (std::make_pair (juce::File(), juce::String ("no callback")));
        }

        juce::File music() const { return tempHome.home().getChildFile ("Music/KALO"); }

        // Lists every file below dir, recursively, as paths relative to dir, sorted
        // case-sensitively so the joined list printed on failure is stable; tests count it to show
        // that no part file or stray copy is left.
        juce::StringArray filesUnder (const juce::File& dir) const
        {
            juce::StringArray names;

            for (const auto& f : dir.findChildFiles (juce::File::findFiles, true, "*"))
                names.add (f.getRelativePathFrom (dir));

            names.sort (false);
            return names;
        }
    };
} // namespace

// Each case feeds a raw service text to cleanName and expects the exact result. Separators are
// dropped and control characters become spaces, and runs of spaces collapse to one. Names of only
// dots or of nothing become Untitled, and trailing dots and spaces are trimmed. Device names get
// an underscore before any extension, and long names are cut by characters and by bytes.
TEST (CleanName, MakesServiceTextsSafeAsFileNames)
{
    struct Case
    {
        juce::String in, out;
    };

    // Byte counts for the last two cases: 80 three-byte characters are 240 bytes and stay whole at
    // the 80-character cap, while four-byte characters stop at 61, which is 244 bytes, where 62
    // would be 248.
    const Case cases[] = {
        { "  Love:/Hate?  ", "LoveHate" },
        { "a\tb", "a b" },
        { "a\r\nb", "a b" },
        { "\\/\\/", "Untitled" },
        { "", "Untitled" },
        { "one    two", "one two" },
        { "..", "Untitled" },
        { ".", "Untitled" },
        { " ... ", "Untitled" },
        { "../../etc", "....etc" },
        { ".hidden", ".hidden" },
        { juce::String::repeatedString ("x", 100), juce::String::repeatedString ("x", 80) },
        { juce::String::repeatedString (juce::String::fromUTF8 (u8"\u00e9"), 90),
          juce::String::repeatedString (juce::String::fromUTF8 (u8"\u00e9"), 80) },
        // Windows drops a trailing space or dot, so a cut that ends in one loses it.
        { juce::String::repeatedString ("a", 79) + " b", juce::String::repeatedString ("a", 79) },
        { "Demo.", "Demo" },
        { "Demo . . ", "Demo" },
        { "a\x01"
          "b\x1b"
          "[31mc",
          "a b [31mc" },
        // Windows' device names, alone or before an extension, in any case.
        { "CON", "CON_" },
        { "nul.txt", "nul_.txt" },
        { "Com1", "Com1_" },
        { "LPT9 .x", "LPT9 _.x" },
        { "CONCERT", "CONCERT" },
        { "COM10", "COM10" },
        // 80 characters, and never more bytes than leave room for a folder suffix in 255.
        { juce::String::repeatedString (juce::String::fromUTF8 (u8"\u591c"), 100),
          juce::String::repeatedString (juce::String::fromUTF8 (u8"\u591c"), 80) },
        { juce::String::repeatedString (juce::String::fromUTF8 (u8"\U0001F3B8"), 100),
          juce::String::repeatedString (juce::String::fromUTF8 (u8"\U0001F3B8"), 61) },
    };

    // Streaming the input into the failure message shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ (kalo::cleanName (c.in), c.out) << c.in;
}

// targetFor builds music folder / cleaned title / "title - Take n - file name", then " - tempo
// BPM" and " - key" when present, then the extension, all from the service objects and without
// touching disk.
TEST_F (DownloadTest, TargetNamesFollowTitleTakeFileTempoAndKey)
{
    const auto title = object ({ { "title", "Night Drive" } });
    const auto file = object ({ { "name", "Vocals" } });

    struct Case
    {
        juce::var take;
        bool wav;
        juce::String name;
    };

    // The tempo is rounded half to even: 92.4 and 92.5 both give 92, while 93.5 gives 94. A zero
    // tempo or empty key is left out, a non-numeric take number is used as text, and a key that
    // cleans to nothing becomes Untitled.
    const Case cases[] = {
        { object ({ { "number", 3 }, { "bpm", 92.4 }, { "key", "A minor" } }), true,
          "Night Drive - Take 3 - Vocals - 92 BPM - A minor.wav" },
        { object ({ { "number", 3 }, { "bpm", 0 }, { "key", "" } }), false, "Night Drive - Take 3 - Vocals.mp3" },
        { object ({ { "number", "7b" } }), true, "Night Drive - Take 7b - Vocals.wav" },
        { object ({ { "number", 1 }, { "bpm", 92.5 } }), true, "Night Drive - Take 1 - Vocals - 92 BPM.wav" },
        { object ({ { "number", 1 }, { "bpm", 93.5 } }), true, "Night Drive - Take 1 - Vocals - 94 BPM.wav" },
        { object ({ { "number", 1 }, { "key", "<>|" } }), true, "Night Drive - Take 1 - Vocals - Untitled.wav" },
    };

    for (const auto& c : cases)
    {
        const auto target = client().targetFor (title, c.take, file, c.wav);
        EXPECT_EQ (target.getFileName(), c.name);
        EXPECT_EQ (target.getParentDirectory(), music().getChildFile ("Night Drive"));
    }

    // A title made only of forbidden characters cleans to Untitled, both for the folder and for
    // the first part of the name.
    const auto forbidden =
        client().targetFor (object ({ { "title", "?*?" } }), object ({ { "number", 1 } }), file, true);
    EXPECT_EQ (forbidden.getParentDirectory(), music().getChildFile ("Untitled"));
    EXPECT_EQ (forbidden.getFileName(), "Untitled - Take 1 - Vocals.wav");

    // Dot-only title and file name must still give a path inside the music folder.
    const auto dots = client().targetFor (object ({ { "title", ".." } }), object ({ { "number", 1 } }),
                                          object ({ { "name", ".." } }), true);
    EXPECT_TRUE (dots.isAChildOf (music()));

    EXPECT_FALSE (music().exists()) << "targetFor touches nothing on disk";
}

// Downloads one file in both formats and checks that the bytes are really audio: the WAV must open
// with JUCE's WAV reader, and the MP3 must begin with an ID3 tag or an MPEG frame sync.
TEST_F (DownloadTest, FetchesRealWavAndMp3Files)
{
    const auto [wavFile, wavError] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveVocals, true);
    ASSERT_TRUE (wavError.isEmpty()) << wavError;
    EXPECT_EQ (wavFile.getParentDirectory(), music().getChildFile (demo::nightDriveTitle));
    EXPECT_TRUE (wavFile.getFileName().startsWith ("Night Drive - Take 1 - Vocals - 92 BPM"));

    juce::WavAudioFormat wavFormat;
    // Once createReaderFor returns a reader, the reader owns the stream, and with true the stream
    // is also deleted on failure, so release() hands it over without a leak.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wavFormat.createReaderFor (wavFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 0);

    const auto [mp3File, mp3Error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveVocals, false);
    ASSERT_TRUE (mp3Error.isEmpty()) << mp3Error;
    EXPECT_EQ (mp3File.getFileExtension(), ".mp3");

    juce::MemoryBlock mp3;
    mp3File.loadFileAsData (mp3);
    ASSERT_GT (mp3.getSize(), 4u);
    const auto* bytes = static_cast<const juce::uint8*> (mp3.getData());
    const bool id3 = std::memcmp (bytes, "ID3", 3) == 0;
    // Frame sync is eleven set bits: all of the first byte and the top three bits of the second.
    const bool frameSync = bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
    EXPECT_TRUE (id3 || frameSync);

    // Two requests only, with the format as their one difference, and the Authorization header
    // shows the signed-in token went along.
    const auto sent = requestsTo ("/api/desktop/file");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].query, "song=night-drive&file=" + std::string (demo::nightDriveVocals) + "&format=wav");
    EXPECT_EQ (sent[1].query, "song=night-drive&file=" + std::string (demo::nightDriveVocals) + "&format=mp3");
    EXPECT_FALSE (sent[0].header ("Authorization").empty());

    // Exactly the two finished files: no part file is left beside them.
    EXPECT_EQ (filesUnder (music()).size(), 2) << filesUnder (music()).joinIntoString (", ");
}

// An existing file at the target path is returned at once: the callback runs inside prepare,
// before any loop pumping, and no request reaches the service.
TEST_F (DownloadTest, PresentFileIsReportedAtOnceWithoutARequest)
{
    const auto s = song (demo::loveHateId);
    const auto t = findTake (s, demo::loveHateTake1);
    const auto f = findFile (t, demo::loveHateMix);
    const auto target = client().targetFor (s, t, f, true);
    ASSERT_TRUE (target.create());
    target.replaceWithText ("anything");

    // Cleared so that the sign-in and song-list requests made in SetUp don't count.
    service->clearRequests();
    bool called = false;
    client().prepare (s, t, f, true,
                      [&] (juce::File file, juce::String error)
                      {
                          called = true;
                          EXPECT_EQ (file, target);
                          EXPECT_TRUE (error.isEmpty());
                      });

    EXPECT_TRUE (called);
    // Gives a late request time to arrive before checking that none did.
    pump (100);
    EXPECT_TRUE (service->requests().empty());
    EXPECT_EQ (target.getParentDirectory().getFileName(), "LoveHate Live");
}

// Each failing status and body must give an empty file and leave nothing in the music folder. The
// error is the body's "error" field when there is one, and "Download failed." for an empty or
// non-JSON body.
TEST_F (DownloadTest, ServiceErrorsAreReportedAndLeaveNothing)
{
    struct Case
    {
        int status;
        std::string body;
        juce::String error;
    };

    const Case cases[] = {
        { 404, R"({"error":"That file is gone."})", "That file is gone." },
        { 404, "", "Download failed." },
        { 500, "<html>oops</html>", "Download failed." },
        { 401, R"({"error":"Who are you?"})", "Who are you?" },
    };

    for (const auto& c : cases)
    {
        Fault f;
        f.status = c.status;
        f.body = c.body;
        service->setFault ("GET", "/api/desktop/file", f);

        const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveDrums, true);
        EXPECT_EQ (file, juce::File());
        EXPECT_EQ (error, c.error);
        // filesUnder on a folder that doesn't exist is empty too, so this also accepts a music
        // folder that was never made.
        EXPECT_TRUE (filesUnder (music()).isEmpty());
    }

    // A download answered 401 leaves the sign-in alone.
    EXPECT_TRUE (client().isSignedIn());
}

// A stale part file at the target name plus ".part" must be neither written into nor left behind.
// The finished file starts with RIFF rather than the 12000 stale bytes (twelve characters times
// 1000), and it equals a fresh download byte for byte.
TEST_F (DownloadTest, LeftOverPartFileIsReplacedNotAppended)
{
    const auto s = song (demo::nightDriveId);
    const auto t = findTake (s, demo::nightDriveTake1);
    const auto target = client().targetFor (s, t, findFile (t, demo::nightDriveBass), true);
    const auto part = target.getSiblingFile (target.getFileName() + ".part");
    ASSERT_TRUE (part.create());
    part.replaceWithText (juce::String::repeatedString ("stale bytes ", 1000));

    const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveBass, true);
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_FALSE (part.exists());

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    EXPECT_EQ (std::memcmp (data.getData(), "RIFF", 4), 0);

    // Same bytes as a clean download.
    file.deleteFile();
    const auto [again, againError] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveBass, true);
    juce::MemoryBlock clean;
    again.loadFileAsData (clean);
    EXPECT_EQ (data, clean);
}

// Each cut must fail with the generic text and leave nothing in the music folder, and a later try
// without the fault must still succeed.
TEST_F (DownloadTest, CutOffDownloadFailsAndLeavesNoFile)
{
    // Broken off right after the answer began, and in the middle of the body.
    for (const long long keptBytes : { 1000LL, 200000LL })
    {
        Fault f;
        f.dropAfterBytes = keptBytes;
        service->setFault ("GET", "/api/desktop/file", f);

        const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveKeys, true);
        EXPECT_EQ (file, juce::File()) << keptBytes;
        EXPECT_EQ (error, "Download failed.") << keptBytes;
        EXPECT_TRUE (filesUnder (music()).isEmpty()) << filesUnder (music()).joinIntoString (", ");
    }

    // The next try, with the connection fine again, brings the whole file.
    service->clearFaults();
    const auto [retried, retryError] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveKeys, true);
    EXPECT_TRUE (retryError.isEmpty()) << retryError;
    EXPECT_TRUE (retried.existsAsFile());
    // Bigger than the second cut point, which shows that the 200000-byte cut fell inside the body.
    EXPECT_GT (retried.getSize(), 200000);
}

// Drips the body in 64 KiB chunks 20 ms apart, then compares the result with a download made
// without the fault: the same size means nothing was lost across the many reads.
TEST_F (DownloadTest, SlowDripStillArrivesWhole)
{
    Fault f;
    f.dripChunkBytes = 64 * 1024;
    f.dripDelayMs = 20;
    service->setFault ("GET", "/api/desktop/file", f);

    const auto [file, error] = fetch (demo::openRoadId, demo::openRoadTake1, demo::openRoadGuitar, true);
    ASSERT_TRUE (error.isEmpty()) << error;

    service->clearFaults();
    file.deleteFile();
    const auto [again, againError] = fetch (demo::openRoadId, demo::openRoadTake1, demo::openRoadGuitar, true);
    EXPECT_EQ (again.getSize(), file.getSize());
}

TEST_F (DownloadTest, UnwritableSongFolderReportsItAndKeepsWhatIsThere)
{
    // A file where the song's folder should be.
    const auto folder = music().getChildFile (demo::nightDriveTitle);
    ASSERT_TRUE (folder.create());
    folder.replaceWithText ("my notes");

    // The song folder can't be made because a file has its name; prepare must report the save
    // error and must neither replace nor delete that file.
    const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveMix, true);
    EXPECT_EQ (file, juce::File());
    EXPECT_EQ (error, "Couldn't save the file in Music/KALO.");
    EXPECT_EQ (folder.loadFileAsString(), "my notes");
}

// The song list was loaded in SetUp before the stop, so the lookups still work while every request
// now fails to connect.
TEST_F (DownloadTest, UnreachableServiceIsReported)
{
    service->stop();
    const auto s = song (demo::nightDriveId);
    const auto t = findTake (s, demo::nightDriveTake1);
    std::optional<juce::String> error;
    client().prepare (s, t, findFile (t, demo::nightDriveMix), true, [&] (juce::File, juce::String e) { error = e; });
    ASSERT_TRUE (runUntil ([&] { return error.has_value(); }));
    EXPECT_EQ (*error, "Can't reach KALO.");
}

// Service texts with separators, dot names, line breaks or tabs must give a target exactly two
// levels below the music folder, with no separator or control character in either level.
TEST_F (DownloadTest, ServiceTextsNeverSteerTheTargetOutOfItsSongFolder)
{
    struct Case
    {
        const char* what;
        juce::var song, take, file;
    };

    const Case cases[] = {
        { "take number climbing out", object ({ { "title", "Night Drive" } }), object ({ { "number", "/../../x" } }),
          object ({ { "name", "Mix" } }) },
        { "take number as a folder", object ({ { "title", "Night Drive" } }), object ({ { "number", "a/b\\c" } }),
          object ({ { "name", "Mix" } }) },
        { "dots everywhere", object ({ { "title", ".." } }), object ({ { "number", ".." } }),
          object ({ { "name", ".." } }) },
        { "key climbing out", object ({ { "title", "Night Drive" } }),
          object ({ { "number", 1 }, { "key", "/../../../etc/passwd" } }), object ({ { "name", "Mix" } }) },
        { "absolute file name", object ({ { "title", "/tmp" } }), object ({ { "number", 1 } }),
          object ({ { "name", "/tmp/evil" } }) },
        { "line breaks and tabs", object ({ { "title", "a\nb" } }), object ({ { "number", "1\r\n2" } }),
          object ({ { "name", "x\ty" } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = client().targetFor (c.song, c.take, c.file, true);

        // Exactly Music/KALO / song folder / file name.
        EXPECT_EQ (target.getParentDirectory().getParentDirectory(), music());
        EXPECT_FALSE (target.getFileName().containsAnyOf ("/\\\r\n\t"));
        EXPECT_FALSE (target.getParentDirectory().getFileName().containsAnyOf ("/\\\r\n\t"));
    }

    // A file where a climbing take number used to point is never offered as the take's file.
    const auto outside = tempHome.home().getChildFile ("x - Mix.wav");
    outside.replaceWithText ("not a take");
    const auto s = object ({ { "id", "night-drive" }, { "title", "Night Drive" } });
    const auto t = object ({ { "number", "/../../../x" } });
    const auto f = object ({ { "name", "Mix" }, { "file", "nd-1-mix" } });

    std::optional<std::pair<juce::File, juce::String>> outcome;
    client().prepare (s, t, f, true, [&] (juce::File file, juce::String e) { outcome.emplace (file, e); });
    ASSERT_TRUE (runUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (outcome->second.isEmpty()) << outcome->second;
    EXPECT_TRUE (outcome->first.isAChildOf (music()));
    EXPECT_EQ (outside.loadFileAsString(), "not a take");
}

// Names far beyond the limit: 90 three-byte characters make 270 bytes and 90 four-byte ones make
// 360, each over 255 on its own, and they fill title, file name and key at once. The cut must keep
// the take part and the extension and keep file and folder within 255 bytes. It must fall on a
// character boundary and give a name the file system accepts when prepare really writes it.
TEST_F (DownloadTest, LongNamesAreCutToFitTheFileSystem)
{
    const auto cjk = juce::String::repeatedString (juce::String::fromUTF8 (u8"\u591c"), 90);       // 3 bytes each
    const auto emoji = juce::String::repeatedString (juce::String::fromUTF8 (u8"\U0001F3B8"), 90); // 4 bytes each

    struct Case
    {
        const char* what;
        juce::String title, name, key;
    };

    const Case cases[] = {
        { "three-byte characters", cjk, cjk, cjk },
        { "four-byte characters", emoji, emoji, emoji },
        { "long title only", emoji, "Vocals", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto s = object ({ { "id", "night-drive" }, { "title", c.title } });
        const auto t = object ({ { "number", 12 }, { "bpm", 120 }, { "key", c.key } });
        const auto f = object ({ { "name", c.name }, { "file", "nd-1-mix" } });

        const auto target = client().targetFor (s, t, f, true);
        const auto name = target.getFileName();
        const auto folder = target.getParentDirectory().getFileName();

        EXPECT_LE (name.getNumBytesAsUTF8(), 255u);
        EXPECT_LE (folder.getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (name.contains (" - Take 12 - "));
        EXPECT_TRUE (name.endsWith (".wav"));

        // Cut between characters only: the name survives a round trip through UTF-8.
        EXPECT_EQ (juce::String::fromUTF8 (name.toRawUTF8()), name);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()));

        std::optional<std::pair<juce::File, juce::String>> outcome;
        client().prepare (s, t, f, true, [&] (juce::File file, juce::String e) { outcome.emplace (file, e); });
        ASSERT_TRUE (runUntil ([&] { return outcome.has_value(); }));
        EXPECT_TRUE (outcome->second.isEmpty()) << outcome->second;
        EXPECT_TRUE (target.existsAsFile());
    }
}

// "Night Drive" and "night drive?" clean to names that differ only by case, which some file
// systems treat as one, so both get a suffix starting " (". The twice-listed "third" stays one
// song under its plain name.
TEST_F (DownloadTest, SongsSharingATitleGetFoldersOfTheirOwn)
{
    // Titles that clean to one folder name, told apart by case only or by forbidden characters.
    Fault list;
    // A status of 200 with a body turns the fault into a full replacement answer for the songs
    // list.
    list.status = 200;
    list.body = R"([
        {"id":"first","title":"Night Drive","takes":[]},
        {"id":"second","title":"night drive?","takes":[]},
        {"id":"third","title":"Open Road","takes":[]},
        {"id":"third","title":"Open Road","takes":[]}
    ])";
    service->setFault ("GET", "/api/desktop/songs", list);
    const auto listed = await ([&] (auto cb) { client().songs (cb); });
    ASSERT_TRUE (listed.succeeded());

    const auto take = object ({ { "number", 1 } });
    const auto file = object ({ { "name", "Mix" }, { "file", "nd-1-mix" } });
    // Folder for the song at index in the replaced list, with the same take and file each time.
    const auto folderOf = [&] (int index)
    { return client().targetFor (listed.json[index], take, file, true).getParentDirectory(); };

    EXPECT_NE (folderOf (0).getFileName().toLowerCase(), folderOf (1).getFileName().toLowerCase());
    EXPECT_TRUE (folderOf (0).getFileName().startsWith ("Night Drive ("));
    EXPECT_TRUE (folderOf (1).getFileName().startsWith ("night drive ("));

    // Stable: the same song keeps its folder when the list is read again.
    const auto firstFolder = folderOf (0);
    await ([&] (auto cb) { client().songs (cb); });
    EXPECT_EQ (folderOf (0), firstFolder);

    // A song listed twice is still one song, and keeps the plain name.
    EXPECT_EQ (folderOf (2).getFileName(), "Open Road");

    // One song's file is not the other's.
    const auto present = client().targetFor (listed.json[0], take, file, true);
    ASSERT_TRUE (present.create());
    // With the first song's file present, the second song's target must be a different path.
    EXPECT_FALSE (client().targetFor (listed.json[1], take, file, true).exists());
}

// Three prepare calls for one file, two on this client and one on a second client object in the
// same process, must share one request and all report the same finished file. The synthetic file
// is 3 << 20 = 3145728 bytes. At 64 KiB every 20 ms that is 48 chunks and at least about 960 ms,
// so the later calls arrive while the transfer runs.
TEST_F (DownloadTest, OverlappingDownloadsOfOneFileShareOneTransfer)
{
    constexpr long long size = 3 << 20;
    service->addSyntheticFile ("night-drive", "shared-file", size);

    // Slow enough that every call below arrives while the first transfer is still running.
    Fault slow;
    slow.dripChunkBytes = 64 * 1024;
    slow.dripDelayMs = 20;
    service->setFault ("GET", "/api/desktop/file", slow);

    const auto s = object ({ { "id", "night-drive" }, { "title", "Night Drive" } });
    const auto t = object ({ { "number", 1 } });
    const auto f = object ({ { "name", "Shared" }, { "file", "shared-file" } });

    // A second plug-in instance in the same process counts too.
    KaloApi otherInstance;
    std::vector<std::pair<juce::File, juce::String>> outcomes;
    const auto record = [&] (juce::File file, juce::String e) { outcomes.emplace_back (file, e); };

    client().prepare (s, t, f, true, record);
    // Waiting for the first request makes sure the transfer has started before the other two
    // calls.
    ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/desktop/file").empty(); }));
    client().prepare (s, t, f, true, record);
    otherInstance.prepare (s, t, f, true, record);

    ASSERT_TRUE (runUntil ([&] { return outcomes.size() == 3; }));
    const auto target = client().targetFor (s, t, f, true);

    for (const auto& [file, error] : outcomes)
    {
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (file, target);
    }

    // One request and one file: the later calls waited on the first transfer instead of starting
    // their own.
    EXPECT_EQ (requestsTo ("/api/desktop/file").size(), 1u);
    EXPECT_EQ (target.getSize(), size);
    EXPECT_EQ (filesUnder (music()).size(), 1) << filesUnder (music()).joinIntoString (", ");
}

// An error body of 100000 opening brackets would nest that deep in a parser that descends once per
// bracket; the client must give the generic text instead, as for any body it can't read.
TEST_F (DownloadTest, DeeplyNestedErrorAnswerIsRefusedUnparsed)
{
    Fault f;
    f.status = 404;
    f.body = std::string (100000, '[');
    service->setFault ("GET", "/api/desktop/file", f);

    const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveDrums, true);
    EXPECT_EQ (file, juce::File());
    EXPECT_EQ (error, "Download failed.");
}

// createExclusively must refuse, with a negative result, any name that already exists, including a
// symbolic link to a file and one pointing at nothing. Following the dangling link would have
// created "nowhere", which the check after the loop rules out.
TEST (PartFile, IsCreatedExclusivelyAndNeverThroughALink)
{
    kalo::test::ScopedTempHome home;
    const auto folder = home.home().getChildFile ("songs");
    ASSERT_TRUE (folder.createDirectory());
    const auto victim = home.home().getChildFile ("victim.txt");
    victim.replaceWithText ("precious");

    // Names that already exist, as a file, a link to a file and a dangling link, are never opened.
    const auto existing = folder.getChildFile ("existing.part");
    existing.replaceWithText ("keep");
    const auto link = folder.getChildFile ("link.part");
    ASSERT_TRUE (victim.createSymbolicLink (link, true));
    const auto dangling = folder.getChildFile ("dangling.part");
    ASSERT_TRUE (home.home().getChildFile ("nowhere").createSymbolicLink (dangling, true));

    for (const auto& name : { existing, link, dangling })
        EXPECT_LT (kalo::PartFile::createExclusively (name), 0) << name.getFileName();

    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_EQ (existing.loadFileAsString(), "keep");
    EXPECT_FALSE (home.home().getChildFile ("nowhere").exists());

    // Two part files for one target are two files, and an unfinished one leaves nothing behind.
    const auto target = folder.getChildFile ("Song - Take 1 - Mix.wav");
    juce::File first;

    {
        // Two PartFiles for one target get distinct names that start with the target's name and
        // end in ".part". Committing a moves its bytes onto the target, while b, destroyed
        // uncommitted at the end of the block, removes its own part file.
        kalo::PartFile a (target), b (target);
        ASSERT_TRUE (a.isOpen() && b.isOpen());
        EXPECT_NE (a.getFile(), b.getFile());
        EXPECT_TRUE (a.getFile().getFileName().startsWith (target.getFileName()));
        EXPECT_TRUE (a.getFile().getFileName().endsWith (".part"));

        ASSERT_TRUE (a.write ("RIFF", 4));
        ASSERT_TRUE (a.commit());
        first = b.getFile();
    }

    EXPECT_EQ (target.loadFileAsString(), "RIFF");
    EXPECT_FALSE (first.exists());

    // A target name near the limit still leaves room for the part file's own suffix.
    const auto longTarget = folder.getChildFile (juce::String::repeatedString ("x", 251) + ".wav");
    // 251 x's plus ".wav" is 255 bytes, the whole limit, so appending a suffix to it unchanged
    // could not fit.
    kalo::PartFile longPart (longTarget);
    ASSERT_TRUE (longPart.isOpen());
    EXPECT_LE (longPart.getFile().getFileName().getNumBytesAsUTF8(), 255u);
}
