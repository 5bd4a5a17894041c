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

        /** Stores the audio of a new vocal: written to a file of its own that nothing else can have opened or
            planted, and moved into place only once complete. Throws StorageError. */
        void writeVocal (const std::string& vocalId, std::string_view bytes) const;
        void removeVocal (const std::string& vocalId) const;

    private:
        std::filesystem::path root;
        bool temporary = false;
        int lockFile = -1;
        std::string trouble;
    };
} // namespace kalo::local
