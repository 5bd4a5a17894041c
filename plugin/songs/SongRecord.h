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

    /** A read-only view over one record of the song list, as the service sent it.

        The views read the answer field by field: a field that is missing or of a kind that makes no sense
        there reads as empty text, 0 or no items, whatever the service sent.
    */
    class RecordView
    {
    public:
        explicit RecordView (juce::var viewed)
            : record (std::move (viewed))
        {
        }

        /** False for a view over something that is not a record at all. */
        bool isValid() const;

        /** The record itself, for the calls that take it whole (the client's downloads, say). */
        const juce::var& json() const noexcept { return record; }

    protected:
        RecordView() = default;
        ~RecordView() = default;

        /** A text field as sent, or a number's digits; anything else reads as empty. */
        juce::String textOf (const juce::Identifier& field) const;

        int itemsIn (const juce::Identifier& listField) const;
        juce::var itemOf (const juce::Identifier& listField, int index) const;

    private:
        juce::var record;
    };

    /** One of a take's audio files. */
    class TakeFileInfo final : public RecordView
    {
    public:
        using RecordView::RecordView;

        /** The file's display name, a channel's name say; also part of its name on disk. */
        juce::String name() const;

        /** The service's key for the file, which a download asks for. */
        juce::String key() const;

        /** The full mix; every other file is a single channel. */
        bool isMix() const;
    };

    /** One take of a song. */
    class SongTake final : public RecordView
    {
    public:
        using RecordView::RecordView;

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
    };

    /** One song of the song list. */
    class SongRecord final : public RecordView
    {
    public:
        using RecordView::RecordView;

        juce::String id() const;
        juce::String title() const;
        juce::String genre() const;

        SongAccess access() const { return accessOf (json()); }

        /** Shared to listen and read only. */
        bool isReadOnly() const { return access() == SongAccess::readOnly; }

        /** Not the user's own, whatever the rights: the list marks it. */
        bool isShared() const { return access() != SongAccess::own; }

        int numTakes() const;
        SongTake take (int index) const; // an empty view outside the list
        std::vector<SongTake> takes() const;

        /** The take with that id, or an empty view; an empty id finds nothing. */
        SongTake findTake (const juce::String& takeId) const;
    };
} // namespace kalo
