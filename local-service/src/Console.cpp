#include "kalo/local/Console.h"

#include <cstdio>

namespace kalo::local
{
    namespace
    {
        std::string hexEscape (unsigned char c)
        {
            // Four characters plus the terminator fit: the byte 0x1b gives the text \x1b.
            char s[8];
            std::snprintf (s, sizeof (s), "\\x%02x", c);
            return s;
        }

        std::string codePointEscape (unsigned long cp)
        {
            char s[12];
            std::snprintf (s, sizeof (s), "\\u%04lx", cp);
            return s;
        }

        /** Length of the UTF-8 sequence starting at `at` and its code point; 0 when the bytes are not UTF-8. */
        std::size_t decodeUtf8 (const std::string& text, std::size_t at, unsigned long& cp)
        {
            const auto lead = static_cast<unsigned char> (text[at]);
            std::size_t length = 0;
            unsigned long minimum = 0;

            // Leads 0xc0 and 0xc1 are left out because any two-byte sequence they start would be
            // overlong.
            if (lead >= 0xc2 && lead <= 0xdf)
            {
                length = 2;
                cp = lead & 0x1f;
                minimum = 0x80;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                length = 3;
                cp = lead & 0x0f;
                minimum = 0x800;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                length = 4;
                cp = lead & 0x07;
                minimum = 0x10000;
            }
            else
            {
                return 0;
            }

            // A sequence cut off by the end of the text counts as not UTF-8.
            if (at + length > text.size())
                return 0;

            for (std::size_t i = 1; i < length; ++i)
            {
                const auto c = static_cast<unsigned char> (text[at + i]);

                if ((c & 0xc0) != 0x80)
                    return 0;

                // Each continuation byte adds six bits: c3 a9 gives (0x03 << 6) | 0x29 = 0xe9,
                // with length 2.
                cp = (cp << 6) | (c & 0x3f);
            }

            // Overlong forms, values beyond Unicode and UTF-16 surrogates are all rejected; e0 80
            // 80 decodes to 0, which is below 0x800.
            if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return 0;

            return length;
        }

        bool steersTheTerminal (unsigned long cp)
        {
            // Only code points reached through valid UTF-8 get here; a raw byte from 0x80 to 0x9f
            // is never a lead and is hex-escaped instead.
            return (cp >= 0x80 && cp <= 0x9f)                                          // C1 controls, CSI among them
                   || cp == 0x2028 || cp == 0x2029                                     // line and paragraph separators
                   || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) // direction overrides
                   || cp == 0x200e || cp == 0x200f || cp == 0xfeff;
        }

        std::string escape (const std::string& text, bool inQuotes)
        {
            std::string out;
            out.reserve (text.size());

            for (std::size_t i = 0; i < text.size();)
            {
                const auto c = static_cast<unsigned char> (text[i]);

                if (c < 0x80)
                {
                    if (c == '\n')
                        out += "\\n";
                    else if (c == '\r')
                        out += "\\r";
                    else if (c == '\t')
                        out += "\\t";
                    else if (c < 0x20 || c == 0x7f)
                        out += hexEscape (c);
                    else if (inQuotes && (c == '"' || c == '\\'))
                        out += std::string ("\\") + (char) c;
                    else
                        out += (char) c;

                    ++i;
                    continue;
                }

                unsigned long cp = 0;
                const auto length = decodeUtf8 (text, i, cp);

                if (length == 0)
                {
                    // Only the offending byte is escaped and the loop moves on by one, so decoding
                    // picks up again at the next byte.
                    out += hexEscape (c);
                    ++i;
                }
                else
                {
                    out += steersTheTerminal (cp) ? codePointEscape (cp) : text.substr (i, length);
                    i += length;
                }
            }

            return out;
        }
    } // namespace

    std::string printable (const std::string& text) { return escape (text, false); }

    std::string quoted (const std::string& text) { return "\"" + escape (text, true) + "\""; }
} // namespace kalo::local
