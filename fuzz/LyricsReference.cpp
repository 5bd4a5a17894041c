/*
 * A literal model of the lyrics text rules that works on code points. readSections splits text
 * into lines on LF, CR or CRLF, starts a section at each bracketed header line and puts text
 * before any header into a "Verse" section. limitMessage checks those sections against the name,
 * length and count limits. expectedIds pairs section names with ids from a previous list, first by
 * name and then by position.
 */
#include "LyricsReference.h"

namespace lyrics_reference
{
    namespace
    {
        bool isSpace (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c); }

        std::u32string trimEnd (std::u32string s)
        {
            while (! s.empty() && isSpace (s.back()))
                s.pop_back();

            return s;
        }

        std::u32string trim (const std::u32string& s)
        {
            size_t start = 0;

            while (start < s.size() && isSpace (s[start]))
                ++start;

            return trimEnd (s.substr (start));
        }

        std::vector<std::u32string> splitLines (const std::u32string& text)
        {
            std::vector<std::u32string> lines;

            if (text.empty())
                return lines;

            std::u32string line;

            for (size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] == U'\n' || text[i] == U'\r')
                {
                    // A CRLF pair counts as one break and a lone CR also ends a line, so "a\r\nb"
                    // gives "a" and "b".
                    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                        ++i;

                    lines.push_back (line);
                    line.clear();
                }
                else
                {
                    line += text[i];
                }
            }

            // The last line is kept even when empty, so "a\n" gives "a" and "".
            lines.push_back (line);
            return lines;
        }
    } // namespace

    std::vector<Section> readSections (const std::u32string& text)
    {
        std::vector<Section> sections;

        for (auto& line : splitLines (text))
        {
            const auto trimmed = trim (line);

            // A header needs at least one character between the brackets, so "[]" stays text. A
            // blank name such as "[ ]" becomes "Section".
            if (trimmed.size() >= 3 && trimmed.front() == U'[' && trimmed.back() == U']')
            {
                auto name = trim (trimmed.substr (1, trimmed.size() - 2));
                sections.push_back ({ name.empty() ? U"Section" : name, {} });
                continue;
            }

            if (sections.empty())
            {
                // Blank lines before the first header are dropped, so they never create an empty
                // Verse.
                if (trimmed.empty())
                    continue;

                sections.push_back ({ U"Verse", {} });
            }

            auto& sectionText = sections.back().text;

            if (! sectionText.empty())
                sectionText += U'\n';

            // Leading spaces are kept and trailing ones removed; blank lines inside a section stay
            // as empty lines.
            sectionText += trimEnd (line);
        }

        // Trailing blank lines of each section are dropped here.
        for (auto& section : sections)
            while (! section.text.empty() && section.text.back() == U'\n')
                section.text.pop_back();

        return sections;
    }

    juce::String limitMessage (const std::vector<Section>& sections)
    {
        juce::String message;

        for (auto& section : sections)
        {
            // Only the first section that breaks a name or length limit sets the message.
            if (message.isNotEmpty())
                break;

            if (section.name.size() > 60)
                message = "Section names can be 60 characters at most.";
            else if (section.text.size() > 4000)
                message = "[" + fromCodePoints (section.name) + "] is too long: 4000 characters at most.";
        }

        // More than 30 sections overrides any per-section message.
        if (sections.size() > 30)
            message = "A song can have 30 sections at most.";

        return message;
    }

    std::vector<juce::String> expectedIds (const juce::StringArray& names, const juce::var& previous)
    {
        const auto* known = previous.getArray();
        const int n = known != nullptr ? known->size() : 0;
        std::vector<bool> used ((size_t) n, false);
        std::vector<juce::String> ids;

        for (int i = 0; i < names.size(); ++i)
        {
            juce::String id;

            for (int p = 0; p < n; ++p)
            {
                // An entry with the same name is marked used even when its id is empty, and the
                // search then goes on to later entries.
                if (used[(size_t) p] || (*known)[p]["name"].toString() != names[i])
                    continue;

                used[(size_t) p] = true;
                id = (*known)[p]["id"].toString();

                if (id.isNotEmpty())
                    break;
            }

            // Otherwise the entry at the same index is used if still free: names ["A","B"] against
            // [{name "X", id "1"}] give "1" then "".
            if (id.isEmpty() && i < n && ! used[(size_t) i])
            {
                used[(size_t) i] = true;
                id = (*known)[i]["id"].toString();
            }

            ids.push_back (id);
        }

        return ids;
    }

    std::u32string toCodePoints (const juce::String& text)
    {
        std::u32string result;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            result += (char32_t) p.getAndAdvance();

        return result;
    }

    juce::String fromCodePoints (const std::u32string& text)
    {
        std::vector<juce::juce_wchar> buffer (text.begin(), text.end());
        // The zero terminator ends the text for CharPointer_UTF32.
        buffer.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (buffer.data()));
    }
} // namespace lyrics_reference
