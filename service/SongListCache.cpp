/*
 * Keeps the last song list of each sign-in as a small JSON file and gives it back only when every
 * field around the songs matches. write wraps the songs in an object carrying a kind text, a
 * format version, the sign-in's key and the load time, then replaces the file as owner-only text.
 * read checks the size first, parses under a byte limit, and turns any mismatch into none.
 * fileFor, write and read all derive the same key from the token through keyOf, so a file is
 * accepted only for the token that made it.
 */
#include "service/SongListCache.h"

#include "service/AnswerReader.h"
#include "service/ClientConstants.h"
#include "service/FileNames.h"
#include "service/OwnerOnlyFile.h"

namespace kalo::songListCache
{
    namespace
    {
        const juce::Identifier kindField ("kind"), versionField ("version"), keyField ("key"),
            loadedAtField ("loadedAt"), songsField ("songs");

        const juce::String kind ("KALO song list");
        constexpr int version = 1;

        // The kept list is the service's answer with a few fields around it.
        constexpr size_t maxFileBytes = answerLimits::songListBytes + 4096;

        /** The sign-in's key: a hash of its token, never the token itself. */
        juce::String keyOf (const juce::String& token)
        {
            // The fixed text in front ties the hash to this use. Keeping the first 32 characters
            // gives short file names, and the same token always gives the same key.
            return sha256Hex ("KALO song list of " + token).substring (0, 32);
        }

        bool isSongList (const juce::var& songs)
        {
            // An empty array passes as a list with no songs. A single element that is not an
            // object rejects the whole list.
            if (! songs.isArray())
                return false;

            for (const auto& song : *songs.getArray())
                if (! song.isObject())
                    return false;

            return true;
        }
    } // namespace

    juce::File fileFor (const juce::File& folder, const juce::String& token)
    {
        if (token.isEmpty())
            return {};

        return folder.getChildFile (cacheFiles::songListPrefix + keyOf (token) + cacheFiles::songListExtension);
    }

    bool write (const juce::File& file, const juce::String& token, const juce::var& songs, juce::Time loadedAt)
    {
        // A default File is what fileFor gives for an empty token, so nothing is written for a
        // missing sign-in.
        if (file == juce::File() || token.isEmpty() || ! isSongList (songs))
            return false;

        // The object is owned by the var made from it when the text is written, through its
        // reference count.
        auto* kept = new juce::DynamicObject();
        kept->setProperty (kindField, kind);
        kept->setProperty (versionField, version);
        kept->setProperty (keyField, keyOf (token));
        // Kept as milliseconds, which read accepts as either int or int64, since a small value may
        // parse back as int.
        kept->setProperty (loadedAtField, loadedAt.toMilliseconds());
        kept->setProperty (songsField, songs);

        // A cache: losing the last write to a power cut costs nothing, so it is not forced to disk.
        return replaceWithOwnerOnlyText (file, juce::JSON::toString (juce::var (kept), true), false);
    }

    std::optional<KeptSongList> read (const juce::File& file, const juce::String& token)
    {
        // The size is checked before loading, so a huge file is never read into memory.
        if (file == juce::File() || token.isEmpty() || ! file.existsAsFile()
            || file.getSize() > (juce::int64) maxFileBytes)
            return std::nullopt;

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return std::nullopt;

        const auto parsed = answerReader::parse (bytes.getData(), bytes.getSize(), maxFileBytes);

        if (! parsed.has_value() || ! parsed->isObject())
            return std::nullopt;

        const auto& kept = *parsed;
        const auto loadedAt = kept[loadedAtField];

        // Every field must match. A version of 2, a loadedAt of 0, or a key made from another
        // token each reads as none.
        if (kept[kindField].toString() != kind || ! kept[versionField].isInt() || (int) kept[versionField] != version
            || kept[keyField].toString() != keyOf (token) || ! (loadedAt.isInt() || loadedAt.isInt64())
            || (juce::int64) loadedAt <= 0 || ! isSongList (kept[songsField]))
            return std::nullopt;

        return KeptSongList { kept[songsField], juce::Time ((juce::int64) loadedAt) };
    }
} // namespace kalo::songListCache
