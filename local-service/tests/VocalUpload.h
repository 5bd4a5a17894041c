/*
 * Builds the multipart vocal uploads the tests send. Upload keeps its query pairs, a copy of them
 * as form fields and the file part as plain members. path(), body() and contentType() render a
 * fresh request from those members on each call, so tests change the members, often through
 * setField and removeField, before send.
 */
#pragma once

#include "kalo/local/Audio.h"
#include "kalo/local/DemoLibrary.h"

#include <httplib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kalo::local::test
{
    // The body's delimiter lines and the Content-Type header both use this value; the tests
    // compare the logged header against it.
    inline const std::string uploadBoundary = "a1b2c3d4e5f60718";

    inline std::string smallWav()
    {
        // 4800 mono samples at 48000 Hz make a 0.1 s file.
        std::vector<float> samples (4800, 0.25f);
        return encodeWav24 (samples, 1, 48000);
    }

    struct Upload
    {
        std::vector<std::pair<std::string, std::string>> query { { "song", demo::nightDriveId },
                                                                 { "track", demo::nightDriveTake1 },
                                                                 { "rights", "yes" },
                                                                 { "offsetMs", "-250" } };
        // The form starts as a copy of the query, so the two agree until a test changes one side.
        std::vector<std::pair<std::string, std::string>> fields = query;
        std::string fileField = "file";
        std::string filename = "KALO vocal 2024-06-01 12-00-00.wav";
        std::string fileType = "audio/wav";
        std::string fileBytes = smallWav();
        bool withFile = true;

        std::string path() const
        {
            // httplib::Params is a multimap ordered by key, so the query string follows key order
            // rather than the vector's order.
            httplib::Params params;

            for (const auto& q : query)
                params.emplace (q.first, q.second);

            return "/api/desktop/vocal?" + httplib::detail::params_to_query_str (params);
        }

        std::string body() const
        {
            std::string b;

            // Each form part is a delimiter, a Content-Disposition line, a blank line, then the
            // value and CRLF.
            for (const auto& [name, value] : fields)
                b += "--" + uploadBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value
                     + "\r\n";

            // With withFile false the body has form fields only.
            if (withFile)
                b += "--" + uploadBoundary + "\r\nContent-Disposition: form-data; name=\"" + fileField
                     + "\"; filename=\"" + filename + "\"\r\nContent-Type: " + fileType + "\r\n\r\n" + fileBytes
                     + "\r\n";

            // The closing delimiter carries the trailing "--" that ends the multipart body.
            return b + "--" + uploadBoundary + "--\r\n";
        }

        std::string contentType() const { return "multipart/form-data; boundary=" + uploadBoundary; }

        httplib::Result send (httplib::Client& client, const httplib::Headers& headers) const
        {
            return client.Post (path().c_str(), headers, body(), contentType().c_str());
        }
    };

    inline void setField (std::vector<std::pair<std::string, std::string>>& list, const std::string& key,
                          const std::string& value)
    {
        // Only existing keys change, and every pair with the key changes; a key removed by
        // removeField cannot be set again.
        for (auto& item : list)
            if (item.first == key)
                item.second = value;
    }

    inline void removeField (std::vector<std::pair<std::string, std::string>>& list, const std::string& key)
    {
        // Erase-remove drops every pair with the key, duplicates included.
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const auto& i) { return i.first == key; }),
                    list.end());
    }
} // namespace kalo::local::test
