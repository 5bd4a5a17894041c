/*
 * Reads the service's song list through thin views over its JSON. RecordView holds one juce::var,
 * and the subclasses turn named fields into text, numbers and nested views on each call. Takes and
 * files are reached by index. Out-of-range indexes and values of the wrong kind give empty text, 0
 * or an invalid view rather than failing. accessOf maps the access word into SongAccess for songs
 * and lyrics alike.
 */
#include "plugin/songs/SongRecord.h"

#include <cmath>

namespace kalo
{
    namespace
    {
        namespace fields
        {
            // Made once: a song list of thousands of songs is read through these.
            const juce::Identifier id ("id"), title ("title"), genre ("genre"), access ("access"), takes ("takes"),
                number ("number"), bpm ("bpm"), key ("key"), files ("files"), name ("name"), kind ("kind"),
                file ("file");
        } // namespace fields

        bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

        juce::String textIn (const juce::var& value)
        {
            // Booleans, objects and arrays read as empty text. A number comes back as its digits,
            // so a take number sent as 3 reads "3".
            return value.isString() || isNumber (value) ? value.toString() : juce::String();
        }

        // Builds one view per index 0 … count - 1, in list order, through viewAt.
        template<typename View, typename ViewAt>
        std::vector<View> viewsOf (int count, ViewAt viewAt)
        {
            std::vector<View> views;
            views.reserve ((size_t) count);

            for (int i = 0; i < count; ++i)
                views.push_back (viewAt (i));

            return views;
        }
    } // namespace

    SongAccess accessOf (const juce::var& record)
    {
        const auto words = textIn (record[fields::access]);

        if (words == "owner")
            return SongAccess::own;

        if (words == "view")
            return SongAccess::readOnly;

        // Every other word, and a missing or non-text field, falls back to shared with the right
        // to change.
        return SongAccess::shared;
    }

    //==============================================================================
    // The framework counts lists as objects too, so a record is known by its properties.
    bool RecordView::isValid() const { return record.getDynamicObject() != nullptr; }

    juce::String RecordView::textOf (const juce::Identifier& field) const { return textIn (record[field]); }

    int RecordView::itemsIn (const juce::Identifier& listField) const
    {
        const auto* array = record[listField].getArray();
        // A missing field, or one that is not a list, counts as no items.
        return array != nullptr ? array->size() : 0;
    }

    juce::var RecordView::itemOf (const juce::Identifier& listField, int index) const
    {
        const auto* array = record[listField].getArray();
        // An index outside the list gives a void var. The view built on it has isValid false and
        // reads every field as empty.
        return array != nullptr && juce::isPositiveAndBelow (index, array->size()) ? array->getReference (index)
                                                                                   : juce::var();
    }

    //==============================================================================
    juce::String TakeFileInfo::name() const { return textOf (fields::name); }
    // The download key is read from the "file" field, not from "key".
    juce::String TakeFileInfo::key() const { return textOf (fields::file); }
    bool TakeFileInfo::isMix() const { return textOf (fields::kind) == "mix"; }

    //==============================================================================
    juce::String SongTake::id() const { return textOf (fields::id); }
    juce::String SongTake::number() const { return textOf (fields::number); }
    juce::String SongTake::key() const { return textOf (fields::key); }

    double SongTake::bpm() const
    {
        // A tempo written as text has always been read as its number.
        const auto& value = json()[fields::bpm];
        const auto tempo = value.isString() || isNumber (value) ? (double) value : 0.0;
        // Text goes through the var's number conversion, so "120" reads 120 and text that is no
        // number reads 0. NaN, infinities, zero and negatives all end as 0.
        return std::isfinite (tempo) && tempo > 0.0 ? tempo : 0.0;
    }

    int SongTake::numFiles() const { return itemsIn (fields::files); }
    TakeFileInfo SongTake::file (int index) const { return TakeFileInfo (itemOf (fields::files, index)); }

    std::vector<TakeFileInfo> SongTake::files() const
    {
        return viewsOf<TakeFileInfo> (numFiles(), [this] (int i) { return file (i); });
    }

    //==============================================================================
    juce::String SongRecord::id() const { return textOf (fields::id); }
    juce::String SongRecord::title() const { return textOf (fields::title); }
    juce::String SongRecord::genre() const { return textOf (fields::genre); }

    int SongRecord::numTakes() const { return itemsIn (fields::takes); }
    SongTake SongRecord::take (int index) const { return SongTake (itemOf (fields::takes, index)); }

    std::vector<SongTake> SongRecord::takes() const
    {
        return viewsOf<SongTake> (numTakes(), [this] (int i) { return take (i); });
    }

    SongTake SongRecord::findTake (const juce::String& takeId) const
    {
        // A linear scan that returns the first take whose id matches. Checking for an empty id
        // first keeps takes that lack an id, which read as empty text, from being found.
        if (takeId.isNotEmpty())
            for (int i = 0; i < numTakes(); ++i)
                if (const auto candidate = take (i); candidate.id() == takeId)
                    return candidate;

        // A default view holds a void var, which isValid reports as not a record.
        return {};
    }
} // namespace kalo
