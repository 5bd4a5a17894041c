/*
 * Helpers shared by the lyrics tests. They call LyricsFormat::textToSections and sectionsToText
 * and turn the resulting juce::var lists into plain std::string values that gtest can compare and
 * print. They also build previous section lists for id matching and check the shape of made-up
 * ids. parse returns the raw list, the error and the names and texts together, so one call serves
 * every kind of check.
 */
#pragma once

#include "plugin/lyrics/LyricsFormat.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lyrics_test
{
    // Passes the byte count and reads the bytes as UTF-8, which the multi-byte characters in the
    // test texts need.
    inline juce::String utf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    /** A section's name and text as plain UTF-8, so that failures print readably. */
    struct Section
    {
        std::string name;
        std::string text;

        bool operator== (const Section& other) const { return name == other.name && text == other.text; }
    };

    inline std::ostream& operator<< (std::ostream& out, const Section& s)
    {
        return out << "[" << s.name << "] \"" << s.text << "\"";
    }

    inline std::vector<Section> namesAndTexts (const juce::var& list)
    {
        std::vector<Section> sections;

        // Anything that is not an array gives an empty vector.
        if (auto* array = list.getArray())
            for (auto& item : *array)
                sections.push_back ({ item["name"].toString().toStdString(), item["text"].toString().toStdString() });

        return sections;
    }

    inline std::vector<std::string> idsOf (const juce::var& list)
    {
        std::vector<std::string> ids;

        if (auto* array = list.getArray())
            for (auto& item : *array)
                ids.push_back (item["id"].toString().toStdString());

        return ids;
    }

    struct Parsed
    {
        juce::var list;
        std::string error;
        std::vector<Section> sections;
    };

    inline Parsed parse (const juce::String& text, const juce::var& previous = {})
    {
        juce::String error;
        auto list = LyricsFormat::textToSections (text, previous, error);
        return { list, error.toStdString(), namesAndTexts (list) };
    }

    inline Parsed parse (const std::string& text, const juce::var& previous = {})
    {
        return parse (utf8 (text), previous);
    }

    inline std::string print (const juce::var& list) { return LyricsFormat::sectionsToText (list).toStdString(); }

    /** A section list as the service sends it: objects with "id", "name" and "text". */
    inline juce::var sectionList (const std::vector<std::pair<juce::var, juce::var>>& idsAndNames)
    {
        juce::Array<juce::var> list;

        // id and name may be any var, such as a number or an empty string, so cases can test how
        // ids are read; text is always empty.
        for (auto& [id, name] : idsAndNames)
        {
            juce::DynamicObject::Ptr object (new juce::DynamicObject());
            object->setProperty ("id", id);
            object->setProperty ("name", name);
            object->setProperty ("text", "");
            list.add (juce::var (object.get()));
        }

        return list;
    }

    inline std::string join (const std::vector<std::string>& lines, const std::string& separator)
    {
        std::string joined;

        // The separator goes only between lines: no lines give an empty string, and there is never
        // a trailing separator.
        for (size_t i = 0; i < lines.size(); ++i)
            joined += (i > 0 ? separator : "") + lines[i];

        return joined;
    }

    /** True for ids laid out like "3f2b8c1e-9a0d-4e5f-b6a7-0c1d2e3f4a5b". */
    inline bool isNewSectionId (const std::string& id)
    {
        if (id.size() != 36)
            return false;

        for (size_t i = 0; i < id.size(); ++i)
        {
            const auto c = id[i];

            if (i == 8 || i == 13 || i == 18 || i == 23)
            {
                if (c != '-')
                    return false;
            }
            else if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            {
                return false;
            }
        }

        // Past the layout checks, index 14 must be the version digit 4 and index 19 one of 8, 9, a
        // or b, as in a version 4 UUID.
        return id[14] == '4' && std::string ("89ab").find (id[19]) != std::string::npos;
    }
} // namespace lyrics_test
