#include "LyricsFormat.h"

#include <optional>
#include <vector>

namespace
{
    constexpr int maxSections = 30;
    constexpr int maxNameLength = 60;
    constexpr int maxTextLength = 4000;

    const juce::Identifier idProperty { "id" };
    const juce::Identifier nameProperty { "name" };
    const juce::Identifier textProperty { "text" };

    /** One section while the text is being read: its name and its text. */
    struct Sec
    {
        juce::String name;
        juce::String text;
    };

    /** The section name when the (already trimmed) line is a heading such as "[Chorus]". */
    std::optional<juce::String> headingName (const juce::String& trimmedLine)
    {
        if (! trimmedLine.startsWithChar ('[') || ! trimmedLine.endsWithChar (']'))
            return std::nullopt;

        const auto length = trimmedLine.length();

        if (length < 3)
            return std::nullopt;

        auto name = trimmedLine.substring (1, length - 1).trim();
        return name.isEmpty() ? juce::String ("Section") : name;
    }

    /** Collects the sections of a text line by line.

        The lines of the current section are gathered and joined once the section ends, so reading stays
        linear in the length of the text. Blank lines are held back until a lyric line follows them: blank
        lines at the start or at the end of a section never reach its text.
    */
    class SectionReader
    {
    public:
        bool hasSection() const noexcept { return ! sections.empty(); }

        void startSection (const juce::String& name)
        {
            finishSection();
            sections.push_back ({ name, {} });
        }

        void addLyricLine (const juce::String& line)
        {
            auto kept = line.trimEnd();

            if (kept.isEmpty())
            {
                if (! lines.isEmpty())
                    ++heldBackBlankLines;

                return;
            }

            for (; heldBackBlankLines > 0; --heldBackBlankLines)
                lines.add ({});

            lines.add (kept);
        }

        std::vector<Sec> finish()
        {
            finishSection();
            return std::move (sections);
        }

    private:
        void finishSection()
        {
            if (! sections.empty())
                sections.back().text = lines.joinIntoString ("\n");

            lines.clearQuick();
            heldBackBlankLines = 0;
        }

        std::vector<Sec> sections;
        juce::StringArray lines;
        int heldBackBlankLines = 0;
    };

    std::vector<Sec> readSections (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text);

        SectionReader reader;

        for (auto& line : lines)
        {
            auto trimmed = line.trim();

            if (auto name = headingName (trimmed))
            {
                reader.startSection (*name);
                continue;
            }

            if (! reader.hasSection())
            {
                if (trimmed.isEmpty())
                    continue;

                reader.startSection ("Verse");
            }

            reader.addLyricLine (line);
        }

        return reader.finish();
    }

    /** A new random id laid out as a version-4 UUID, e.g. "3f2b8c1e-9a0d-4e5f-b6a7-0c1d2e3f4a5b". */
    juce::String makeSectionId()
    {
        juce::Random random;
        random.setSeedRandomly();

        juce::uint8 bytes[16];

        for (auto& byte : bytes)
            byte = (juce::uint8) random.nextInt (256);

        bytes[6] = (juce::uint8) (0x40 + (bytes[6] & 0x0f));
        bytes[8] = (juce::uint8) (0x80 + (bytes[8] & 0x3f));

        static constexpr const char* hexDigits = "0123456789abcdef";
        char id[37] = {};
        int pos = 0;

        for (int i = 0; i < 16; ++i)
        {
            id[pos++] = hexDigits[bytes[i] >> 4];
            id[pos++] = hexDigits[bytes[i] & 0x0f];

            if (i == 3 || i == 5 || i == 7 || i == 9)
                id[pos++] = '-';
        }

        return juce::String (id);
    }

    /** Hands out the ids of a previous section list, each at most once. */
    class IdMatcher
    {
    public:
        explicit IdMatcher (const juce::var& previous)
            : known (previous.getArray())
            , used (known != nullptr ? (size_t) known->size() : 0, false)
        {
        }

        /** The id for the section at `index` named `name`: a known one of the same name, else the known one at
            the same position, else a new one. A known element that is looked at is used up, even when its id is
            empty; empty ids are never handed out.
        */
        juce::String idFor (int index, const juce::String& name)
        {
            juce::String id;

            for (size_t i = 0; i < used.size() && id.isEmpty(); ++i)
                if (! used[i] && element (i)[nameProperty].toString() == name)
                    id = take (i);

            if (id.isEmpty() && juce::isPositiveAndBelow (index, (int) used.size()) && ! used[(size_t) index])
                id = take ((size_t) index);

            return id.isNotEmpty() ? id : makeSectionId();
        }

    private:
        const juce::var& element (size_t i) const { return known->getReference ((int) i); }

        juce::String take (size_t i)
        {
            used[i] = true;
            return element (i)[idProperty].toString();
        }

        const juce::Array<juce::var>* known;
        std::vector<bool> used;
    };

    /** The message for the first limit the sections break, or an empty string. */
    juce::String limitProblem (const std::vector<Sec>& sections)
    {
        if (sections.size() > (size_t) maxSections)
            return "A song can have 30 sections at most.";

        for (auto& section : sections)
        {
            if (section.name.length() > maxNameLength)
                return "Section names can be 60 characters at most.";

            if (section.text.length() > maxTextLength)
                return "[" + section.name + "] is too long: 4000 characters at most.";
        }

        return {};
    }
} // namespace

juce::var LyricsFormat::textToSections (const juce::String& text, const juce::var& previous, juce::String& error)
{
    const auto sections = readSections (text);

    IdMatcher ids (previous);
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) sections.size());

    for (auto& section : sections)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty (idProperty, ids.idFor (list.size(), section.name));
        object->setProperty (nameProperty, section.name);
        object->setProperty (textProperty, section.text);
        list.add (juce::var (object.get()));
    }

    if (auto problem = limitProblem (sections); problem.isNotEmpty())
        error = problem;

    return juce::var (std::move (list));
}

juce::String LyricsFormat::sectionsToText (const juce::var& sections)
{
    auto* list = sections.getArray();

    if (list == nullptr)
        return {};

    juce::StringArray blocks;
    blocks.ensureStorageAllocated (list->size());

    for (auto& section : *list)
        blocks.add ("[" + section[nameProperty].toString() + "]\n" + section[textProperty].toString());

    return blocks.joinIntoString ("\n\n");
}
