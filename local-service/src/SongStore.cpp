#include "kalo/local/SongStore.h"

#include <algorithm>
#include <chrono>

namespace kalo::local
{
    namespace
    {
        nlohmann::json takeToJson (const Take& take)
        {
            nlohmann::json t = { { "id", take.id }, { "number", take.number } };

            if (take.hasBpm)
                t["bpm"] = take.bpm;

            if (take.hasKey)
                t["key"] = take.key;

            auto files = nlohmann::json::array();

            for (const auto& f : take.files)
                files.push_back ({ { "name", f.name }, { "kind", f.kind }, { "file", f.key } });

            t["files"] = files;
            return t;
        }
    } // namespace

    SongStore::SongStore (std::vector<Song> initialSongs, int tracksLeft, int tracksPerMonth)
        : songs (std::move (initialSongs))
        , left (tracksLeft)
        , perMonth (tracksPerMonth)
    {
        for (const auto& s : songs)
            lastStamp = std::max (lastStamp, s.lyrics.updatedAt);
    }

    Song* SongStore::songLocked (const std::string& id)
    {
        auto found = std::find_if (songs.begin(), songs.end(), [&] (const Song& s) { return s.id == id; });
        return found == songs.end() ? nullptr : &*found;
    }

    const Song* SongStore::songLocked (const std::string& id) const
    {
        auto found = std::find_if (songs.begin(), songs.end(), [&] (const Song& s) { return s.id == id; });
        return found == songs.end() ? nullptr : &*found;
    }

    std::optional<Reply> SongStore::refuseChange (const Song* song, const char* viewOnlyText)
    {
        if (song == nullptr)
            return Reply::error (404, text::unknownSong);

        if (song->access == "view")
            return Reply::error (403, viewOnlyText);

        return std::nullopt;
    }

    long long SongStore::nextStampLocked()
    {
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch())
                .count();
        lastStamp = std::max<long long> (lastStamp + 1, now);
        return lastStamp;
    }

    nlohmann::json SongStore::songsJson() const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto list = nlohmann::json::array();

        for (const auto& song : songs)
        {
            auto takes = nlohmann::json::array();

            for (const auto& take : song.takes)
                takes.push_back (takeToJson (take));

            list.push_back ({ { "id", song.id },
                              { "title", song.title },
                              { "genre", song.genre },
                              { "takes", takes },
                              { "access", song.access } });
        }

        return list;
    }

    std::optional<Song> SongStore::findSong (const std::string& id) const
    {
        std::lock_guard<std::mutex> guard (lock);

        if (auto* song = songLocked (id))
            return *song;

        return std::nullopt;
    }

    Reply SongStore::readLyrics (const std::string& songId) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (song == nullptr)
            return Reply::error (404, text::unknownSong);

        return Reply::json (200, lyricsToJson (song->lyrics, song->access));
    }

    Reply SongStore::saveLyrics (const std::string& songId, std::vector<Section> sections,
                                 std::optional<long long> baseUpdatedAt)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, "This song is shared with you to read only."))
            return *refusal;

        if (baseUpdatedAt && *baseUpdatedAt != song->lyrics.updatedAt)
            return Reply::json (409, lyricsToJson (song->lyrics, song->access));

        // A score belongs to the text it was made for.
        if (! sameText (song->lyrics.sections, sections))
            song->lyrics.score = nullptr;

        song->lyrics.sections = std::move (sections);
        song->lyrics.updatedAt = nextStampLocked();
        return Reply::json (200, lyricsToJson (song->lyrics, song->access));
    }

    Reply SongStore::score (const std::string& songId)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, "This song is shared with you to read only."))
            return *refusal;

        if (! hasLyricLines (song->lyrics.sections))
            return Reply::error (400, "There are no lyrics to score yet. Save some lines first.");

        song->lyrics.score = scoreLyrics (song->lyrics.sections);
        return Reply::json (200, song->lyrics.score);
    }

    Reply SongStore::rewrite (const std::string& songId, const std::string& sectionId) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, "This song is shared with you to read only."))
            return *refusal;

        for (const auto& section : song->lyrics.sections)
            if (section.id == sectionId)
                return Reply::json (200, rewriteOptions (section));

        return Reply::error (404, "That section isn't in the saved lyrics.");
    }

    int SongStore::tracksLeft() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return left;
    }

    int SongStore::tracksPerMonth() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return perMonth;
    }

    void SongStore::setTracksLeft (int tracks)
    {
        std::lock_guard<std::mutex> guard (lock);
        left = std::max (0, tracks);
    }

    std::optional<Reply> SongStore::reserveTrack (const std::string& songId)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, text::viewOnly))
            return *refusal;

        if (left <= 0)
            return Reply::error (402, text::noTracks);

        --left;
        return std::nullopt;
    }

    void SongStore::releaseTrack()
    {
        std::lock_guard<std::mutex> guard (lock);
        ++left;
    }

    std::string SongStore::addTake (const std::string& songId, double bpm, bool hasBpm)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (song == nullptr)
            return {};

        Take take;
        take.number = 1;

        for (const auto& t : song->takes)
            take.number = std::max (take.number, t.number + 1);

        take.id = "new-take-" + std::to_string (++takeCounter);

        if (! song->takes.empty())
        {
            const auto& last = song->takes.back();
            take.bpm = last.bpm;
            take.hasBpm = last.hasBpm;
            take.key = last.key;
            take.hasKey = last.hasKey;
        }

        if (hasBpm)
        {
            take.bpm = bpm;
            take.hasBpm = true;
        }

        take.files = { { "Mix", "mix", take.id + "-mix" },
                       { "Vocals", "channel", take.id + "-vocals" },
                       { "Drums", "channel", take.id + "-drums" },
                       { "Bass", "channel", take.id + "-bass" },
                       { "Keys", "channel", take.id + "-keys" } };

        song->takes.push_back (take);
        return take.id;
    }

    std::string SongStore::addVocal (StoredVocal vocal)
    {
        std::lock_guard<std::mutex> guard (lock);
        vocal.id = "vocal-" + std::to_string (storedVocals.size() + 1);
        storedVocals.push_back (std::move (vocal));
        return storedVocals.back().id;
    }

    std::vector<StoredVocal> SongStore::vocals() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return storedVocals;
    }

    void SongStore::addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes)
    {
        std::lock_guard<std::mutex> guard (lock);
        synthetic[{ songId, fileKey }] = std::max (0LL, sizeBytes);
    }

    std::optional<long long> SongStore::syntheticSize (const std::string& songId, const std::string& fileKey) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = synthetic.find ({ songId, fileKey });

        if (found == synthetic.end())
            return std::nullopt;

        return found->second;
    }
} // namespace kalo::local
