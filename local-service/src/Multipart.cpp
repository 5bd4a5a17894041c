/*
 * Parses a multipart/form-data body that arrives in chunks of any size. multipartBoundary takes
 * the boundary from the request's Content-Type. MultipartReader::feed appends each chunk to a
 * pending buffer and runs the step state machine until it needs more bytes: preamble,
 * afterDelimiter, headers, content, then done or broken. startPart, emit and endPart share the
 * open output stream. A part with a filename parameter is streamed into a new file named by the
 * makeFile callback, and other parts are collected as text. finish must be called after the last
 * chunk to learn whether the closing delimiter was seen.
 */
#include "kalo/local/Multipart.h"

#include "kalo/local/Text.h"

#include <cctype>

#include <fcntl.h>
#include <unistd.h>

namespace kalo::local
{
    namespace
    {
        // Strips only spaces and tabs from both ends; other whitespace is kept.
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

        // Removes one pair of surrounding double quotes and leaves everything inside as it is.
        std::string unquote (const std::string& s)
        {
            if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
                return s.substr (1, s.size() - 2);

            return s;
        }

        /** Splits "a; b=1; c=\"x;y\"" at the semicolons outside quotes. */
        std::vector<std::string> splitParameters (const std::string& value)
        {
            // Quote characters stay in the items, so callers unquote values themselves. An empty
            // input, or one without semicolons, still yields one item.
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

        // Limits while parsing: at most 64 parts per body, 16 KiB of header text while waiting for
        // its blank line, and 64 KiB for a part kept as text.
        constexpr std::size_t maxParts = 64;
        constexpr std::size_t maxHeaderBytes = 16 * 1024;
        constexpr std::size_t maxFieldBytes = 64 * 1024;

        /** Reads a part's name, file name and type from its header lines. */
        void readPartHeaders (const std::string& headerBlock, std::string& name, std::string& filename,
                              bool& hasFilename, std::string& contentType)
        {
            // Header names are matched case-insensitively, and lines without a colon are skipped.
            // Only Content-Type and Content-Disposition are read; if one appears twice, the later
            // wins.
            for (const auto& line : splitAt (headerBlock, "\r\n"))
            {
                auto colon = line.find (':');

                if (colon == std::string::npos)
                    continue;

                auto header = lower (trim (line.substr (0, colon)));
                auto value = trim (line.substr (colon + 1));

                if (header == "content-type")
                {
                    contentType = value;
                }
                else if (header == "content-disposition")
                {
                    // Items without '=', such as "form-data", are skipped, and only name and
                    // filename are taken. A filename="" still sets hasFilename, so that part goes
                    // to a file.
                    for (const auto& item : splitParameters (value))
                    {
                        auto eq = item.find ('=');

                        if (eq == std::string::npos)
                            continue;

                        auto key = lower (trim (item.substr (0, eq)));
                        auto v = unquote (trim (item.substr (eq + 1)));

                        if (key == "name")
                        {
                            name = v;
                        }
                        else if (key == "filename")
                        {
                            filename = v;
                            hasFilename = true;
                        }
                    }
                }
            }
        }
    } // namespace

    // Example: "multipart/form-data; boundary=\"xyz\"" gives xyz. The type is compared
    // case-insensitively and the first boundary parameter is used. Any other type, an empty
    // boundary or one over 200 characters yields nullopt.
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

    //==============================================================================
    MultipartReader::MultipartReader (std::string boundary, MakeFile make)
        : delimiter ("--" + std::move (boundary))
        , makeFile (std::move (make))
    {
    }

    // A part still being written when the reader is destroyed has its stream closed here.
    MultipartReader::~MultipartReader()
    {
        if (out != nullptr)
            std::fclose (out);
    }

    // Returns false once the body is malformed or storage has failed, and keeps returning false
    // after that. The loop stops when step has no complete unit to act on, leaving the tail in
    // pending for the next chunk.
    bool MultipartReader::feed (const char* data, std::size_t size)
    {
        if (state == State::broken)
            return false;

        if (state == State::done)
            return true; // an epilogue, which says nothing

        pending.append (data, size);

        while (step())
        {
        }

        return state != State::broken;
    }

    // A body counts as complete only if its final delimiter was seen. Anything else, including a
    // part cut off mid-content, marks the reader broken.
    bool MultipartReader::finish()
    {
        if (state != State::done)
        {
            state = State::broken;
            return false;
        }

        return true;
    }

    // Handles one unit of the body. Returns true when it consumed something and another step may
    // follow, and false when it needs more input or has reached done or broken.
    bool MultipartReader::step()
    {
        switch (state)
        {
            case State::preamble:
            {
                // Example: boundary "abc" gives the delimiter "--abc". A 12-byte pending without
                // it keeps its last 5 bytes, because the delimiter may be split across two chunks.
                const auto at = pending.find (delimiter);

                if (at == std::string::npos)
                {
                    // Keep only what might be the start of the first delimiter.
                    if (pending.size() > delimiter.size())
                        pending.erase (0, pending.size() - delimiter.size());

                    return false;
                }

                // Drops the preamble and the delimiter itself; the two bytes after it decide what
                // follows.
                pending.erase (0, at + delimiter.size());
                state = State::afterDelimiter;
                return true;
            }

            case State::afterDelimiter:
                // Both bytes must be present before deciding, so a chunk that ends right after the
                // delimiter waits.
                if (pending.size() < 2)
                    return false;

                // "--" marks the final delimiter. The epilogue is dropped, and feed ignores
                // anything sent later.
                if (pending.compare (0, 2, "--") == 0)
                {
                    pending.clear();
                    state = State::done;
                    return false;
                }

                // Any pair other than CRLF is malformed. A 65th part is refused because received
                // already holds maxParts entries.
                if (pending.compare (0, 2, "\r\n") != 0 || received.size() >= maxParts)
                {
                    state = State::broken;
                    return false;
                }

                pending.erase (0, 2);
                state = State::headers;
                return true;

            case State::headers:
            {
                std::string headerBlock;

                // A CRLF straight away means the part has no header lines. It starts with an empty
                // header block and becomes a text part with no name.
                if (pending.compare (0, 2, "\r\n") == 0)
                {
                    pending.erase (0, 2);
                }
                else
                {
                    const auto end = pending.find ("\r\n\r\n");

                    if (end == std::string::npos)
                    {
                        // Headers are buffered whole; past 16 KiB without the blank line the body
                        // is refused.
                        if (pending.size() > maxHeaderBytes)
                            state = State::broken;

                        return false;
                    }

                    headerBlock = pending.substr (0, end);
                    // Drops the headers plus the four bytes of CRLF CRLF, so pending starts at the
                    // content.
                    pending.erase (0, end + 4);
                }

                if (! startPart (headerBlock))
                {
                    state = State::broken;
                    return false;
                }

                state = State::content;
                return true;
            }

            case State::content:
            {
                // The delimiter that ends a part is preceded by a CRLF that is not content.
                // Example: boundary "abc" gives "\r\n--abc", 7 bytes; with 20 pending bytes and no
                // match, 13 are emitted and 7 kept.
                const auto closing = "\r\n" + delimiter;
                const auto at = pending.find (closing);

                if (at == std::string::npos)
                {
                    // All but what might be the start of the delimiter belongs to the part.
                    if (pending.size() > closing.size())
                    {
                        const auto keep = closing.size();

                        // When emit fails it has already set the state to broken.
                        if (! emit (pending.data(), pending.size() - keep))
                            return false;

                        pending.erase (0, pending.size() - keep);
                    }

                    return false;
                }

                if (! emit (pending.data(), at) || ! endPart())
                    return false;

                // Leaves pending at the two bytes after the delimiter, which afterDelimiter
                // inspects.
                pending.erase (0, at + closing.size());
                state = State::afterDelimiter;
                return true;
            }

            case State::done:
            case State::broken:
                return false;
        }

        return false;
    }

    // Each part is appended to received as soon as its headers are read, so emit and endPart work
    // on received.back().
    bool MultipartReader::startPart (const std::string& headerBlock)
    {
        ReceivedPart part;
        readPartHeaders (headerBlock, part.name, part.filename, part.hasFilename, part.contentType);

        if (part.hasFilename)
        {
            // An empty path from makeFile, or a failed open, counts as a storage failure.
            part.file = makeFile();

            // Made afresh for this part: nothing planted at that name receives the bytes, nobody else reads them.
            const auto fd = part.file.empty() ? -1
                                              : ::open (part.file.c_str(),
                                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            // The stream takes over the descriptor; only when fdopen fails is the descriptor
            // closed by hand below.
            out = fd < 0 ? nullptr : ::fdopen (fd, "wb");

            if (out == nullptr)
            {
                if (fd >= 0)
                    ::close (fd);

                part.file.clear();
                // storageFailed tells a storage problem apart from a malformed body, though both
                // leave the reader broken.
                storageFailed = true;
                return false;
            }
        }

        received.push_back (std::move (part));
        return true;
    }

    // Bytes of a file part go to the open stream and are counted in fileBytes; other parts are
    // kept in text. Example: a part holding 65,000 bytes of text that receives 600 more reaches
    // 65,600, over the 65,536 limit, so the body is refused.
    bool MultipartReader::emit (const char* data, std::size_t size)
    {
        auto& part = received.back();

        if (out != nullptr)
        {
            // A zero-length write is skipped, and a short write counts as a storage failure.
            if (size > 0 && std::fwrite (data, 1, size, out) != size)
            {
                storageFailed = true;
                state = State::broken;
                return false;
            }

            part.fileBytes += size;
            return true;
        }

        if (part.text.size() + size > maxFieldBytes)
        {
            state = State::broken;
            return false;
        }

        part.text.append (data, size);
        return true;
    }

    // Text parts need no closing. A failed fclose can mean buffered bytes never reached the file,
    // so it fails the body.
    bool MultipartReader::endPart()
    {
        if (out != nullptr)
        {
            const auto closed = std::fclose (out) == 0;
            out = nullptr;

            if (! closed)
            {
                storageFailed = true;
                state = State::broken;
                return false;
            }
        }

        return true;
    }
} // namespace kalo::local
