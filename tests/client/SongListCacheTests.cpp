/*
 * Tests that the client keeps each loaded song list in a file of its own under the cache folder
 * and can read it back. The fixture signs in through the local service and loads songs with
 * client().songs, which writes the file as a side effect. The tests then check that file directly
 * with songListCache::read or write, or through client().keptSongs. They cover file and folder
 * modes, the XDG_CACHE_HOME rule, folder naming after a read-back, refusal of spoiled files,
 * removal on sign-out, and offline calls that answer without any request. Service faults are set
 * on one route and cleared after each case.
 */
#include "client/ClientFixture.h"
#include "service/ClientConstants.h"

#include <filesystem>
#include <sys/stat.h>

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    // Returns just the permission bits of the path, or -1 when stat fails, so a missing file can
    // never compare equal to 0700 or 0600.
    int modeOf (const juce::File& f)
    {
        struct stat info = {};
        // Masking with 07777 drops the file-type bits: a directory reporting 040700 comes out as
        // 0700.
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    // Turning var trees into JSON text lets whole song lists be compared as plain strings.
    juce::String jsonOf (const juce::var& v) { return juce::JSON::toString (v, true); }

    class SongListCacheTest : public ClientTest
    {
    protected:
        // The folder expected when XDG_CACHE_HOME points nowhere usable; the first test compares
        // it with KaloApi::cacheDir().
        juce::File cacheFolder() const { return tempHome.home().getChildFile (".cache/KALO"); }

        juce::File keptFileOf (const juce::String& token) const
        {
            // songListCache::fileFor derives the path from the token. The first test checks that
            // the token itself shows up neither in the name nor in the content.
            return kalo::songListCache::fileFor (KaloApi::cacheDir(), token);
        }

        // Lists the folder's direct entries, without recursion, so a temporary file left beside
        // the kept one would show up here.
        juce::StringArray cacheEntries() const
        {
            juce::StringArray names;

            for (const auto& f : cacheFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());

            return names;
        }

        /** The client's answer to a load from its cache. */
        std::optional<kalo::KeptSongList> keptByClient()
        {
            // The outer optional records whether the callback ran at all. The inner one is the
            // client's answer, which may itself be empty.
            std::optional<std::optional<kalo::KeptSongList>> answer;
            client().keptSongs ([&answer] (std::optional<kalo::KeptSongList> kept) { answer = std::move (kept); });
            // If the callback never comes, the test fails, and value_or below hands back an empty
            // answer.
            EXPECT_TRUE (runUntil ([&] { return answer.has_value(); })) << "no callback";
            return answer.value_or (std::nullopt);
        }

        /** Signs in and loads the songs, which keeps them; returns the answer. */
        juce::var loadSongs()
        {
            // Loading through the client is what writes the cache file, so tests that inspect the
            // file call this first.
            const auto result = await ([this] (auto cb) { client().songs (cb); });
            EXPECT_TRUE (result.succeeded()) << result.error;
            return result.json;
        }
    };
} // namespace

TEST_F (SongListCacheTest, ALoadedListIsKeptOwnerOnlyInTheCacheFolderWithoutTheToken)
{
    const auto token = signIn();
    // Two clock reads around the load give the bounds that loadedAt must fall between when the
    // list is read back.
    const auto before = juce::Time::getCurrentTime();
    const auto songs = loadSongs();
    const auto after = juce::Time::getCurrentTime();

    EXPECT_EQ (KaloApi::cacheDir(), cacheFolder()) << "$XDG_CACHE_HOME/KALO";
    EXPECT_EQ (modeOf (cacheFolder()), 0700);

    const auto file = keptFileOf (token);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), cacheFolder());
    EXPECT_EQ (modeOf (file), 0600);
    // Exactly one entry must remain, the kept file itself.
    EXPECT_EQ (cacheEntries(), juce::StringArray (file.getFileName())) << "no temporary file is left";

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains (token)) << "the cache holds no secret";
    EXPECT_FALSE (file.getFileName().contains (token));

    // Read back through the client, as the window does when KALO can't be reached.
    const auto kept = keptByClient();
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (jsonOf (kept->songs), jsonOf (songs));
    // Compared in milliseconds, the unit both times are reduced to here.
    EXPECT_GE (kept->loadedAt.toMilliseconds(), before.toMilliseconds());
    EXPECT_LE (kept->loadedAt.toMilliseconds(), after.toMilliseconds());
}

TEST_F (SongListCacheTest, TheCacheFolderFollowsXdgElseHomeCache)
{
    // An absolute folder inside the temporary home, used as the XDG value in the third case.
    const auto elsewhere = tempHome.home().getChildFile ("xdg-cache");
    const auto elsewherePath = elsewhere.getFullPathName();

    struct Case
    {
        const char* what;
        const char* value; // null: unset
        juce::File expected;
    };

    // A relative value is ignored, just like an unset one, and both fall back to the home cache
    // folder.
    const Case cases[] = {
        { "unset", nullptr, tempHome.home().getChildFile (".cache/KALO") },
        { "relative, which XDG does not allow", "relative/cache", tempHome.home().getChildFile (".cache/KALO") },
        { "absolute", elsewherePath.toRawUTF8(), elsewhere.getChildFile ("KALO") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.value == nullptr)
            ::unsetenv ("XDG_CACHE_HOME");
        else
            ::setenv ("XDG_CACHE_HOME", c.value, 1);

        // The variable changes between cases, so cacheDir is expected to read it on every call and
        // to create the folder with mode 0700.
        EXPECT_EQ (KaloApi::cacheDir(), c.expected);
        EXPECT_TRUE (c.expected.isDirectory());
        EXPECT_EQ (modeOf (c.expected), 0700);
    }
}

TEST_F (SongListCacheTest, KeptSongsGoToTheFoldersTheirFilesWereFetchedInto)
{
    // Two songs whose titles clean to the same folder name each get their own folder, named from the list:
    // read back from the cache, the list must name them the same way, or fetched files would not be found.
    kalo::local::Song twin;
    // Same title as Night Drive under another id, so both titles clean to the same folder name.
    twin.id = "night-drive-2";
    twin.title = demo::nightDriveTitle;
    options.extraSongs.push_back (twin);
    // Resetting the service and running SetUp again builds a fresh fixture whose service also
    // serves the extra song.
    service.reset();
    SetUp();

    signIn();
    const auto songs = loadSongs();
    const auto nightDrive = findSong (songs, demo::nightDriveId);
    const auto folderWhenLoaded = client().songFolder (nightDrive);
    // The title alone is not the folder name, because the twin has to be told apart.
    ASSERT_NE (folderWhenLoaded.getFileName(), juce::String (demo::nightDriveTitle));

    // A client started offline knows the list only from the cache.
    destroyClient();
    ASSERT_TRUE (keptByClient().has_value());
    // Full paths are compared, so the read-back list must lead to the very folder the fetched
    // files went into.
    EXPECT_EQ (client().songFolder (nightDrive), folderWhenLoaded);
}

TEST_F (SongListCacheTest, AFailedOrEmptyHandedLoadKeepsTheListKeptBefore)
{
    const auto token = signIn();
    const auto songs = loadSongs();

    struct Case
    {
        const char* what;
        kalo::local::Fault fault;
    };

    // malformedJson makes the body unparsable; dropAfterBytes cuts the answer off after 40 bytes.
    kalo::local::Fault broken;
    broken.malformedJson = true;
    kalo::local::Fault cut;
    cut.dropAfterBytes = 40;

    // The first case is a 500 answer with an error body.
    for (const auto& c : { Case { "error answer", { 500, R"({"error":"Down for a moment."})" } },
                           Case { "not JSON", broken }, Case { "broken off", cut } })
    {
        SCOPED_TRACE (c.what);
        // Only the songs route misbehaves; signing in is left alone.
        service->setFault ("GET", "/api/desktop/songs", c.fault);
        // A 200 that is not JSON reads as no songs at all; like a failure, it is no list to keep.
        await ([this] (auto cb) { client().songs (cb); });

        // The file is read directly with the token, so the check does not depend on what the
        // client holds after the bad load.
        const auto kept = kalo::songListCache::read (keptFileOf (token), token);
        ASSERT_TRUE (kept.has_value());
        EXPECT_EQ (jsonOf (kept->songs), jsonOf (songs));
        // Cleared so that each case meets only its own fault.
        service->clearFaults();
    }
}

TEST_F (SongListCacheTest, CorruptTruncatedOrForeignFilesAreRefused)
{
    const auto token = signIn();
    loadSongs();
    const auto file = keptFileOf (token);
    const auto good = file.loadFileAsString();
    // The unspoiled file must read first. A refusal below can then only come from that case's
    // change.
    ASSERT_TRUE (kalo::songListCache::read (file, token).has_value());

    // What another sign-in kept, renamed to this one's file.
    const auto otherFile = keptFileOf ("another-sign-in");
    // A valid file for another token. Its content, copied under this token's name, must not read
    // with this token.
    ASSERT_TRUE (kalo::songListCache::write (otherFile, "another-sign-in", juce::JSON::parse ("[{\"id\":\"x\"}]"),
                                             juce::Time::getCurrentTime()));
    const auto foreign = otherFile.loadFileAsString();

    // The good file with one field changed (or removed, for a void value).
    const auto changed = [&good] (const char* field, juce::var value)
    {
        // Each call parses the good text again, so one case's change never carries over into
        // another case.
        auto kept = juce::JSON::parse (good);

        // A void var, like the {} passed for "no time", removes the field instead of setting it.
        if (value.isVoid())
            kept.getDynamicObject()->removeProperty (field);
        else
            kept.getDynamicObject()->setProperty (field, value);

        return juce::JSON::toString (kept, true);
    };

    // clone gives the array a copy of its own, because a copied var shares its array.
    auto songsWithANumber = juce::JSON::parse (good)["songs"].clone();
    songsWithANumber.append (42);

    struct Case
    {
        const char* what;
        std::function<void()> spoil;
    };

    const Case cases[] = {
        { "empty", [&] { file.replaceWithText ({}); } },
        { "truncated", [&] { file.replaceWithText (good.substring (0, good.length() / 2)); } },
        { "not JSON", [&] { file.replaceWithText ("<html>cached page</html>"); } },
        { "nested past the limit", [&] { file.replaceWithText (juce::String::repeatedString ("[", 100000)); } },
        { "ends in a minus sign", [&] { file.replaceWithText ("-"); } },
        { "a list without its frame", [&] { file.replaceWithText ("[{\"id\":\"x\"}]"); } },
        { "another kind of file", [&] { file.replaceWithText (changed ("kind", "KALO lyrics")); } },
        { "another version", [&] { file.replaceWithText (changed ("version", 2)); } },
        { "another sign-in's", [&] { file.replaceWithText (foreign); } },
        { "another sign-in's key", [&] { file.replaceWithText (changed ("key", "0123456789abcdef")); } },
        { "songs not a list", [&] { file.replaceWithText (changed ("songs", "Night Drive")); } },
        { "a song that is no record", [&] { file.replaceWithText (changed ("songs", songsWithANumber)); } },
        { "no time", [&] { file.replaceWithText (changed ("loadedAt", {})); } },
        { "time as text", [&] { file.replaceWithText (changed ("loadedAt", "yesterday")); } },
        { "too big",
          [&]
          {
              // The good text goes in first, so only the size differs from a readable file.
              file.replaceWithText (good);
              // Grows the file to songListBytes plus 1 MiB (1 << 20 = 1048576 bytes), padding it
              // with zero bytes.
              std::filesystem::resize_file (file.getFullPathName().toStdString(),
                                            kalo::answerLimits::songListBytes + (1 << 20));
          } },
        { "a folder", [&] { file.createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starting from nothing lets "a folder" create a directory at the path and lets every text
        // case write a fresh file.
        file.deleteRecursively();
        c.spoil();

        EXPECT_FALSE (kalo::songListCache::read (file, token).has_value());
        // Both the direct read and the client's own load must refuse the file.
        EXPECT_FALSE (keptByClient().has_value());
    }

    // The good file still reads: the cases above fail for what they spoil.
    file.deleteRecursively();
    file.replaceWithText (good);
    EXPECT_TRUE (keptByClient().has_value());
}

TEST_F (SongListCacheTest, SigningOutRemovesThatSignInsListOnly)
{
    // Another token's file, written before any sign-in, which must outlive every sign-out below.
    const auto other = keptFileOf ("someone-else");
    ASSERT_TRUE (
        kalo::songListCache::write (other, "someone-else", juce::JSON::parse ("[]"), juce::Time::getCurrentTime()));

    struct Case
    {
        const char* what;
        std::function<void (KaloApi&, const juce::String& token)> signOut;
    };

    // Three routes to signing out: clearing the token, replacing it, and KALO answering 401 once
    // the token is revoked.
    const Case cases[] = {
        { "disconnect", [] (KaloApi& c, const juce::String&) { c.setToken ({}); } },
        { "another sign-in", [] (KaloApi& c, const juce::String&) { c.setToken ("a-new-sign-in"); } },
        { "rejected by KALO",
          [this] (KaloApi& c, const juce::String& token)
          {
              service->revoke (token.toStdString());
              // The 401 answer on its own must sign the client out and remove the kept file.
              EXPECT_EQ (await ([&c] (auto cb) { c.songs (cb); }).status, 401);
              EXPECT_FALSE (c.isSignedIn());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case signs in afresh, so it gets its own token and its own file.
        const auto token = signIn();
        loadSongs();
        ASSERT_TRUE (keptFileOf (token).existsAsFile());

        c.signOut (client(), token);
        EXPECT_FALSE (keptFileOf (token).exists());
        EXPECT_TRUE (other.existsAsFile()) << "another account's list stays";
    }
}

TEST_F (SongListCacheTest, AListArrivingAfterSignOutIsNotKept)
{
    const auto token = signIn();

    kalo::local::Fault slow;
    // The 600 ms delay keeps the answer pending while the token is cleared.
    slow.delayMs = 600;
    service->setFault ("GET", "/api/desktop/songs", slow);

    std::optional<KaloApi::Result> result;
    client().songs ([&result] (KaloApi::Result r) { result = r; });
    // Lets the request get under way before signing out.
    pump (100);
    client().setToken ({});

    ASSERT_TRUE (runUntil ([&] { return result.has_value(); }));
    // The request still succeeds; only keeping its list is dropped.
    EXPECT_TRUE (result->succeeded());
    EXPECT_FALSE (keptFileOf (token).exists());
}

TEST_F (SongListCacheTest, OfflineWhatNeedsKaloAnswersAtOnceWithoutARequest)
{
    signIn();
    const auto songs = loadSongs();
    const auto song = findSong (songs, demo::nightDriveId);
    const auto take = findTake (song, demo::nightDriveTake1);
    const auto file = findFile (take, demo::nightDriveVocals);
    // A temporary file given as the vocal; with no request made, its text never leaves.
    const auto vocal = juce::File::createTempFile (".wav");
    vocal.replaceWithText ("not sent");

    client().setOffline (true);
    // Clearing after going offline means only requests made from here on are counted.
    service->clearRequests();

    struct Case
    {
        const char* what;
        std::function<void (KaloApi::Callback)> call;
    };

    const Case cases[] = {
        { "new take", [&] (auto cb) { client().newTake (demo::nightDriveId, "calm", {}, cb); } },
        { "lyrics", [&] (auto cb) { client().loadLyrics (demo::nightDriveId, cb); } },
        { "save lyrics",
          [&] (auto cb) { client().saveLyrics (demo::nightDriveId, juce::var (juce::Array<juce::var>()), 0, cb); } },
        { "score", [&] (auto cb) { client().scoreLyrics (demo::nightDriveId, cb); } },
        { "rewrite", [&] (auto cb) { client().rewriteSection (demo::nightDriveId, demo::nightDriveChorus, cb); } },
        { "vocal", [&] (auto cb) { client().uploadVocal (demo::nightDriveId, demo::nightDriveTake1, vocal, 0, cb); } },
        { "file",
          [&] (auto cb)
          {
              // prepare reports a file and an error text. Wrapping the error in a Result lets this
              // case share await and the needsKalo check.
              client().prepare (song, take, file, true,
                                [cb] (juce::File, juce::String error)
                                {
                                    KaloApi::Result r;
                                    r.error = error;
                                    cb (r);
                                });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = await (c.call);
        EXPECT_EQ (result.error, kalo::sentences::needsKalo);
    }

    // No case reached the service, which shows each answer came from the client alone.
    EXPECT_TRUE (service->requests().empty());

    // The account and the song list still ask: they find out whether KALO is back.
    EXPECT_TRUE (await ([this] (auto cb) { client().me (cb); }).succeeded());
    EXPECT_TRUE (await ([this] (auto cb) { client().songs (cb); }).succeeded());

    client().setOffline (false);
    // Back online, a call that was refused before goes through again.
    EXPECT_TRUE (await ([&] (auto cb) { client().loadLyrics (demo::nightDriveId, cb); }).succeeded());
    vocal.deleteFile();
}
