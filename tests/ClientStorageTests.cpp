/*
 * Checks where KaloApi keeps its files and how it reads and writes them. The app folder lives
 * under XDG_CONFIG_HOME, or ~/.config when that is unset or relative, and is created owner-only.
 * The server address comes from server.txt, trimmed of white space and trailing slashes, with a
 * built-in default when the file is missing. The sign-in token goes to plugin.token, owner-only,
 * with no byte-order mark, no trailing newline and no leftover temporary file. When the file
 * cannot be written, the token is still held in memory. Each test builds its own KaloApi after
 * preparing the files, so what a constructor reads is what is checked.
 */
#include "service/KaloApi.h"
#include "support/TestHome.h"

#include <sys/stat.h>

namespace
{
    class ClientStorageTest : public kalo::test::TempHomeTest
    {
    protected:
        juce::File dataDir() const { return tempHome.configDir().getChildFile ("KALO"); }
        juce::File tokenFile() const { return dataDir().getChildFile ("plugin.token"); }
        juce::File serverFile() const { return dataDir().getChildFile ("server.txt"); }

        // The 07777 mask drops the file-type bits and keeps the permission bits. A failed stat
        // gives -1, so a missing path never equals 0700 or 0600.
        static int modeOf (const juce::File& f)
        {
            struct stat info = {};
            return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
        }

        // Lists the data folder without recursing, files and folders alike. A stray temporary file
        // beside plugin.token would show up here.
        juce::StringArray dataDirEntries() const
        {
            juce::StringArray names;

            for (const auto& f : dataDir().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());

            return names;
        }
    };
} // namespace

TEST_F (ClientStorageTest, DataFolderFollowsXdgAndIsOwnerOnly)
{
    EXPECT_EQ (KaloApi::appDir(), dataDir());
    EXPECT_TRUE (dataDir().isDirectory());
    EXPECT_EQ (modeOf (dataDir()), 0700);

    // Without XDG_CONFIG_HOME the folder is ~/.config/KALO.
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (KaloApi::appDir(), tempHome.home().getChildFile (".config/KALO"));

    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    ::setenv ("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ (KaloApi::appDir(), tempHome.home().getChildFile (".config/KALO"));

    const auto elsewhere = tempHome.home().getChildFile ("xdg");
    ::setenv ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (KaloApi::appDir(), elsewhere.getChildFile ("KALO"));
    // appDir() also creates the folder at the new location, not just the path.
    EXPECT_TRUE (elsewhere.getChildFile ("KALO").isDirectory());
}

TEST_F (ClientStorageTest, ServerAddressComesFromServerTxtOrTheDefault)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> prepare;
        juce::String expected;
    };

    const juce::String fallback (KALO_DEFAULT_SERVER);

    // A server.txt that exists but trims to nothing gives an empty base rather than the default.
    // Only a missing file, or a folder of that name, falls back.
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, fallback },
        { "spaces, trailing slashes and a line break",
          [] (const juce::File& f) { f.replaceWithText ("   http://127.0.0.1:8080/api/// \n"); },
          "http://127.0.0.1:8080/api" },
        { "a folder named server.txt", [] (const juce::File& f) { f.createDirectory(); }, fallback },
        { "empty", [] (const juce::File& f) { f.replaceWithText (""); }, "" },
        { "white space only", [] (const juce::File& f) { f.replaceWithText (" \t\r\n"); }, "" },
        { "only slashes", [] (const juce::File& f) { f.replaceWithText ("///"); }, "" },
    };

    for (const auto& c : cases)
    {
        // deleteRecursively also removes the folder left by the folder case, so each case starts
        // with no server.txt at all.
        serverFile().deleteRecursively();
        dataDir().createDirectory();
        c.prepare (serverFile());

        KaloApi api;
        // base is read when KaloApi is constructed, which is why a fresh instance is built per
        // case.
        EXPECT_EQ (api.base, c.expected) << c.what;
    }

    EXPECT_FALSE (fallback.endsWithChar ('/'));
}

TEST_F (ClientStorageTest, StoredTokenIsReadTrimmed)
{
    {
        KaloApi api;
        EXPECT_FALSE (api.isSignedIn());
    }

    // The trailing newline must be dropped for the read token to count.
    tokenFile().replaceWithText ("tok-123\n");
    KaloApi api;
    EXPECT_TRUE (api.isSignedIn());

    // The trimmed token is what gets stored again.
    api.setToken ("tok-123");
    EXPECT_EQ (tokenFile().loadFileAsString(), "tok-123");

    tokenFile().deleteFile();
    // A folder at the token's path reads as no token at all.
    tokenFile().createDirectory();
    KaloApi withFolder;
    EXPECT_FALSE (withFolder.isSignedIn());
}

TEST_F (ClientStorageTest, SetTokenWritesAnOwnerOnlyFileAndLeavesNoTemporaryFile)
{
    KaloApi api;

    api.setToken ("first");
    EXPECT_TRUE (api.isSignedIn());
    EXPECT_EQ (tokenFile().loadFileAsString(), "first");
    EXPECT_EQ (modeOf (tokenFile()), 0600);

    // A token file left readable by others is replaced by an owner-only one.
    ::chmod (tokenFile().getFullPathName().toRawUTF8(), 0644);
    // Non-ASCII characters check that the token round-trips through UTF-8.
    api.setToken (juce::String::fromUTF8 (u8"second-\u00e9\u6f22"));
    EXPECT_EQ (tokenFile().loadFileAsString(), juce::String::fromUTF8 (u8"second-\u00e9\u6f22"));
    EXPECT_EQ (modeOf (tokenFile()), 0600);

    const auto bytes = [&]
    {
        juce::MemoryBlock mb;
        tokenFile().loadFileAsData (mb);
        return mb;
    }();
    // 0xef is the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_NE (bytes[bytes.getSize() - 1], '\n');

    // Only the token file is left, so any temporary file used for the write was renamed or
    // removed.
    EXPECT_EQ (dataDirEntries(), juce::StringArray ("plugin.token"));

    // Another instance reads what this one stored.
    KaloApi other;
    EXPECT_TRUE (other.isSignedIn());
}

TEST_F (ClientStorageTest, EmptyTokenSignsOutAndRemovesTheFile)
{
    KaloApi api;

    // Without a file nothing happens and nothing fails.
    api.setToken ({});
    EXPECT_FALSE (api.isSignedIn());
    EXPECT_FALSE (tokenFile().exists());

    api.setToken ("abc");
    ASSERT_TRUE (tokenFile().existsAsFile());
    api.setToken ({});
    EXPECT_FALSE (api.isSignedIn());
    EXPECT_FALSE (tokenFile().exists());
    // Removing the token empties the data folder.
    EXPECT_TRUE (dataDirEntries().isEmpty());
}

TEST_F (ClientStorageTest, UnwritableFolderKeepsTheSignInInMemory)
{
    KaloApi api;
    dataDir().createDirectory();
    ::chmod (dataDir().getFullPathName().toRawUTF8(), 0500);

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";

    api.setToken ("kept-in-memory");
    EXPECT_TRUE (api.isSignedIn());
    EXPECT_FALSE (tokenFile().exists());
    EXPECT_TRUE (dataDirEntries().isEmpty());
}

TEST_F (ClientStorageTest, TokenWriteFailureLeavesNoTemporaryFile)
{
    KaloApi api;

    // A folder in the way of the token file makes the final rename fail (works even as root).
    tokenFile().createDirectory();
    // The child file keeps the directory non-empty, so it cannot be replaced by the rename.
    tokenFile().getChildFile ("occupied").create();

    api.setToken ("abc");
    EXPECT_TRUE (api.isSignedIn());
    // The lone entry is the blocking folder itself; the failed write left no temporary file
    // behind.
    EXPECT_EQ (dataDirEntries(), juce::StringArray ("plugin.token"));
    EXPECT_TRUE (tokenFile().isDirectory());
}

TEST_F (ClientStorageTest, IdleClientIsDestroyedAtOnce)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // Five clients built and destroyed in turn; the 5000 ms bound would be exceeded if each
    // destruction waited on a time-out.
    for (int i = 0; i < 5; ++i)
        KaloApi api;

    // Generous bound: an idle pool must not wait for any time-out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}
