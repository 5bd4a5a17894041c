/*
 * Sets up the folder the local service keeps its files in and holds it for the service's lifetime.
 * The constructor either makes a fresh temporary folder or uses, and if needed creates, the folder
 * asked for. It then takes an exclusive lock on the folder's .lock file, makes sure the vocals
 * subfolder is writable and deletes leftover .part uploads; any failure leaves a message in
 * trouble and stops there. Uploads are written to an incomingFile path and renamed into place by
 * keepVocal under the name vocalFile builds. The destructor releases the lock and deletes the
 * folder only when it was temporary.
 */
#include "kalo/local/DataFolder.h"

#include "kalo/local/Database.h"
#include "kalo/local/Random.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalo::local
{
    namespace
    {
        constexpr const char* vocalsFolder = "vocals";
        constexpr const char* partSuffix = ".part";

        bool isVocalId (const std::string& id)
        {
            // Accepts 1 to 64 lowercase hex digits; "ABC", "../x" and the empty id all fail.
            if (id.empty() || id.size() > 64)
                return false;

            for (auto c : id)
                if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                    return false;

            return true;
        }

        std::string systemProblem() { return std::strerror (errno); }
    } // namespace

    DataFolder::DataFolder (const std::string& wanted)
    {
        std::error_code error;

        if (wanted.empty())
        {
            // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern becomes the new
            // folder's name.
            auto pattern = (std::filesystem::temp_directory_path (error) / "kalo-local-service-XXXXXX").string();

            if (error || ::mkdtemp (pattern.data()) == nullptr)
            {
                trouble = "Can't make a temporary data folder: " + (error ? error.message() : systemProblem());
                return;
            }

            root = pattern;
            temporary = true;
        }
        else
        {
            root = std::filesystem::absolute (wanted, error);

            // Only a folder this code creates gets mode 0700; an existing folder keeps its
            // permissions.
            if (! error && ! std::filesystem::exists (root, error))
                if (std::filesystem::create_directories (root, error))
                    ::chmod (root.c_str(), 0700);

            if (error || ! std::filesystem::is_directory (root, error))
            {
                trouble = "Can't use " + wanted
                          + " as the data folder: " + (error ? error.message() : std::string ("it is not a folder"));
                return;
            }
        }

        const auto lockPath = root / ".lock";
        lockFile = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        // The lock does not block, so a second service on the same folder fails at once instead of
        // waiting. The lock is held until the descriptor is closed in the destructor, and
        // O_NOFOLLOW refuses a .lock that is a symbolic link.
        if (lockFile < 0 || ::flock (lockFile, LOCK_EX | LOCK_NB) != 0)
        {
            // EWOULDBLOCK here means flock found the lock taken; other errno values from open or
            // flock are reported as they are.
            trouble = errno == EWOULDBLOCK ? "The data folder " + root.string() + " is in use by another local service."
                                           : "Can't use the data folder " + root.string() + ": " + systemProblem();
            return;
        }

        const auto vocals = root / vocalsFolder;

        if (! std::filesystem::is_directory (vocals, error))
            std::filesystem::create_directory (vocals, error);

        // Write permission is checked at start, before any upload tries to write.
        if (error || ::access (vocals.c_str(), W_OK) != 0)
        {
            trouble =
                "Can't write in the data folder " + root.string() + ": " + (error ? error.message() : systemProblem());
            return;
        }

        // Uploads that were under way when the service last stopped never became vocals.
        for (const auto& entry : std::filesystem::directory_iterator (vocals, error))
        {
            const auto name = entry.path().filename().string();

            // A name must be longer than ".part" and end in it, so "incoming-ab12.part" is removed
            // while a file named just ".part" stays.
            if (name.size() > std::strlen (partSuffix)
                && name.compare (name.size() - std::strlen (partSuffix), std::string::npos, partSuffix) == 0)
                std::filesystem::remove (entry.path(), error);
        }
    }

    DataFolder::~DataFolder()
    {
        if (lockFile >= 0)
            ::close (lockFile);

        // Only a folder made by mkdtemp is removed with all its contents; a folder the caller
        // named is left in place.
        if (temporary)
        {
            std::error_code ignored;
            std::filesystem::remove_all (root, ignored);
        }
    }

    std::filesystem::path DataFolder::vocalFile (const std::string& vocalId) const
    {
        // Ids are this service's own hex strings; anything else never names a file here.
        return isVocalId (vocalId) ? root / vocalsFolder / (vocalId + ".wav") : std::filesystem::path();
    }

    std::filesystem::path DataFolder::incomingFile() const
    {
        // The .part ending is what the constructor's cleanup looks for, so an interrupted upload
        // is gone on the next start.
        return root / vocalsFolder / ("incoming-" + randomHex (16) + partSuffix);
    }

    void DataFolder::keepVocal (const std::string& vocalId, const std::filesystem::path& received) const
    {
        const auto target = vocalFile (vocalId);

        if (target.empty())
            throw StorageError ("Not a vocal id: " + vocalId);

        // The file is synced first so its data is on disk before it appears under its vocal name.
        const int fd = ::open (received.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::string problem;

        if (fd < 0 || ::fsync (fd) != 0)
            problem = systemProblem();

        if (fd >= 0)
            ::close (fd);

        // The rename replaces any existing file with that vocal id, and it is not tried when
        // opening or syncing failed.
        if (problem.empty() && ::rename (received.c_str(), target.c_str()) != 0)
            problem = systemProblem();

        if (! problem.empty())
            throw StorageError ("Can't keep " + target.string() + ": " + problem);
    }

    void DataFolder::removeVocal (const std::string& vocalId) const
    {
        const auto file = vocalFile (vocalId);

        // An invalid id names no file, so nothing is removed; a failed unlink is not reported.
        if (! file.empty())
            ::unlink (file.c_str());
    }
} // namespace kalo::local
