#pragma once

#include "service/KaloApi.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <kalo/local/DemoLibrary.h>
#include <kalo/local/LocalService.h>

#include <optional>

namespace kalo::test
{
    /** A fresh home, a local service on loopback and a client pointed at it through server.txt. */
    class ClientTest : public TempHomeTest
    {
    protected:
        explicit ClientTest (kalo::local::Options options = {});

        void SetUp() override;
        void TearDown() override;

        /** Points a client created from now on at another address (server.txt). */
        void useServer (const juce::String& baseUrl);

        /** Creates the client (after server.txt is written). */
        KaloApi& client();
        void destroyClient() { api.reset(); }

        /** Signs the client in with a fresh token from the service; returns it. */
        juce::String signIn();

        /** Calls an operation and waits for its callback. */
        KaloApi::Result await (std::function<void (KaloApi::Callback)> call);

        /** The requests the service received for a path, in order. */
        std::vector<kalo::local::RecordedRequest> requestsTo (const std::string& path) const;

        juce::File tokenFile() const { return KaloApi::appDir().getChildFile ("plugin.token"); }

        kalo::local::Options options;
        std::unique_ptr<kalo::local::LocalService> service;
        std::unique_ptr<KaloApi> api;
    };

    /** A service record made of the given fields, as the client would parse it. */
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields);

    /** The songs of the demo library, as the client receives them. */
    juce::var findSong (const juce::var& songs, const juce::String& id);
    juce::var findTake (const juce::var& song, const juce::String& id);
    juce::var findFile (const juce::var& take, const juce::String& key);
} // namespace kalo::test
