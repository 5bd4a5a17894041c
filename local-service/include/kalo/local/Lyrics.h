#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kalo::local
{
    struct Section
    {
        std::string id;
        std::string name;
        std::string text;
    };

    struct LyricsDoc
    {
        std::vector<Section> sections;
        long long updatedAt = 0; // 0 while nothing was ever saved
        nlohmann::json score;    // null when the current text has no score
    };

    inline constexpr int maxSections = 30;
    inline constexpr int maxSectionNameChars = 60;
    inline constexpr int maxSectionTextChars = 4000;

    /** Number of Unicode code points in UTF-8 text. */
    std::size_t countCodePoints (const std::string& utf8);

    /** Reads and checks a "sections" value; returns the sentence explaining the first problem, or "" when valid. */
    std::string readSections (const nlohmann::json& value, std::vector<Section>& out);

    bool sameText (const std::vector<Section>& a, const std::vector<Section>& b);

    nlohmann::json sectionsToJson (const std::vector<Section>& sections);

    /** The lyrics document as answered to the client. */
    nlohmann::json lyricsToJson (const LyricsDoc& doc, const std::string& access);

    /** True when at least one section holds a line that is not blank. */
    bool hasLyricLines (const std::vector<Section>& sections);

    /** A deterministic rating of the lyrics with every field of a score record. */
    nlohmann::json scoreLyrics (const std::vector<Section>& sections);

    /** {"options": [...]}: a few deterministic variants of one section's text. */
    nlohmann::json rewriteOptions (const Section& section);
} // namespace kalo::local
