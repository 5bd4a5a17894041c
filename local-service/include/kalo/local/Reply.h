#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kalo::local
{
    /** A body produced piece by piece instead of held whole in memory. */
    struct BodyStream
    {
        long long size = 0;
        /** Writes `count` bytes of the body from `offset` into `out`; false ends the answer where it stands. */
        std::function<bool (long long offset, char* out, std::size_t count)> fill;
    };

    /** What a route answers, before faults shape how it goes over the wire. */
    struct Reply
    {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::shared_ptr<const std::string> sharedBody; // used instead of `body` when set
        std::shared_ptr<const BodyStream> stream;      // used instead of both when set
        std::vector<std::pair<std::string, std::string>> headers;

        static Reply json (int status, const nlohmann::json& value);
        static Reply error (int status, const std::string& sentence);
        static Reply html (int status, std::string page);
        static Reply redirect (const std::string& location);

        long long bodySize() const;
        /** Copies `count` bytes of the body starting at `offset` into `out`; false when they can't be had. */
        bool copyBody (long long offset, char* out, std::size_t count) const;
    };
} // namespace kalo::local
