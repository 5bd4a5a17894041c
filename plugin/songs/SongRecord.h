#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kalo
{
    /** What the user may do with a song. A lyrics answer's "access" says it in the same words. */
    enum class SongAccess
    {
        own,     // the user's own song
        shared,  // shared with the user, with the right to change it
        readOnly // shared to listen and read only: no vocal, no new take, lyrics not editable
    };

    /** The access a song or lyrics record gives; the one place that reads the service's access words. */
    SongAccess accessOf (const juce::var& record);

    /** One of a take's audio files, as the song list gives it.

        These views read the service's answer as it came, field by field: a field that is missing or of a
        kind that makes no sense there reads as empty text, 0 or no items, whatever the service sent.
    */
    class TakeFileInfo final
    {
    public:
        TakeFileInfo() = default;
        explicit TakeFileInfo (juce::var fileRecord);

        /** False for a view over something that is not a record at all. */
        bool isValid() const;

        /** The file's display name, a channel's name say; also part of its name on disk. */
        juce::String name() const;

        /** The service's key for the file, which a download asks for. */
        juce::String key() const;

        /** The full mix; every other file is a single channel. */
        bool isMix() const;

        /** The record itself, for the client calls that take it. */
        const juce::var& json() const noexcept { return record; }

    private:
        juce::var record;
    };

    /** One take of a song. */
    class SongTake final
    {
    public:
        SongTake() = default;
        explicit SongTake (juce::var takeRecord);

        bool isValid() const;

        juce::String id() const;

        /** The take's number within its song, as text: the service sends either a number or a text. */
        juce::String number() const;

        /** The tempo in beats per minute; 0 when the take has none. */
        double bpm() const;

        /** The musical key as written, maybe empty. */
        juce::String key() const;

        int numFiles() const;
        TakeFileInfo file (int index) const; // an empty view outside the list
        std::vector<TakeFileInfo> files() const;

        const juce::var& json() const noexcept { return record; }

    private:
        juce::var record;
    };

    /** One song of the song list. */
    class SongRecord final
    {
    public:
        SongRecord() = default;
        explicit SongRecord (juce::var songRecord);

        bool isValid() const;

        juce::String id() const;
        juce::String title() const;
        juce::String genre() const;

        SongAccess access() const { return accessOf (record); }

        /** Shared to listen and read only. */
        bool isReadOnly() const { return access() == SongAccess::readOnly; }

        /** Not the user's own, whatever the rights: the list marks it. */
        bool isShared() const { return access() != SongAccess::own; }

        int numTakes() const;
        SongTake take (int index) const; // an empty view outside the list
        std::vector<SongTake> takes() const;

        /** The take with that id, or an empty view; an empty id finds nothing. */
        SongTake findTake (const juce::String& takeId) const;

        const juce::var& json() const noexcept { return record; }

    private:
        juce::var record;
    };
} // namespace kalo
