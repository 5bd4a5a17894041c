#pragma once

#include "DemoLibrary.h"
#include "LocalService.h"
#include "Reply.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalo::local
{
    /** The account's songs, lyrics, quota and received vocals, safe to use from many threads. */
    class SongStore
    {
    public:
        SongStore (std::vector<Song> songs, int tracksLeft, int tracksPerMonth);

        nlohmann::json songsJson() const;
        std::optional<Song> findSong (const std::string& id) const;

        Reply readLyrics (const std::string& songId) const;
        Reply saveLyrics (const std::string& songId, std::vector<Section> sections,
                          std::optional<long long> baseUpdatedAt);
        Reply score (const std::string& songId);
        Reply rewrite (const std::string& songId, const std::string& sectionId) const;

        int tracksLeft() const;
        int tracksPerMonth() const;
        void setTracksLeft (int);

        /** Takes one track from the quota for a new take; an error reply when that is not allowed. */
        std::optional<Reply> reserveTrack (const std::string& songId);
        void releaseTrack();
        /** Adds a take after the song's last one and answers its id. */
        std::string addTake (const std::string& songId, double bpm, bool hasBpm);

        std::string addVocal (StoredVocal vocal);
        std::vector<StoredVocal> vocals() const;

        void addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes);
        std::optional<long long> syntheticSize (const std::string& songId, const std::string& fileKey) const;

    private:
        Song* songLocked (const std::string& id);
        const Song* songLocked (const std::string& id) const;
        long long nextStampLocked();

        /** The answer that refuses a change to the song: unknown (404) or shared to view only (403). */
        static std::optional<Reply> refuseChange (const Song* song, const char* viewOnlyText);

        mutable std::mutex lock;
        std::vector<Song> songs;
        int left = 0;
        int perMonth = 0;
        long long lastStamp = 0;
        int takeCounter = 0;
        std::vector<StoredVocal> storedVocals;
        std::map<std::pair<std::string, std::string>, long long> synthetic;
    };

    /** Sentences shared by several routes. */
    namespace text
    {
        inline constexpr const char* unknownSong = "That song isn't in your library.";
        inline constexpr const char* viewOnly = "This song is shared with you to listen and read only.";
        inline constexpr const char* noTracks = "You have no tracks left this month.";
    } // namespace text
} // namespace kalo::local
