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

        /** A JSON object; the framework counts arrays as objects too. */
        bool isRecord (const juce::var& value) { return value.getDynamicObject() != nullptr; }

        bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

        /** Text as sent, or a number's digits; anything else (an object, a list, true, null) says nothing. */
        juce::String textOf (const juce::var& value)
        {
            return value.isString() || isNumber (value) ? value.toString() : juce::String();
        }

        int itemsIn (const juce::var& list)
        {
            const auto* array = list.getArray();
            return array != nullptr ? array->size() : 0;
        }

        juce::var itemOf (const juce::var& list, int index)
        {
            const auto* array = list.getArray();
            return array != nullptr && juce::isPositiveAndBelow (index, array->size()) ? array->getReference (index)
                                                                                       : juce::var();
        }

        template<typename View>
        std::vector<View> viewsOf (const juce::var& list)
        {
            std::vector<View> views;
            views.reserve ((size_t) itemsIn (list));

            for (int i = 0; i < itemsIn (list); ++i)
                views.emplace_back (itemOf (list, i));

            return views;
        }
    } // namespace

    SongAccess accessOf (const juce::var& record)
    {
        const auto words = textOf (record[fields::access]);

        if (words == "owner")
            return SongAccess::own;

        if (words == "view")
            return SongAccess::readOnly;

        return SongAccess::shared;
    }

    //==============================================================================
    TakeFileInfo::TakeFileInfo (juce::var fileRecord)
        : record (std::move (fileRecord))
    {
    }

    bool TakeFileInfo::isValid() const { return isRecord (record); }
    juce::String TakeFileInfo::name() const { return textOf (record[fields::name]); }
    juce::String TakeFileInfo::key() const { return textOf (record[fields::file]); }
    bool TakeFileInfo::isMix() const { return textOf (record[fields::kind]) == "mix"; }

    //==============================================================================
    SongTake::SongTake (juce::var takeRecord)
        : record (std::move (takeRecord))
    {
    }

    bool SongTake::isValid() const { return isRecord (record); }
    juce::String SongTake::id() const { return textOf (record[fields::id]); }
    juce::String SongTake::number() const { return textOf (record[fields::number]); }
    juce::String SongTake::key() const { return textOf (record[fields::key]); }

    double SongTake::bpm() const
    {
        // A tempo written as text has always been read as its number.
        const auto& value = record[fields::bpm];
        const auto tempo = value.isString() || isNumber (value) ? (double) value : 0.0;
        return std::isfinite (tempo) && tempo > 0.0 ? tempo : 0.0;
    }

    int SongTake::numFiles() const { return itemsIn (record[fields::files]); }
    TakeFileInfo SongTake::file (int index) const { return TakeFileInfo (itemOf (record[fields::files], index)); }
    std::vector<TakeFileInfo> SongTake::files() const { return viewsOf<TakeFileInfo> (record[fields::files]); }

    //==============================================================================
    SongRecord::SongRecord (juce::var songRecord)
        : record (std::move (songRecord))
    {
    }

    bool SongRecord::isValid() const { return isRecord (record); }
    juce::String SongRecord::id() const { return textOf (record[fields::id]); }
    juce::String SongRecord::title() const { return textOf (record[fields::title]); }
    juce::String SongRecord::genre() const { return textOf (record[fields::genre]); }

    int SongRecord::numTakes() const { return itemsIn (record[fields::takes]); }
    SongTake SongRecord::take (int index) const { return SongTake (itemOf (record[fields::takes], index)); }
    std::vector<SongTake> SongRecord::takes() const { return viewsOf<SongTake> (record[fields::takes]); }

    SongTake SongRecord::findTake (const juce::String& takeId) const
    {
        if (takeId.isNotEmpty())
            for (int i = 0; i < numTakes(); ++i)
                if (const auto candidate = take (i); candidate.id() == takeId)
                    return candidate;

        return {};
    }
} // namespace kalo
