#include "client/ClientFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

using kalo::local::Fault;
using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : fields)
            o->setProperty (name, value);

        return juce::var (o);
    }

    class DownloadTest : public ClientTest
    {
    protected:
        juce::var songs;

        void SetUp() override
        {
            ClientTest::SetUp();
            signIn();
            songs = await ([&] (auto cb) { client().songs (cb); }).json;
        }

        juce::var song (const char* id) { return findSong (songs, id); }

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

TEST (CleanName, MakesServiceTextsSafeAsFileNames)
{
    struct Case
    {
        juce::String in, out;
    };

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
        { juce::String::repeatedString ("a", 79) + " b", juce::String::repeatedString ("a", 79) + " " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cleanName (c.in), c.out) << c.in;
}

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

    const auto forbidden =
        client().targetFor (object ({ { "title", "?*?" } }), object ({ { "number", 1 } }), file, true);
    EXPECT_EQ (forbidden.getParentDirectory(), music().getChildFile ("Untitled"));
    EXPECT_EQ (forbidden.getFileName(), "Untitled - Take 1 - Vocals.wav");

    const auto dots = client().targetFor (object ({ { "title", ".." } }), object ({ { "number", 1 } }),
                                          object ({ { "name", ".." } }), true);
    EXPECT_TRUE (dots.isAChildOf (music()));

    EXPECT_FALSE (music().exists()) << "targetFor touches nothing on disk";
}

TEST_F (DownloadTest, FetchesRealWavAndMp3Files)
{
    const auto [wavFile, wavError] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveVocals, true);
    ASSERT_TRUE (wavError.isEmpty()) << wavError;
    EXPECT_EQ (wavFile.getParentDirectory(), music().getChildFile (demo::nightDriveTitle));
    EXPECT_TRUE (wavFile.getFileName().startsWith ("Night Drive - Take 1 - Vocals - 92 BPM"));

    juce::WavAudioFormat wavFormat;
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
    const bool frameSync = bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
    EXPECT_TRUE (id3 || frameSync);

    const auto sent = requestsTo ("/api/desktop/file");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].query, "song=night-drive&file=" + std::string (demo::nightDriveVocals) + "&format=wav");
    EXPECT_EQ (sent[1].query, "song=night-drive&file=" + std::string (demo::nightDriveVocals) + "&format=mp3");
    EXPECT_FALSE (sent[0].header ("Authorization").empty());

    EXPECT_EQ (filesUnder (music()).size(), 2) << filesUnder (music()).joinIntoString (", ");
}

TEST_F (DownloadTest, PresentFileIsReportedAtOnceWithoutARequest)
{
    const auto s = song (demo::loveHateId);
    const auto t = findTake (s, demo::loveHateTake1);
    const auto f = findFile (t, demo::loveHateMix);
    const auto target = client().targetFor (s, t, f, true);
    ASSERT_TRUE (target.create());
    target.replaceWithText ("anything");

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
    pump (100);
    EXPECT_TRUE (service->requests().empty());
    EXPECT_EQ (target.getParentDirectory().getFileName(), "LoveHate Live");
}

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
        EXPECT_TRUE (filesUnder (music()).isEmpty());
    }

    // A download answered 401 leaves the sign-in alone.
    EXPECT_TRUE (client().isSignedIn());
}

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
    EXPECT_GT (retried.getSize(), 200000);
}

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

    const auto [file, error] = fetch (demo::nightDriveId, demo::nightDriveTake1, demo::nightDriveMix, true);
    EXPECT_EQ (file, juce::File());
    EXPECT_EQ (error, "Couldn't save the file in Music/KALO.");
    EXPECT_EQ (folder.loadFileAsString(), "my notes");
}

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
