/*
 * Gives each test a private home by pointing HOME, the XDG variables and TMPDIR at a fresh folder
 * made with mkdtemp. ScopedTempHome saves the seven variables first, creates .config and tmp
 * inside the folder, and repoints them through pointHomeAt. Its destructor restores them, then
 * gives permissions back and deletes the folder. pointHomeAt only sets the variables and creates
 * nothing.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace kalo::test
{
    namespace
    {
        // The same list is saved by the constructor and restored by the destructor, so a variable
        // added here is covered both ways.
        const char* const variables[] = { "HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                          "XDG_STATE_HOME", "XDG_MUSIC_DIR",   "TMPDIR" };

        void setVariable (const char* name, const juce::String& value)
        {
            // An empty value unsets the variable, so one that was unset before is unset again on
            // restore; one that was set to an empty string also comes back unset.
            if (value.isEmpty())
                ::unsetenv (name);
            else
                ::setenv (name, value.toRawUTF8(), 1);
        }

        // Tests may leave folders without permissions on purpose; give them back before deleting.
        void makeOwnerWritable (const juce::File& file)
        {
            ::chmod (file.getFullPathName().toRawUTF8(), S_IRWXU);

            // findChildFiles is not recursive here; the recursion walks down one level per call.
            if (file.isDirectory())
                for (const auto& child : file.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                              juce::File::FollowSymlinks::no))
                    makeOwnerWritable (child);
        }
    } // namespace

    void pointHomeAt (const juce::File& folder)
    {
        setVariable ("HOME", folder.getFullPathName());
        setVariable ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName());
        setVariable ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName());
        setVariable ("XDG_CACHE_HOME", folder.getChildFile (".cache").getFullPathName());
        setVariable ("XDG_STATE_HOME", folder.getChildFile (".local/state").getFullPathName());
        setVariable ("XDG_MUSIC_DIR", folder.getChildFile ("Music").getFullPathName());
        setVariable ("TMPDIR", folder.getChildFile ("tmp").getFullPathName());
    }

    ScopedTempHome::ScopedTempHome()
    {
        for (auto* name : variables)
            saved.set (name, juce::SystemStats::getEnvironmentVariable (name, {}));

        // The new home sits under the previous TMPDIR when there was one, otherwise under /tmp;
        // the variables are repointed only afterwards.
        const auto root = juce::File (saved["TMPDIR"].isNotEmpty() ? saved["TMPDIR"] : "/tmp");
        auto pattern = root.getChildFile ("kalo-test-home-XXXXXX").getFullPathName().toStdString();

        // mkdtemp replaces the trailing XXXXXX in the std::string's buffer in place, which is why
        // the folder's path is read back from pattern after the call.
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary home");

        folder = juce::File (juce::String (pattern));
        folder.getChildFile (".config").createDirectory();
        folder.getChildFile ("tmp").createDirectory();
        pointHomeAt (folder);
    }

    ScopedTempHome::~ScopedTempHome()
    {
        for (auto* name : variables)
            setVariable (name, saved[name]);

        // Permissions come back before deleting, so deleteRecursively can enter folders that a
        // test left locked.
        makeOwnerWritable (folder);
        folder.deleteRecursively();
    }
} // namespace kalo::test
