/*
 * Validates, serialises and scores song lyrics made of named sections. readSections turns client
 * JSON into Section values, and sectionsToJson and lyricsToJson turn them back into JSON.
 * scoreLyrics splits section texts into trimmed lines and lower-cased words, then turns counts
 * over them into scores, strengths and tips. rewriteOptions builds three reworked versions of one
 * section, or fixed samples for an empty one. The anonymous helpers for line splitting, trimming
 * and word extraction serve both scoring and rewriting, so changing them moves every score.
 */
#include "kalo/local/Lyrics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace kalo::local
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é" as C3 A9 counts 1
    // and "abc" counts 3. Malformed UTF-8 is counted the same way, not rejected.
    std::size_t countCodePoints (const std::string& utf8)
    {
        std::size_t count = 0;

        for (auto c : utf8)
            if ((static_cast<unsigned char> (c) & 0xc0) != 0x80)
                ++count;

        return count;
    }

    // Clears out first, so after an error it holds only the sections read before the failing one.
    // Shape errors stop at the first bad item and return its message. An empty return means every
    // check passed.
    std::string readSections (const nlohmann::json& value, std::vector<Section>& out)
    {
        out.clear();

        if (! value.is_array())
            return "\"sections\" must be a list of sections.";

        std::set<std::string> ids;

        for (const auto& item : value)
        {
            if (! item.is_object())
                return "Each section must be an object with \"id\", \"name\" and \"text\".";

            auto id = item.find ("id");
            auto name = item.find ("name");
            auto text = item.find ("text");

            if (id == item.end() || name == item.end() || text == item.end() || ! id->is_string() || ! name->is_string()
                || ! text->is_string())
                return "Each section needs the texts \"id\", \"name\" and \"text\".";

            Section section { id->get<std::string>(), name->get<std::string>(), text->get<std::string>() };

            // Ids must be non-empty and unique. The second section that reuses an id is refused,
            // even when its name and text differ.
            if (section.id.empty())
                return "Each section needs an id.";

            if (! ids.insert (section.id).second)
                return "Two sections have the same id.";

            out.push_back (std::move (section));
        }

        // The same order of checks as the editor, so both name the same problem.
        std::string problem;

        // Only the first section over a limit is named. Within one section, the name limit is
        // checked before the text limit.
        for (const auto& section : out)
        {
            if (countCodePoints (section.name) > (std::size_t) maxSectionNameChars)
                problem = "Section names can be 60 characters at most.";
            else if (countCodePoints (section.text) > (std::size_t) maxSectionTextChars)
                problem = "[" + section.name + "] is too long: 4000 characters at most.";

            if (! problem.empty())
                break;
        }

        // This check runs after the length checks and overwrites their message. So a song with too
        // many sections, one of them with an overlong name, reports the section count.
        if (out.size() > (std::size_t) maxSections)
            problem = "A song can have 30 sections at most.";

        return problem;
    }

    // Compares names and texts position by position and ignores ids. Sections given new ids keep
    // the same text, while reordered sections do not.
    bool sameText (const std::vector<Section>& a, const std::vector<Section>& b)
    {
        if (a.size() != b.size())
            return false;

        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].text != b[i].text)
                return false;

        return true;
    }

    nlohmann::json sectionsToJson (const std::vector<Section>& sections)
    {
        auto list = nlohmann::json::array();

        for (const auto& s : sections)
            list.push_back ({ { "id", s.id }, { "name", s.name }, { "text", s.text } });

        return list;
    }

    nlohmann::json lyricsToJson (const LyricsDoc& doc, const std::string& access)
    {
        nlohmann::json answer = { { "sections", sectionsToJson (doc.sections) },
                                  { "updatedAt", doc.updatedAt },
                                  { "access", access } };

        // The score is added only when it is a JSON object, so a null or discarded score leaves
        // the key out.
        if (doc.score.is_object())
            answer["score"] = doc.score;

        return answer;
    }

    //==============================================================================
    namespace
    {
        // Splits at CR, LF or CRLF, each counting as one break. "a\r\nb" gives a and b, "a\n"
        // gives a and an empty last line, and an empty text gives no lines.
        std::vector<std::string> splitLines (const std::string& text)
        {
            std::vector<std::string> lines;
            std::string current;

            for (std::size_t i = 0; i < text.size(); ++i)
            {
                auto c = text[i];

                if (c == '\r' || c == '\n')
                {
                    lines.push_back (current);
                    current.clear();

                    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                        ++i;
                }
                else
                {
                    current += c;
                }
            }

            if (! text.empty())
                lines.push_back (current);

            return lines;
        }

        std::string trim (const std::string& s)
        {
            auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            std::size_t start = 0, end = s.size();

            while (start < end && isSpace (s[start]))
                ++start;

            while (end > start && isSpace (s[end - 1]))
                --end;

            return s.substr (start, end - start);
        }

        // Folds only A to Z, leaving every byte outside that range, UTF-8 letters included, as it
        // is.
        std::string lowerAscii (std::string s)
        {
            for (auto& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = (char) (c - 'A' + 'a');

            return s;
        }

        /** Lower case words of a line: letters, digits, apostrophes and any non-ASCII bytes. */
        std::vector<std::string> wordsOf (const std::string& line)
        {
            std::vector<std::string> words;
            std::string word;

            for (auto ch : lowerAscii (line))
            {
                auto c = static_cast<unsigned char> (ch);

                // Bytes of 0x80 and above count as word characters, so a multi-byte UTF-8 letter
                // stays inside its word. "Don't stop, BABY!" gives don't, stop and baby.
                if (std::isalnum (c) || c == '\'' || c >= 0x80)
                {
                    word += ch;
                }
                else if (! word.empty())
                {
                    words.push_back (word);
                    word.clear();
                }
            }

            if (! word.empty())
                words.push_back (word);

            return words;
        }

        std::string joinWords (const std::vector<std::string>& words)
        {
            std::string s;

            for (const auto& w : words)
                s += (s.empty() ? "" : " ") + w;

            return s;
        }

        // Matches the words anywhere in the name regardless of ASCII case, so "Pre-Chorus" and
        // "Hook 2" both count as chorus sections.
        bool isChorusName (const std::string& name)
        {
            auto lower = lowerAscii (name);
            return lower.find ("chorus") != std::string::npos || lower.find ("hook") != std::string::npos
                   || lower.find ("refrain") != std::string::npos;
        }

        // Clamps to 0 to 100 and rounds half away from zero: 76.5 gives 77 and -12 gives 0.
        int clampScore (double v) { return (int) std::lround (std::clamp (v, 0.0, 100.0)); }

        // One non-blank lyric line: the index of its section, its trimmed text, and its words
        // joined by single spaces for repeat matching.
        struct Line
        {
            std::size_t section;
            std::string text;
            std::string normalised;
        };
    } // namespace

    bool hasLyricLines (const std::vector<Section>& sections)
    {
        for (const auto& s : sections)
            for (const auto& line : splitLines (s.text))
                if (! trim (line).empty())
                    return true;

        return false;
    }

    // First gathers the non-blank lines and counts repeats of their normalised forms, then picks a
    // hook line. Next it counts words, pronouns, distinct words and clichés. Those counts become
    // five 0 to 100 scores, a weighted hit potential, a band, strengths and tips.
    nlohmann::json scoreLyrics (const std::vector<Section>& sections)
    {
        static const std::set<std::string> pronouns { "i",   "i'm",    "i'll", "i've", "me", "my", "mine",
                                                      "you", "you're", "your", "we",   "us", "our" };
        static const std::vector<std::string> cliches { "heart",   "baby", "forever", "fire", "desire",
                                                        "tonight", "soul", "destiny", "angel" };

        std::vector<Line> lines;
        bool hasChorus = false;

        for (std::size_t i = 0; i < sections.size(); ++i)
        {
            hasChorus = hasChorus || isChorusName (sections[i].name);

            for (const auto& raw : splitLines (sections[i].text))
            {
                auto t = trim (raw);

                // The normalised form drops punctuation and ASCII case, so "Hold on!" and "hold
                // ON" count as the same line.
                if (! t.empty())
                    lines.push_back ({ i, t, joinWords (wordsOf (t)) });
            }
        }

        std::map<std::string, int> repeats;

        for (const auto& l : lines)
            ++repeats[l.normalised];

        // The hook: the most repeated line, preferring chorus lines, then the earliest.
        std::size_t hook = 0;
        int hookCount = 0;
        bool hookInChorus = false;

        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            auto count = repeats[lines[i].normalised];
            auto inChorus = isChorusName (sections[lines[i].section].name);

            // A later line takes over only with a higher count, or with the same count while it
            // sits in a chorus and the current pick does not. With no lines at all, hook stays 0
            // and hookCount stays 0.
            if (count > hookCount || (count == hookCount && inChorus && ! hookInChorus))
            {
                hook = i;
                hookCount = count;
                hookInChorus = inChorus;
            }
        }

        std::size_t totalWords = 0, pronounWords = 0, repeatedLines = 0;
        std::set<std::string> distinct;
        std::map<std::string, std::string> clicheSections; // cliché -> first section that uses it

        for (const auto& l : lines)
        {
            // Every occurrence of a repeated line counts, so a line sung twice adds 2 to
            // repeatedLines.
            if (repeats[l.normalised] > 1)
                ++repeatedLines;

            for (const auto& w : wordsOf (l.text))
            {
                ++totalWords;
                distinct.insert (w);

                if (pronouns.count (w) > 0)
                    ++pronounWords;

                // A cliché matches as the exact word or with a trailing s, so "hearts" counts as
                // heart. emplace keeps the section where the cliché was first used.
                for (const auto& c : cliches)
                    if (w == c || w == c + "s")
                        clicheSections.emplace (c, sections[l.section].name);
            }
        }

        // Both divisors are at least 1, so a song with no lines or words gets shares of 0 rather
        // than a division by zero.
        const double lineCount = (double) std::max<std::size_t> (1, lines.size());
        const double wordCount = (double) std::max<std::size_t> (1, totalWords);
        const double wordsPerLine = (double) totalWords / lineCount;
        const double repeatedShare = (double) repeatedLines / lineCount;
        const double pronounShare = (double) pronounWords / wordCount;
        const double distinctShare = (double) distinct.size() / wordCount;
        const auto hookWords = lines.empty() ? 0 : wordsOf (lines[hook].text).size();

        // Example: a hook sung 3 times in a chorus and 5 words long scores 30 + 36 + 12 + 10 = 88.
        // With no lines, hookCount is 0 and the score is 12.
        auto hookStrength = clampScore (30 + 18.0 * (hookCount - 1) + (hookInChorus ? 12 : 0)
                                        + (hookWords >= 3 && hookWords <= 8 ? 10 : 0));
        // Example: 4 of 10 lines being repeats, in a song with a chorus, gives 25 + 24 + 15 = 64.
        auto replayValue = clampScore (25 + 60.0 * repeatedShare + (hasChorus ? 15 : 0));
        // Example: hookStrength 88, 6 words per line and 10 lines give 44 + 30 + 2.5 = 76.5,
        // rounded to 77. The line-count part stops growing at 40 lines, where it is worth 10.
        auto virality = clampScore (hookStrength * 0.5
                                    + (wordsPerLine <= 8    ? 30
                                       : wordsPerLine <= 12 ? 15
                                                            : 0)
                                    + std::min (lineCount, 40.0) / 4.0);
        // The distinct-word bonus reaches its cap of 20 at 100 distinct words.
        auto humanFeel = clampScore (35 + 250.0 * pronounShare + std::min (20.0, distinct.size() / 5.0));
        // Each distinct cliché costs 8 points, however often it is used.
        auto originality = clampScore (100.0 * distinctShare + 10 - 8.0 * (double) clicheSections.size());

        // The weights sum to 1, so hit stays within 0 to 100. It is then rounded to one decimal:
        // 64.96 becomes 65.0, which lands in Strong contender.
        auto hit = 0.3 * hookStrength + 0.2 * replayValue + 0.2 * virality + 0.15 * humanFeel + 0.15 * originality;
        hit = std::round (hit * 10.0) / 10.0;

        std::string band = hit >= 80   ? "Hit material"
                           : hit >= 65 ? "Strong contender"
                           : hit >= 50 ? "Promising"
                           : hit >= 35 ? "Needs work"
                                       : "Early draft";

        auto strengths = nlohmann::json::array();

        // Each strength is tested on its own, so several can apply. The fallback line appears only
        // when none did.
        if (hookCount >= 3)
            strengths.push_back ("The hook comes back often enough to stick.");
        if (hasChorus)
            strengths.push_back ("A clear chorus to build the song around.");
        if (pronounShare > 0.08)
            strengths.push_back ("A personal voice that speaks to someone.");
        if (distinctShare > 0.6 && totalWords >= 20)
            strengths.push_back ("Varied wording with little filler.");
        // The wordsPerLine > 0 test keeps a song with no words from earning the short-lines
        // strength.
        if (wordsPerLine > 0 && wordsPerLine <= 8)
            strengths.push_back ("Short lines that are easy to sing.");
        if (strengths.empty())
            strengths.push_back ("A complete draft to work from.");

        auto tips = nlohmann::json::array();
        auto tip = [&tips] (const char* severity, const std::string& label, const std::string& message,
                            const std::string& instruction, const std::string& section)
        {
            tips.push_back ({ { "severity", severity },
                              { "label", label },
                              { "message", message },
                              { "instruction", instruction },
                              { "section", section } });
        };

        if (! hasChorus)
            tip ("HIGH", "Add a chorus", "No chorus found.",
                 "Add a [Chorus] section built around one short line that comes back.", "");

        // Quotes the hook line and names its section. The tip is skipped when there are no lines,
        // since lines[hook] would not exist.
        if (hookCount < 2 && ! lines.empty())
            tip ("HIGH", "Repeat the hook", "The strongest line appears only once.",
                 "Sing \"" + lines[hook].text + "\" at least twice.", sections[lines[hook].section].name);

        int longSections = 0;

        for (const auto& s : sections)
        {
            std::size_t words = 0, count = 0;

            for (const auto& raw : splitLines (s.text))
                if (! trim (raw).empty())
                {
                    words += wordsOf (raw).size();
                    ++count;
                }

            // longSections++ runs only when the average is over 12 words, so only the first two
            // such sections get this tip. For example, 3 lines with 40 words average 13.3 words
            // and qualify.
            if (count > 0 && (double) words / (double) count > 12.0 && longSections++ < 2)
                tip ("MEDIUM", "Shorten the lines", "These lines are long to sing.",
                     "Cut each line to about eight words.", s.name);

            // A section counts as empty when no line has text after trimming, even if it holds
            // blank lines.
            if (count == 0)
                tip ("LOW", "Fill the empty section", "This section has no lines yet.",
                     "Write two to four lines or remove the heading.", s.name);
        }

        if (! clicheSections.empty())
        {
            // The map orders clichés alphabetically, so the tip names the alphabetically first
            // cliché used (desire before heart), together with the section where it first appears.
            const auto& first = *clicheSections.begin();
            tip ("MEDIUM", "", "Swap a worn-out word for a detail of your own.",
                 "Replace \"" + first.first + "\" with something only you would notice.", first.second);
        }

        if (sections.size() < 3)
            tip ("LOW", "Give it more shape", "The song has few sections.",
                 "Add a verse or a bridge so the chorus has something to lift from.", "");

        // The polish tip appears only when no other tip was added.
        if (tips.empty())
            tip ("LOW", "Polish", "Small things left.", "Read it aloud and mark any word that trips you up.", "");

        return { { "hitPotential", hit },
                 { "band", { { "label", band } } },
                 { "hookLine", lines.empty() ? std::string() : lines[hook].text },
                 { "hookStrength", hookStrength },
                 { "replayValue", replayValue },
                 { "virality", virality },
                 { "humanFeel", humanFeel },
                 { "originality", originality },
                 { "strengths", strengths },
                 { "tips", tips } };
    }

    //==============================================================================
    nlohmann::json rewriteOptions (const Section& section)
    {
        // Words are matched after ASCII lower-casing and split at spaces only, so "Baby," with its
        // comma is not a filler and is kept.
        static const std::set<std::string> fillers { "just", "really", "so", "very", "oh", "yeah", "like", "baby" };

        std::vector<std::string> lines;

        for (const auto& raw : splitLines (section.text))
        {
            auto t = trim (raw);

            if (! t.empty())
                lines.push_back (t);
        }

        auto options = nlohmann::json::array();
        auto add = [&options] (const std::string& label, const std::string& text) {
            options.push_back ({ { "label", label }, { "text", text } });
        };

        auto join = [] (const std::vector<std::string>& ls)
        {
            std::string s;

            for (const auto& l : ls)
                s += (s.empty() ? "" : "\n") + l;

            return s;
        };

        // A section with no non-blank lines gets three fixed sample lyrics instead of rewrites of
        // its own text.
        if (lines.empty())
        {
            add ("Plain and direct",
                 "I keep driving past the place we used to park\nThe radio still knows your song by heart");
            add ("Questions", "Do you still wake up before the alarm?\nDo you still leave the window open?");
            add ("One image", "A paper cup of coffee on the dashboard\nGoing cold while the city wakes up");
            return { { "options", options } };
        }

        std::vector<std::string> tighter;

        // Rebuilds each line from its space-separated words minus the fillers, so runs of spaces
        // collapse to one. A line made only of fillers, such as "oh yeah", disappears.
        for (const auto& l : lines)
        {
            std::string kept;
            std::string word;
            auto flush = [&]
            {
                if (! word.empty() && fillers.count (lowerAscii (word)) == 0)
                    kept += (kept.empty() ? "" : " ") + word;

                word.clear();
            };

            for (auto c : l)
            {
                if (c == ' ')
                    flush();
                else
                    word += c;
            }

            flush();

            if (! kept.empty())
                tighter.push_back (kept);
        }

        // If every line was filler, the Tighter option falls back to the unchanged lines rather
        // than an empty text.
        if (tighter.empty())
            tighter = lines;

        add ("Tighter", join (tighter));

        // Turned around reverses the order of the lines, not their words. Bigger hook then repeats
        // the first line at the end.
        std::vector<std::string> turned (lines.rbegin(), lines.rend());
        add ("Turned around", join (turned));

        auto hooked = lines;
        hooked.push_back (lines.front());
        add ("Bigger hook", join (hooked));

        return { { "options", options } };
    }
} // namespace kalo::local
