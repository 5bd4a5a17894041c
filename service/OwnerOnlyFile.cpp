#include "service/OwnerOnlyFile.h"

#if JUCE_MAC || JUCE_LINUX || JUCE_BSD
    #include <cerrno>
    #include <cstdio>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
    #define KALO_POSIX_FILES 1
#else
    #define KALO_POSIX_FILES 0
#endif

namespace kalo
{
    bool createOwnerOnlyDirectory (const juce::File& dir)
    {
        if (! dir.createDirectory())
            return false;

#if KALO_POSIX_FILES
        // Take group and other access away; the owner's own bits stay as they are.
        struct stat info = {};
        const auto path = dir.getFullPathName().toRawUTF8();

        if (::stat (path, &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ::chmod (path, info.st_mode & S_IRWXU);
#endif

        return true;
    }

    bool replaceWithOwnerOnlyText (const juce::File& target, const juce::String& text, bool flushToDisk)
    {
#if KALO_POSIX_FILES
        const auto folder = target.getParentDirectory();
        auto pattern = folder.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();

        // mkstemp creates the file with mode 0600 and O_EXCL, so nobody else can open it at any point.
        const int fd = ::mkstemp (pattern.data());

        if (fd < 0)
            return false;

        const juce::File temp { juce::String (pattern) };
        const auto* bytes = text.toRawUTF8();
        auto remaining = text.getNumBytesAsUTF8();
        bool ok = ::fchmod (fd, S_IRUSR | S_IWUSR) == 0;

        while (ok && remaining > 0)
        {
            const auto written = ::write (fd, bytes, remaining);

            if (written < 0 && errno == EINTR)
                continue;

            ok = written > 0;

            if (ok)
            {
                bytes += written;
                remaining -= (size_t) written;
            }
        }

        ok = (! flushToDisk || ::fsync (fd) == 0) && ok;
        ok = (::close (fd) == 0) && ok;
        ok = ok && ::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) == 0;

        if (! ok)
            temp.deleteFile();

        return ok;
#else
        // Elsewhere the per-user application data folder is already private to its owner.
        juce::ignoreUnused (flushToDisk);
        return target.replaceWithText (text, false, false, nullptr);
#endif
    }
} // namespace kalo
