#pragma once

#include "DataFolder.h"
#include "DemoLibrary.h"
#include "LocalService.h"
#include "Records.h"
#include "Reply.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalo::local
{
    /** The account's songs, lyrics, quota and received vocals, safe to use from many threads. Every change is
        stored in the records before it shows in an answer; a change that can't be stored throws StorageError
        and changes nothing. */
    class SongStore
    {
    public:
        SongStore (Records&, const DataFolder&);

        /** Reads the library from the records, storing `demo` first when the data folder is new. */
        void load (const std::vector<Song>& demo, int tracksLeft, int tracksPerMonth);

        /** The answer that refuses a change to the song: unknown (404) or shared to view only (403). */
        std::optional<Reply> refuseChange (const std::string& songId, const char* viewOnlyText) const;

        nlohmann::json songsJson() const;
        std::optional<Song> findSong (const std::string& id) const;

        Reply readLyrics (const std::string& songId) const;
        Reply saveLyrics (const std::string& songId, std::vector<Section> sections,
                          std::optional<long long> baseUpdatedAt);
        Reply score (const std::string& songId);
        Reply rewrite (const std::string& songId, const std::string& sectionId) const;

        bool setStoredScore (const std::string& songId, const nlohmann::json& score);
        /** A discarded value (nlohmann's parse failure) brings the service's own rating back. */
        void setScoreAnswer (const std::string& songId, const nlohmann::json& answer);

        int tracksLeft() const;
        int tracksPerMonth() const;
        void setTracksLeft (int);

        /** Takes one track from the quota for a new take; an error reply when that is not allowed. */
        std::optional<Reply> reserveTrack (const std::string& songId);
        void releaseTrack();
        /** Adds a take after the song's last one, using up the reserved track, and answers its id. */
        std::string addTake (const std::string& songId, double bpm, bool hasBpm);

        /** Keeps a received file as the vocal's audio, and its record; answers the new vocal's id. */
        std::string addVocal (StoredVocal vocal, const std::filesystem::path& received);
        std::vector<StoredVocal> vocals() const;
        std::optional<StoredVocal> findVocal (const std::string& vocalId) const;

        void addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes);
        std::optional<long long> syntheticSize (const std::string& songId, const std::string& fileKey) const;

    private:
        Song* songLocked (const std::string& id);
        const Song* songLocked (const std::string& id) const;
        /** The quota as stored: tracks reserved for takes still in the making are not spent yet. */
        static Counters asStored (Counters, int stillReserved);

        /** The answer that refuses a change to the song: unknown (404) or shared to view only (403). */
        static std::optional<Reply> refuseChange (const Song* song, const char* viewOnlyText);

        Records& records;
        const DataFolder& folder;

        mutable std::mutex lock;
        std::vector<Song> songs;
        Counters counters;
        int reserved = 0;
        long long lastStamp = 0;
        std::vector<StoredVocal> storedVocals;
        std::map<std::string, nlohmann::json> scoreAnswers;
        std::map<std::pair<std::string, std::string>, long long> synthetic;
    };

    /** Sentences shared by several routes. */
    namespace text
    {
        inline constexpr const char* unknownSong = "That song isn't in your library.";
        inline constexpr const char* viewOnly = "This song is shared with you to listen and read only.";
        inline constexpr const char* readOnly = "This song is shared with you to read only.";
        inline constexpr const char* noTracks = "You have no tracks left this month.";
    } // namespace text
} // namespace kalo::local
