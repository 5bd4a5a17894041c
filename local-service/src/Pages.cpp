/*
 * Builds the service's HTML pages as strings. Each public page function assembles a body and
 * passes it to page, which adds the shared head and styling. page escapes the title but inserts
 * the body as given, so outside text goes through escapeHtml before it is joined in. songPage
 * lists a song's takes and, under each, the received vocals whose track matches the take's id.
 */
#include "kalo/local/Pages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace kalo::local
{
    // Replaces the five characters that matter in HTML text and in quoted attributes, so the
    // result works in both. All other bytes, including non-ASCII ones, pass through.
    std::string escapeHtml (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());

        for (auto c : text)
        {
            switch (c)
            {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += c;
                    break;
            }
        }

        return out;
    }

    // Accepts only a path on this site. It must start with a single '/', since browsers read
    // "//host" and "/\host" as another host, and may contain no backslash or control character.
    // Example: "/song/1" passes, while "//x" and "" do not.
    bool isLocalPath (const std::string& path)
    {
        if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\')))
            return false;

        for (auto c : path)
            if (c == '\\' || static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
                return false;

        return true;
    }

    namespace
    {
        // The title is escaped here; the body must already be HTML ready to insert.
        std::string page (const std::string& title, const std::string& body)
        {
            return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                   "<title>"
                   + escapeHtml (title)
                   + " · KALO</title><style>"
                     ":root{color-scheme:dark}"
                     "body{margin:0;padding:0 1rem;font-family:system-ui,sans-serif;background:#14100d;color:#f4ece4}"
                     "main{max-width:32rem;margin:4rem auto;padding:2rem;background:#1c1713;border:1px solid #3a322a;"
                     "border-radius:14px}"
                     "h1{font-size:1.4rem;margin-top:0}p,li{color:#c9bcb0;line-height:1.5}"
                     ".code{font-size:2.2rem;letter-spacing:.2rem;font-weight:700;color:#ff7a1a;margin:1rem 0}"
                     "button{background:#ff7a1a;color:#14100d;border:0;border-radius:10px;padding:.8rem 1.4rem;"
                     "font-size:1rem;font-weight:700;cursor:pointer}"
                     "input{display:block;width:100%;box-sizing:border-box;margin:.3rem 0 "
                     "1rem;padding:.6rem;font:inherit;"
                     "border-radius:8px;border:1px solid #3a322a;background:#14100d;color:#f4ece4}"
                     "a{color:#ff7a1a}"
                     "ul.takes{padding-left:1.2rem}ul.vocals{list-style:none;padding:0;margin:.6rem 0 1rem}"
                     "ul.vocals li{background:#14100d;border:1px solid #3a322a;border-radius:10px;padding:.7rem;"
                     "margin:.5rem 0}.name{color:#f4ece4;font-weight:600;overflow-wrap:anywhere}"
                     ".meta{font-size:.85rem;margin:.2rem 0 .5rem}.when{white-space:nowrap}audio{width:100%}"
                     ".quiet{font-size:.9rem}.problem{color:#ff9a5a;font-weight:600}"
                     "</style></head><body><main>"
                   + body + "</main></body></html>\n";
        }

        // Rounds to one decimal and prints without trailing zeros: 98.25 becomes "98.3" and 120.04
        // becomes "120".
        std::string formatBpm (double bpm)
        {
            std::ostringstream s;
            s << std::round (bpm * 10.0) / 10.0;
            return s.str();
        }

        // Prints a fixed number of decimals: formatFixed (2.5, 3) gives "2.500". snprintf
        // truncates to the 48-byte buffer if the text is longer.
        std::string formatFixed (double value, int decimals)
        {
            char text[48];
            std::snprintf (text, sizeof (text), "%.*f", decimals, value);
            return text;
        }

        // Describes where a vocal starts relative to its take, in seconds with three decimals.
        // -1500 gives "starts 1.500 s before the take", and 250 gives "starts 0.250 s into the
        // take".
        std::string formatOffset (long long offsetMs)
        {
            if (offsetMs == 0)
                return "starts with the take";

            const auto seconds = formatFixed ((double) std::llabs (offsetMs) / 1000.0, 3) + " s";
            return offsetMs < 0 ? "starts " + seconds + " before the take" : "starts " + seconds + " into the take";
        }

        // Milliseconds are truncated to whole seconds and shown in the computer's local time zone.
        // If the conversion fails, the result is empty.
        std::string formatLocalTime (long long msSince1970)
        {
            const std::time_t seconds = (std::time_t) (msSince1970 / 1000);
            std::tm local {};
            char text[32] = "";

            if (localtime_r (&seconds, &local) != nullptr)
                std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S", &local);

            return text;
        }

        // Counts of 1 and 2 get names, and any other count is spelled out, for example "6
        // channels".
        std::string channelsText (int channels)
        {
            return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string (channels) + " channels";
        }

        // One list entry per vocal: its name, offset, length, format and time received, then a
        // player whose source is /vocals/ followed by the vocal's id.
        std::string vocalItem (const StoredVocal& vocal)
        {
            return "<li><div class=\"name\">" + escapeHtml (vocal.filename) + "</div><p class=\"meta\">"
                   + escapeHtml (formatOffset (vocal.offsetMs)) + " · " + formatFixed (vocal.seconds, 1) + " s · "
                   + formatFixed (vocal.sampleRate / 1000.0, 1) + " kHz " + channelsText (vocal.channels) + " "
                   + std::to_string (vocal.bitsPerSample) + "-bit · <span class=\"when\">received "
                   + formatLocalTime (vocal.receivedAtMs)
                   + "</span></p><audio controls preload=\"metadata\" src=\"/vocals/" + escapeHtml (vocal.id)
                   + "\"></audio></li>";
        }
    } // namespace

    std::string homePage()
    {
        return page ("Local service",
                     "<h1>KALO local service</h1><p>This service answers the KALO desktop plug-in on this computer. "
                     "Connect the plug-in and approve its code here when it opens this site.</p>");
    }

    // The code appears twice, once on display and once in the form's action path, and is escaped
    // in both. An empty device name falls back to "the plug-in".
    std::string approvalPage (const std::string& code, const std::string& deviceName)
    {
        return page ("Connect the app", "<h1>Connect the app</h1><p>Check that this code matches the one shown in "
                                            + escapeHtml (deviceName.empty() ? std::string ("the plug-in") : deviceName)
                                            + ":</p>" + "<div class=\"code\">" + escapeHtml (code) + "</div>"
                                            + "<form method=\"post\" action=\"/link/" + escapeHtml (code) + "\">"
                                            + "<button type=\"submit\">Connect the app</button></form>");
    }

    std::string approvedPage (const std::string& deviceName)
    {
        return page ("Connected",
                     "<h1>Connected</h1><p>"
                         + escapeHtml (deviceName.empty() ? std::string ("The plug-in") : deviceName)
                         + " is now connected to your account. You can close this page and go back to your DAW.</p>");
    }

    std::string linkProblemPage (const std::string& sentence)
    {
        return page ("Connect the app", "<h1>Connect the app</h1><p>" + escapeHtml (sentence) + "</p>");
    }

    // Re-renders the form with the values already entered and an optional problem line, so a
    // failed submit keeps what was typed. next is carried through a hidden field.
    std::string registerPage (const RegisterForm& form)
    {
        return page ("Create your account",
                     "<h1>Create your account</h1><p>Make a KALO account, then connect the app.</p>"
                         + (form.problem.empty()
                                ? std::string()
                                : "<p class=\"problem\" role=\"alert\">" + escapeHtml (form.problem) + "</p>")
                         + "<form method=\"post\" action=\"/register\">"
                           "<label>Name<input name=\"name\" autocomplete=\"name\" required value=\""
                         + escapeHtml (form.name)
                         + "\"></label><label>Email<input name=\"email\" type=\"email\" autocomplete=\"email\" "
                           "required value=\""
                         + escapeHtml (form.email) + "\"></label><input type=\"hidden\" name=\"next\" value=\""
                         + escapeHtml (form.next) + "\"><button type=\"submit\">Create account</button></form>");
    }

    std::string songPage (const Song& song, const std::vector<StoredVocal>& vocals)
    {
        // An access of "owner" reads as "Your song"; any other value reads as shared.
        std::string body = "<h1>" + escapeHtml (song.title) + "</h1><p>"
                           + escapeHtml (song.genre.empty() ? std::string ("No genre") : song.genre) + " · "
                           + escapeHtml (song.access == "owner" ? std::string ("Your song") : "Shared with you")
                           + "</p>";

        // The takes list is opened only when there are takes, and closed under the same check
        // below.
        if (song.takes.empty())
            body += "<p>No takes yet.</p>";
        else
            body += "<ul class=\"takes\">";

        for (const auto& take : song.takes)
        {
            body += "<li>Take " + std::to_string (take.number);

            // A BPM is shown only when present and positive, and a key only when present and
            // non-empty.
            if (take.hasBpm && take.bpm > 0)
                body += " · " + formatBpm (take.bpm) + " BPM";

            if (take.hasKey && ! take.key.empty())
                body += " · " + escapeHtml (take.key);

            body += " · " + std::to_string (take.files.size()) + (take.files.size() == 1 ? " file" : " files");

            std::string items;

            // Vocals are matched to takes by take id, scanning the full list for each take. A
            // vocal whose track matches no take is not shown.
            for (const auto& vocal : vocals)
                if (vocal.track == take.id)
                    items += vocalItem (vocal);

            body += items.empty() ? "<p class=\"quiet\">No vocals sent to this take yet.</p>"
                                  : "<ul class=\"vocals\">" + items + "</ul>";
            body += "</li>";
        }

        if (! song.takes.empty())
            body += "</ul><p class=\"quiet\">Vocals sent from the plug-in show up here; reload the page to see new "
                    "ones.</p>";

        return page (song.title, body);
    }

    std::string notFoundPage()
    {
        return page ("Not found", "<h1>Not found</h1><p>There is nothing at this address.</p>");
    }
} // namespace kalo::local
