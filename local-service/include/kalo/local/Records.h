#pragma once

#include "Database.h"
#include "DemoLibrary.h"
#include "LocalService.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kalo::local
{
    /** The account's quota and counters as stored. */
    struct Counters
    {
        int tracksLeft = 0;
        int tracksPerMonth = 0;
        int takesMade = 0; // numbers the ids of new takes, so none is handed out twice
    };

    /** Everything the service keeps between runs, in one SQLite file: songs with their takes, files and lyrics,
        the quota, received vocals (their audio lies next to it as files) and the digests of handed-out tokens.
        Every method is one transaction; a failure throws StorageError and leaves the file as it was. */
    class Records
    {
    public:
        /** Opens the file, creating the tables in a new one; throws when it is not this service's data. */
        void open (const std::filesystem::path& file);

        /** True until a library was stored: a new data folder. */
        bool isEmpty();
        void addLibrary (const std::vector<Song>&, const Counters&);
        void readLibrary (std::vector<Song>&, Counters&);

        void writeLyrics (const std::string& songId, const LyricsDoc&);
        void writeScore (const std::string& songId, const nlohmann::json& score);
        void writeTake (const std::string& songId, int position, const Take&, const Counters&);
        void writeCounters (const Counters&);

        void addVocal (const StoredVocal&);
        std::vector<StoredVocal> readVocals();

        void addToken (const std::string& digest, const std::string& account);
        void removeToken (const std::string& digest);
        std::map<std::string, std::string> readTokens();

    private:
        void writeSections (const std::string& songId, const std::vector<Section>&);
        void writeTakeLocked (const std::string& songId, int position, const Take&);
        void writeCountersLocked (const Counters&);

        std::mutex lock;
        Database db;
    };
} // namespace kalo::local
