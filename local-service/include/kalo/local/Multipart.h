#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalo::local
{
    struct FormPart
    {
        std::string name;
        std::string filename;
        bool hasFilename = false;
        std::string contentType;
        std::string_view content; // a view into the body it was split from
    };

    /** The boundary named by a multipart/form-data Content-Type, or nothing when it is not one. */
    std::optional<std::string> multipartBoundary (const std::string& contentType);

    /** Splits a multipart/form-data body into its parts, which point into `body`; false when it is not well formed. */
    bool parseMultipart (std::string_view body, const std::string& boundary, std::vector<FormPart>& parts);
} // namespace kalo::local
