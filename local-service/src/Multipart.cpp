#include "kalo/local/Multipart.h"

#include <cctype>

namespace kalo::local
{
    namespace
    {
        std::string trim (const std::string& s)
        {
            std::size_t start = 0, end = s.size();

            while (start < end && (s[start] == ' ' || s[start] == '\t'))
                ++start;

            while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t'))
                --end;

            return s.substr (start, end - start);
        }

        std::string lower (std::string s)
        {
            for (auto& c : s)
                c = (char) std::tolower (static_cast<unsigned char> (c));

            return s;
        }

        std::string unquote (const std::string& s)
        {
            if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
                return s.substr (1, s.size() - 2);

            return s;
        }

        /** Splits "a; b=1; c=\"x;y\"" at the semicolons outside quotes. */
        std::vector<std::string> splitParameters (const std::string& value)
        {
            std::vector<std::string> items;
            std::string current;
            bool quoted = false;

            for (auto c : value)
            {
                if (c == '"')
                    quoted = ! quoted;

                if (c == ';' && ! quoted)
                {
                    items.push_back (trim (current));
                    current.clear();
                }
                else
                {
                    current += c;
                }
            }

            items.push_back (trim (current));
            return items;
        }

        constexpr std::size_t maxParts = 64;
    } // namespace

    std::optional<std::string> multipartBoundary (const std::string& contentType)
    {
        auto items = splitParameters (contentType);

        if (items.empty() || lower (items[0]) != "multipart/form-data")
            return std::nullopt;

        for (std::size_t i = 1; i < items.size(); ++i)
        {
            auto eq = items[i].find ('=');

            if (eq != std::string::npos && lower (trim (items[i].substr (0, eq))) == "boundary")
            {
                auto boundary = unquote (trim (items[i].substr (eq + 1)));

                if (boundary.empty() || boundary.size() > 200)
                    return std::nullopt;

                return boundary;
            }
        }

        return std::nullopt;
    }

    bool parseMultipart (std::string_view body, const std::string& boundary, std::vector<FormPart>& parts)
    {
        parts.clear();
        const auto delimiter = "--" + boundary;
        auto pos = body.find (delimiter);

        if (pos == std::string::npos)
            return false;

        for (;;)
        {
            pos += delimiter.size();

            if (body.compare (pos, 2, "--") == 0)
                return true;

            if (body.compare (pos, 2, "\r\n") != 0 || parts.size() >= maxParts)
                return false;

            pos += 2;
            std::string headerBlock;

            if (body.compare (pos, 2, "\r\n") == 0)
            {
                pos += 2;
            }
            else
            {
                auto headerEnd = body.find ("\r\n\r\n", pos);

                if (headerEnd == std::string::npos)
                    return false;

                headerBlock = std::string (body.substr (pos, headerEnd - pos));
                pos = headerEnd + 4;
            }

            auto next = body.find ("\r\n" + delimiter, pos);

            if (next == std::string::npos)
                return false;

            FormPart part;
            part.content = body.substr (pos, next - pos);
            pos = next + 2;

            std::size_t lineStart = 0;

            while (lineStart <= headerBlock.size())
            {
                auto lineEnd = headerBlock.find ("\r\n", lineStart);

                if (lineEnd == std::string::npos)
                    lineEnd = headerBlock.size();

                auto line = headerBlock.substr (lineStart, lineEnd - lineStart);
                lineStart = lineEnd + 2;
                auto colon = line.find (':');

                if (colon == std::string::npos)
                    continue;

                auto name = lower (trim (line.substr (0, colon)));
                auto value = trim (line.substr (colon + 1));

                if (name == "content-type")
                {
                    part.contentType = value;
                }
                else if (name == "content-disposition")
                {
                    for (const auto& item : splitParameters (value))
                    {
                        auto eq = item.find ('=');

                        if (eq == std::string::npos)
                            continue;

                        auto key = lower (trim (item.substr (0, eq)));
                        auto v = unquote (trim (item.substr (eq + 1)));

                        if (key == "name")
                        {
                            part.name = v;
                        }
                        else if (key == "filename")
                        {
                            part.filename = v;
                            part.hasFilename = true;
                        }
                    }
                }
            }

            parts.push_back (std::move (part));
        }
    }
} // namespace kalo::local
