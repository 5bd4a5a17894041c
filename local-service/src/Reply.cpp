/*
 * Builds the replies the routes return (a compact JSON value, an object with an error sentence, an
 * HTML page or a 303 redirect) and gives a reply's size and bytes from one of three sources: its
 * stream, its shared buffer or its own body.
 */
#include "kalo/local/Reply.h"

#include <algorithm>
#include <cstring>

namespace kalo::local
{
    Reply Reply::json (int status, const nlohmann::json& value)
    {
        Reply r;
        r.status = status;
        // Indent -1 gives one compact line, and the replace handler swaps invalid UTF-8 for a
        // replacement character instead of throwing.
        r.body = value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return r;
    }

    Reply Reply::error (int status, const std::string& sentence) { return json (status, { { "error", sentence } }); }

    Reply Reply::html (int status, std::string page)
    {
        Reply r;
        r.status = status;
        r.contentType = "text/html; charset=utf-8";
        r.body = std::move (page);
        return r;
    }

    Reply Reply::redirect (const std::string& location)
    {
        Reply r;
        r.status = 303;
        r.contentType = "text/html; charset=utf-8";
        r.headers.push_back ({ "Location", location });
        return r;
    }

    long long Reply::bodySize() const
    {
        // The order is stream, then sharedBody, then body, and copyBody keeps the same order, so a
        // reply's size and its bytes always come from one source.
        if (stream != nullptr)
            return stream->size;

        return (long long) (sharedBody != nullptr ? sharedBody->size() : body.size());
    }

    bool Reply::copyBody (long long offset, char* out, std::size_t count) const
    {
        if (stream != nullptr)
            return stream->fill (offset, out, count);

        const auto& bytes = sharedBody != nullptr ? *sharedBody : body;
        // The caller keeps offset plus count within bodySize().
        std::memcpy (out, bytes.data() + offset, count);
        return true;
    }
} // namespace kalo::local
