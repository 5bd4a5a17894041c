#pragma once

#include "kalo/local/DemoLibrary.h"
#include "kalo/local/LocalService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace kalo::local::test
{
    // Default Options with newTakeDelayMs set to 0; tests that need more start from this and
    // change fields.
    inline Options quickOptions()
    {
        Options o;
        o.newTakeDelayMs = 0;
        return o;
    }

    /** A running service, a client for it and a signed-in token. */
    class LocalServiceTest : public ::testing::Test
    {
    protected:
        // The service is only built here; subclasses pass their Options through, and SetUp starts
        // it.
        explicit LocalServiceTest (Options o = quickOptions())
            : service (std::make_unique<LocalService> (std::move (o)))
        {
        }

        void SetUp() override
        {
            // A service that won't start stops the test, with the service's own reason.
            ASSERT_TRUE (service->start()) << service->problem();
            client = std::make_unique<httplib::Client> ("127.0.0.1", service->port());
            client->set_read_timeout (30, 0);
            token = service->issueToken();
        }

        httplib::Headers auth() const { return { { "Authorization", "Bearer " + token } }; }

        httplib::Result get (const std::string& path) { return client->Get (path.c_str(), auth()); }

        httplib::Result post (const std::string& path, const std::string& body)
        {
            return client->Post (path.c_str(), auth(), body, "application/json");
        }

        httplib::Result put (const std::string& path, const std::string& body)
        {
            return client->Put (path.c_str(), auth(), body, "application/json");
        }

        // Parses without exceptions: a body that isn't JSON gives a discarded value, so is_object
        // checks stay false.
        static nlohmann::json json (const httplib::Result& r)
        {
            return nlohmann::json::parse (r->body, nullptr, false);
        }

        static std::string errorOf (const httplib::Result& r)
        {
            auto j = json (r);
            return j.is_object() && j.contains ("error") && j["error"].is_string() ? j["error"].get<std::string>()
                                                                                   : std::string ("<no error text>");
        }

        // Example: lyricsPath("abc") gives /api/desktop/songs/abc/lyrics; the song id is inserted
        // as given, so the caller encodes it.
        static std::string lyricsPath (const std::string& encodedSongId, const char* tail = "lyrics")
        {
            return "/api/desktop/songs/" + encodedSongId + "/" + tail;
        }

        std::unique_ptr<LocalService> service;
        std::unique_ptr<httplib::Client> client;
        std::string token;
    };
} // namespace kalo::local::test
