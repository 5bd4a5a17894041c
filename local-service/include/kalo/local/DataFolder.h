#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kalo::local
{
    /** The folder where the service keeps its records file and the audio it received. Without a folder given,
        a fresh temporary one is made and removed again with the service, so every in-process service starts
        from the demo library and leaves nothing behind. One service at a time uses a folder: a second one
        would keep its own picture of the records and overwrite the first one's changes. */
    class DataFolder
    {
    public:
        explicit DataFolder (const std::string& wanted);
        ~DataFolder();

        DataFolder (const DataFolder&) = delete;
        DataFolder& operator= (const DataFolder&) = delete;

        /** Why the folder can't be used; empty when it can. */
        const std::string& problem() const { return trouble; }

        const std::filesystem::path& path() const { return root; }
        std::filesystem::path recordsFile() const { return root / "kalo-local-service.sqlite"; }
        std::filesystem::path vocalFile (const std::string& vocalId) const;

        /** A new name for an upload's file while it arrives, to be created exclusively; one never finished is
            removed at the next start. */
        std::filesystem::path incomingFile() const;

        /** Makes a received file the audio of a new vocal, moving it into place once it is safely on disk.
            Throws StorageError. */
        void keepVocal (const std::string& vocalId, const std::filesystem::path& received) const;
        void removeVocal (const std::string& vocalId) const;

    private:
        std::filesystem::path root;
        bool temporary = false;
        int lockFile = -1;
        std::string trouble;
    };
} // namespace kalo::local
