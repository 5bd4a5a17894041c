/*
 * Keeps songs with their lyrics, scores and takes, the received vocals and the track counters in
 * memory, mirrored to Records, with one mutex guarding all of it. load must run first: it seeds
 * Records with the demo library when they are empty, then reads everything back. Public methods
 * take the lock and then use songLocked and the pointer form of refuseChange, which expect it to
 * be held already. Each change that reaches Records is written there before memory is updated, so
 * a thrown storage error leaves memory as it was. Tracks reserved but not yet spent are counted in
 * reserved, and asStored adds them back whenever counters are written.
 */
#include "kalo/local/SongStore.h"

#include "kalo/local/Random.h"

#include <algorithm>
#include <chrono>

namespace kalo::local
{
    namespace
    {
        // bpm and key appear only when their flags are set. Each file is listed by name and kind,
        // with its key under "file".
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

        // Wall-clock milliseconds since the epoch, used for lyrics stamps and vocal receipt times.
        long long nowMs()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds> (
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        }
    } // namespace

    SongStore::SongStore (Records& r, const DataFolder& f)
        : records (r)
        , folder (f)
    {
    }

    void SongStore::load (const std::vector<Song>& demo, int tracksLeft, int tracksPerMonth)
    {
        std::lock_guard<std::mutex> guard (lock);

        // The demo library goes in only when Records are empty, with tracksLeft clamped at 0 and
        // takesMade at 0, so a reused folder keeps its own songs and counters.
        if (records.isEmpty())
            records.addLibrary (demo, { std::max (0, tracksLeft), tracksPerMonth, 0 });

        records.readLibrary (songs, counters);
        storedVocals = records.readVocals();

        // The audio lies in the data folder, wherever that is now.
        for (auto& vocal : storedVocals)
            vocal.file = folder.vocalFile (vocal.id).string();

        // lastStamp starts at the highest saved stamp, so new stamps keep rising even if the clock
        // has gone back since.
        for (const auto& s : songs)
            lastStamp = std::max (lastStamp, s.lyrics.updatedAt);
    }

    // Linear search by id. The caller holds the lock, and the pointer is good only until songs
    // changes.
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

    // Unknown gives 404. An access of exactly "view" gives 403 with the text the caller chose.
    std::optional<Reply> SongStore::refuseChange (const Song* song, const char* viewOnlyText)
    {
        if (song == nullptr)
            return Reply::error (404, text::unknownSong);

        if (song->access == "view")
            return Reply::error (403, viewOnlyText);

        return std::nullopt;
    }

    // Reserved tracks are still counted as left when stored. For example, tracksLeft 3 with 2
    // reserved is written as 5.
    Counters SongStore::asStored (Counters counters, int stillReserved)
    {
        counters.tracksLeft += stillReserved;
        return counters;
    }

    std::optional<Reply> SongStore::refuseChange (const std::string& songId, const char* viewOnlyText) const
    {
        std::lock_guard<std::mutex> guard (lock);
        return refuseChange (songLocked (songId), viewOnlyText);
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

    // A copy is returned, so the caller may use it after the lock is released.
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

        if (auto refusal = refuseChange (song, text::readOnly))
            return *refusal;

        // The 409 carries the current lyrics and stamp, so the client can merge and retry with the
        // new base.
        if (baseUpdatedAt && *baseUpdatedAt != song->lyrics.updatedAt)
            return Reply::json (409, lyricsToJson (song->lyrics, song->access));

        LyricsDoc saved;
        saved.sections = std::move (sections);
        // Stamps strictly increase. With lastStamp 1000 and the clock at 900, the new stamp is
        // 1001, so two saves in the same millisecond still differ.
        saved.updatedAt = std::max<long long> (lastStamp + 1, nowMs());

        // A score belongs to the text it was made for.
        if (sameText (song->lyrics.sections, saved.sections))
            saved.score = song->lyrics.score;

        records.writeLyrics (songId, saved);
        lastStamp = saved.updatedAt;
        song->lyrics = std::move (saved);
        return Reply::json (200, lyricsToJson (song->lyrics, song->access));
    }

    Reply SongStore::score (const std::string& songId)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, text::readOnly))
            return *refusal;

        // A planned answer set through setScoreAnswer replaces real scoring and is used even when
        // the lyrics have no lines.
        auto planned = scoreAnswers.find (songId);
        const bool isPlanned = planned != scoreAnswers.end();

        if (! isPlanned && ! hasLyricLines (song->lyrics.sections))
            return Reply::error (400, "There are no lyrics to score yet. Save some lines first.");

        auto answer = isPlanned ? planned->second : scoreLyrics (song->lyrics.sections);
        // An answer that is not an object is still returned to the client, but stored as null,
        // which clears the kept score.
        auto kept = answer.is_object() ? answer : nlohmann::json();
        records.writeScore (songId, kept);
        song->lyrics.score = std::move (kept);
        return Reply::json (200, answer);
    }

    Reply SongStore::rewrite (const std::string& songId, const std::string& sectionId) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, text::readOnly))
            return *refusal;

        for (const auto& section : song->lyrics.sections)
            if (section.id == sectionId)
                return Reply::json (200, rewriteOptions (section));

        return Reply::error (404, "That section isn't in the saved lyrics.");
    }

    bool SongStore::setStoredScore (const std::string& songId, const nlohmann::json& score)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        // Refuses an unknown song or a score that is not an object, and then writes nothing.
        if (song == nullptr || ! score.is_object())
            return false;

        records.writeScore (songId, score);
        song->lyrics.score = score;
        return true;
    }

    void SongStore::setScoreAnswer (const std::string& songId, const nlohmann::json& answer)
    {
        std::lock_guard<std::mutex> guard (lock);

        // A discarded JSON value is the signal to drop the planned answer for that song.
        if (answer.is_discarded())
            scoreAnswers.erase (songId);
        else
            scoreAnswers[songId] = answer;
    }

    int SongStore::tracksLeft() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return counters.tracksLeft;
    }

    int SongStore::tracksPerMonth() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return counters.tracksPerMonth;
    }

    void SongStore::setTracksLeft (int tracks)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto changed = counters;
        // Negative quotas are clamped to 0. The write adds back the reserved tracks so they are
        // not lost from storage.
        changed.tracksLeft = std::max (0, tracks);
        records.writeCounters (asStored (changed, reserved));
        counters = changed;
    }

    std::optional<Reply> SongStore::reserveTrack (const std::string& songId)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (auto refusal = refuseChange (song, text::viewOnly))
            return *refusal;

        // With 0 left the answer is 402. A view-only song is refused first, with text::viewOnly.
        if (counters.tracksLeft <= 0)
            return Reply::error (402, text::noTracks);

        --counters.tracksLeft;
        ++reserved;
        return std::nullopt;
    }

    // Undoes one successful reserveTrack; it is to be called only to pair with one.
    void SongStore::releaseTrack()
    {
        std::lock_guard<std::mutex> guard (lock);
        ++counters.tracksLeft;
        --reserved;
    }

    std::string SongStore::addTake (const std::string& songId, double bpm, bool hasBpm)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* song = songLocked (songId);

        if (song == nullptr)
            return {};

        Take take;
        // The number is one above the highest so far, for example takes 1 and 3 give 4. With no
        // takes it is 1.
        take.number = 1;

        for (const auto& t : song->takes)
            take.number = std::max (take.number, t.number + 1);

        auto changed = counters;
        ++changed.takesMade;
        // The id comes from a copy of the counters, for example takesMade 4 gives "new-take-5".
        // The copy is committed only once the write succeeds.
        take.id = "new-take-" + std::to_string (changed.takesMade);

        // bpm and key carry over from the last take. A tempo given by the caller then replaces the
        // bpm.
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

        // Five files, each keyed from the take id, such as "new-take-5-mix".
        take.files = { { "Mix", "mix", take.id + "-mix" },
                       { "Vocals", "channel", take.id + "-vocals" },
                       { "Drums", "channel", take.id + "-drums" },
                       { "Bass", "channel", take.id + "-bass" },
                       { "Keys", "channel", take.id + "-keys" } };

        // The reserved track is spent with the take, in the same transaction.
        records.writeTake (songId, (int) song->takes.size(), take, asStored (changed, reserved - 1));
        // Memory changes only after writeTake returns, so a throwing write leaves the count, the
        // reservation and the takes untouched.
        counters = changed;
        --reserved;
        song->takes.push_back (take);
        return take.id;
    }

    std::string SongStore::addVocal (StoredVocal vocal, const std::filesystem::path& received)
    {
        // The id is 16 random hex characters, and the file path in the data folder follows from
        // it.
        vocal.id = randomHex (16);
        vocal.receivedAtMs = nowMs();
        vocal.file = folder.vocalFile (vocal.id).string();

        // Outside the lock: other requests need not wait for the disk.
        folder.keepVocal (vocal.id, received);

        std::lock_guard<std::mutex> guard (lock);

        try
        {
            // If Records refuse the vocal, its kept file is removed before the error is rethrown,
            // so no file stays without a record.
            records.addVocal (vocal);
        }
        catch (const StorageError&)
        {
            folder.removeVocal (vocal.id);
            throw;
        }

        storedVocals.push_back (vocal);
        return vocal.id;
    }

    std::vector<StoredVocal> SongStore::vocals() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return storedVocals;
    }

    std::optional<StoredVocal> SongStore::findVocal (const std::string& vocalId) const
    {
        std::lock_guard<std::mutex> guard (lock);

        for (const auto& v : storedVocals)
            if (v.id == vocalId)
                return v;

        return std::nullopt;
    }

    void SongStore::addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes)
    {
        std::lock_guard<std::mutex> guard (lock);
        // Sizes are keyed by song and file key. Negative sizes become 0, and a later call for the
        // same pair overwrites the earlier one.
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
