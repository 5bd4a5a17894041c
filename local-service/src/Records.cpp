/*
 * Keeps the service's library in an SQLite file behind one mutex: songs with their lyrics
 * sections, takes and files, the counters, received vocals and token digests. open must run first;
 * it creates the schema in a fresh file and refuses a newer or foreign one. Every public method
 * takes the lock, and those writing several rows use one transaction. The Locked helpers and
 * writeSections run inside a caller's lock and transaction. A position column keeps list order,
 * and reading rebuilds the same nested structures.
 */
#include "kalo/local/Records.h"

namespace kalo::local
{
    namespace
    {
        // Matches the user_version that the schema script sets, which open compares against.
        constexpr int schemaVersion = 1;

        // Run in one transaction by open on a file with no tables. Rows in sections, takes and
        // files are ordered by their position column.
        constexpr const char* schema = R"(
            CREATE TABLE settings (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
            CREATE TABLE songs (id TEXT PRIMARY KEY, position INTEGER NOT NULL, title TEXT NOT NULL,
                                genre TEXT NOT NULL, access TEXT NOT NULL, lyrics_updated_at INTEGER NOT NULL,
                                score TEXT);
            CREATE TABLE sections (song_id TEXT NOT NULL REFERENCES songs (id), position INTEGER NOT NULL,
                                   id TEXT NOT NULL, name TEXT NOT NULL, text TEXT NOT NULL,
                                   PRIMARY KEY (song_id, position));
            CREATE TABLE takes (id TEXT PRIMARY KEY, song_id TEXT NOT NULL REFERENCES songs (id),
                                position INTEGER NOT NULL, number INTEGER NOT NULL, bpm REAL, key TEXT);
            CREATE TABLE files (take_id TEXT NOT NULL REFERENCES takes (id), position INTEGER NOT NULL,
                                name TEXT NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,
                                PRIMARY KEY (take_id, position));
            CREATE TABLE vocals (id TEXT PRIMARY KEY, song_id TEXT NOT NULL, take_id TEXT NOT NULL,
                                 offset_ms INTEGER NOT NULL, filename TEXT NOT NULL, content_type TEXT NOT NULL,
                                 size_bytes INTEGER NOT NULL, sample_rate INTEGER NOT NULL,
                                 channels INTEGER NOT NULL, bits_per_sample INTEGER NOT NULL,
                                 seconds REAL NOT NULL, received_at INTEGER NOT NULL);
            CREATE TABLE tokens (digest TEXT PRIMARY KEY, account TEXT NOT NULL);
            PRAGMA user_version = 1;
        )";

        // Inserts or overwrites, so each name has a single counter row.
        void setCounter (Database& db, const char* name, int value)
        {
            db.prepare ("INSERT INTO settings (name, value) VALUES (?, ?) "
                        "ON CONFLICT (name) DO UPDATE SET value = excluded.value")
                .bind (std::string (name))
                .bind (value)
                .run();
        }

        // Compact JSON. Invalid UTF-8 inside strings is replaced rather than raising an error, so
        // encoding alone cannot stop a score from being stored.
        std::string scoreText (const nlohmann::json& score)
        {
            return score.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }

        // A counter that was never written reads as 0.
        int counter (Database& db, const char* name)
        {
            auto s = db.prepare ("SELECT value FROM settings WHERE name = ?");
            s.bind (std::string (name));
            return s.next() ? (int) s.integer (0) : 0;
        }
    } // namespace

    void Records::open (const std::filesystem::path& file)
    {
        std::lock_guard<std::mutex> guard (lock);
        db.open (file);

        // An unfinished statement keeps a read transaction open, which would keep the journal mode below fixed.
        const auto readNumber = [this] (const char* sql)
        {
            auto s = db.prepare (sql);
            return s.next() ? s.integer (0) : 0;
        };

        // 0 means the file holds none of our schema, whether it is new or holds something else;
        // the table count below tells the two apart.
        const auto found = readNumber ("PRAGMA user_version");

        if (found > schemaVersion)
            throw StorageError (file.string() + " was written by a newer version of the local service.");

        if (found == 0)
        {
            if (readNumber ("SELECT count(*) FROM sqlite_master") > 0)
                throw StorageError (file.string() + " holds other data than the local service's.");

            // The whole schema, user_version included, is committed at once, so a failed creation
            // leaves the file at version 0.
            Database::Transaction transaction (db);
            db.execute (schema);
            transaction.commit();
        }

        // Each change is on disk when its answer goes out; WAL keeps that cheap.
        db.execute ("PRAGMA journal_mode = WAL");
        db.execute ("PRAGMA synchronous = NORMAL");
    }

    // True when the songs table has no rows.
    bool Records::isEmpty()
    {
        std::lock_guard<std::mutex> guard (lock);
        auto s = db.prepare ("SELECT count(*) FROM songs");
        return ! s.next() || s.integer (0) == 0;
    }

    // Writes a whole library with the counters in one transaction. Songs get positions 0, 1, 2 and
    // so on in list order, and each take gets its index within its song.
    void Records::addLibrary (const std::vector<Song>& songs, const Counters& counters)
    {
        std::lock_guard<std::mutex> guard (lock);
        Database::Transaction transaction (db);
        int position = 0;

        for (const auto& song : songs)
        {
            auto s = db.prepare ("INSERT INTO songs (id, position, title, genre, access, lyrics_updated_at, score) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
            s.bind (song.id).bind (position++).bind (song.title).bind (song.genre).bind (song.access);
            s.bind (song.lyrics.updatedAt);

            // Only a JSON object is stored as a score; anything else becomes NULL.
            if (song.lyrics.score.is_object())
                s.bind (scoreText (song.lyrics.score));
            else
                s.bindNull();

            s.run();
            writeSections (song.id, song.lyrics.sections);

            for (std::size_t i = 0; i < song.takes.size(); ++i)
                writeTakeLocked (song.id, (int) i, song.takes[i]);
        }

        writeCountersLocked (counters);
        transaction.commit();
    }

    // Clears the output vector, rebuilds the songs in stored order with their sections, takes and
    // files, then reads the three counters.
    void Records::readLibrary (std::vector<Song>& songs, Counters& counters)
    {
        std::lock_guard<std::mutex> guard (lock);
        songs.clear();

        auto s = db.prepare ("SELECT id, title, genre, access, lyrics_updated_at, score FROM songs ORDER BY position");

        while (s.next())
        {
            Song song;
            song.id = s.text (0);
            song.title = s.text (1);
            song.genre = s.text (2);
            song.access = s.text (3);
            song.lyrics.updatedAt = s.integer (4);

            // A stored score that fails to parse, or is not an object, comes back as null.
            if (! s.isNull (5))
                song.lyrics.score = nlohmann::json::parse (s.text (5), nullptr, false);

            if (! song.lyrics.score.is_object())
                song.lyrics.score = nullptr;

            auto sections = db.prepare ("SELECT id, name, text FROM sections WHERE song_id = ? ORDER BY position");
            sections.bind (song.id);

            while (sections.next())
                song.lyrics.sections.push_back ({ sections.text (0), sections.text (1), sections.text (2) });

            auto takes = db.prepare ("SELECT id, number, bpm, key FROM takes WHERE song_id = ? ORDER BY position");
            takes.bind (song.id);

            while (takes.next())
            {
                Take take;
                take.id = takes.text (0);
                take.number = (int) takes.integer (1);
                // NULL columns mark a missing BPM or key, and the flags keep that apart from a
                // zero or empty value.
                take.hasBpm = ! takes.isNull (2);
                take.bpm = takes.real (2);
                take.hasKey = ! takes.isNull (3);
                take.key = takes.text (3);

                auto files = db.prepare ("SELECT name, kind, key FROM files WHERE take_id = ? ORDER BY position");
                files.bind (take.id);

                while (files.next())
                    take.files.push_back ({ files.text (0), files.text (1), files.text (2) });

                song.takes.push_back (std::move (take));
            }

            songs.push_back (std::move (song));
        }

        counters.tracksLeft = counter (db, "tracksLeft");
        counters.tracksPerMonth = counter (db, "tracksPerMonth");
        counters.takesMade = counter (db, "takesMade");
    }

    // Replaces all of a song's sections with the given list, numbered from 0. The caller holds the
    // lock and a transaction.
    void Records::writeSections (const std::string& songId, const std::vector<Section>& sections)
    {
        db.prepare ("DELETE FROM sections WHERE song_id = ?").bind (songId).run();

        for (std::size_t i = 0; i < sections.size(); ++i)
            db.prepare ("INSERT INTO sections (song_id, position, id, name, text) VALUES (?, ?, ?, ?, ?)")
                .bind (songId)
                .bind ((long long) i)
                .bind (sections[i].id)
                .bind (sections[i].name)
                .bind (sections[i].text)
                .run();
    }

    // Updates the score, its timestamp and the sections in one transaction, so they are committed
    // together.
    void Records::writeLyrics (const std::string& songId, const LyricsDoc& lyrics)
    {
        std::lock_guard<std::mutex> guard (lock);
        Database::Transaction transaction (db);

        auto s = db.prepare ("UPDATE songs SET lyrics_updated_at = ?, score = ? WHERE id = ?");
        s.bind (lyrics.updatedAt);

        if (lyrics.score.is_object())
            s.bind (scoreText (lyrics.score));
        else
            s.bindNull();

        s.bind (songId).run();
        writeSections (songId, lyrics.sections);
        transaction.commit();
    }

    // A single statement, run without a transaction. An unknown song id matches no row.
    void Records::writeScore (const std::string& songId, const nlohmann::json& score)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto s = db.prepare ("UPDATE songs SET score = ? WHERE id = ?");

        if (score.is_object())
            s.bind (scoreText (score));
        else
            s.bindNull();

        s.bind (songId).run();
    }

    // Inserts the take and then its files in list order; the caller holds the lock and a
    // transaction.
    void Records::writeTakeLocked (const std::string& songId, int position, const Take& take)
    {
        auto s = db.prepare ("INSERT INTO takes (id, song_id, position, number, bpm, key) VALUES (?, ?, ?, ?, ?, ?)");
        s.bind (take.id).bind (songId).bind (position).bind (take.number);

        if (take.hasBpm)
            s.bind (take.bpm);
        else
            s.bindNull();

        if (take.hasKey)
            s.bind (take.key);
        else
            s.bindNull();

        s.run();

        for (std::size_t i = 0; i < take.files.size(); ++i)
            db.prepare ("INSERT INTO files (take_id, position, name, kind, key) VALUES (?, ?, ?, ?, ?)")
                .bind (take.id)
                .bind ((long long) i)
                .bind (take.files[i].name)
                .bind (take.files[i].kind)
                .bind (take.files[i].key)
                .run();
    }

    // The take and the new counters are committed in the same transaction.
    void Records::writeTake (const std::string& songId, int position, const Take& take, const Counters& counters)
    {
        std::lock_guard<std::mutex> guard (lock);
        Database::Transaction transaction (db);
        writeTakeLocked (songId, position, take);
        writeCountersLocked (counters);
        transaction.commit();
    }

    // Writes all three counters, inside the caller's lock and transaction.
    void Records::writeCountersLocked (const Counters& counters)
    {
        setCounter (db, "tracksLeft", counters.tracksLeft);
        setCounter (db, "tracksPerMonth", counters.tracksPerMonth);
        setCounter (db, "takesMade", counters.takesMade);
    }

    void Records::writeCounters (const Counters& counters)
    {
        std::lock_guard<std::mutex> guard (lock);
        Database::Transaction transaction (db);
        writeCountersLocked (counters);
        transaction.commit();
    }

    // One row per vocal; a repeated id is rejected by the vocals primary key.
    void Records::addVocal (const StoredVocal& v)
    {
        std::lock_guard<std::mutex> guard (lock);
        db.prepare ("INSERT INTO vocals (id, song_id, take_id, offset_ms, filename, content_type, size_bytes, "
                    "sample_rate, channels, bits_per_sample, seconds, received_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind (v.id)
            .bind (v.song)
            .bind (v.track)
            .bind (v.offsetMs)
            .bind (v.filename)
            .bind (v.contentType)
            .bind (v.sizeBytes)
            .bind (v.sampleRate)
            .bind (v.channels)
            .bind (v.bitsPerSample)
            .bind (v.seconds)
            .bind (v.receivedAtMs)
            .run();
    }

    // Returns every stored vocal in rowid order.
    std::vector<StoredVocal> Records::readVocals()
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<StoredVocal> vocals;
        auto s = db.prepare ("SELECT id, song_id, take_id, offset_ms, filename, content_type, size_bytes, sample_rate, "
                             "channels, bits_per_sample, seconds, received_at FROM vocals ORDER BY rowid");

        while (s.next())
        {
            StoredVocal v;
            v.id = s.text (0);
            v.song = s.text (1);
            v.track = s.text (2);
            v.offsetMs = s.integer (3);
            v.filename = s.text (4);
            v.contentType = s.text (5);
            v.sizeBytes = s.integer (6);
            v.sampleRate = (int) s.integer (7);
            v.channels = (int) s.integer (8);
            v.bitsPerSample = (int) s.integer (9);
            v.seconds = s.real (10);
            v.receivedAtMs = s.integer (11);
            vocals.push_back (std::move (v));
        }

        return vocals;
    }

    // Tokens are stored only as digests, keyed by digest, so adding a digest already present is
    // rejected by the primary key.
    void Records::addToken (const std::string& digest, const std::string& account)
    {
        std::lock_guard<std::mutex> guard (lock);
        db.prepare ("INSERT INTO tokens (digest, account) VALUES (?, ?)").bind (digest).bind (account).run();
    }

    void Records::removeToken (const std::string& digest)
    {
        std::lock_guard<std::mutex> guard (lock);
        db.prepare ("DELETE FROM tokens WHERE digest = ?").bind (digest).run();
    }

    // Loads every digest with its account into a map for lookups.
    std::map<std::string, std::string> Records::readTokens()
    {
        std::lock_guard<std::mutex> guard (lock);
        std::map<std::string, std::string> tokens;
        auto s = db.prepare ("SELECT digest, account FROM tokens");

        while (s.next())
            tokens[s.text (0)] = s.text (1);

        return tokens;
    }
} // namespace kalo::local
