#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kalo::local
{
    struct FormPart
    {
        std::string name;
        std::string filename;
        bool hasFilename = false;
        std::string contentType;
        std::string content;
    };

    /** The boundary named by a multipart/form-data Content-Type, or nothing when it is not one. */
    std::optional<std::string> multipartBoundary (const std::string& contentType);

    /** Splits a multipart/form-data body into its parts; false when the body is not well formed. */
    bool parseMultipart (const std::string& body, const std::string& boundary, std::vector<FormPart>& parts);
} // namespace kalo::local
