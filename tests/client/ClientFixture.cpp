/*
 * Gives each client test its own LocalService, started in SetUp, and writes its base URL to
 * server.txt in the app directory. A KaloApi created lazily by client() is then pointed at that
 * address. A test must call useServer before client() for a new address to take effect. TearDown
 * destroys the client first, pumps the message loop, and only then stops the service. await turns
 * a callback operation into a blocking call, and the free helpers build records or find them in
 * arrays by a field.
 */
#include "client/ClientFixture.h"

namespace kalo::test
{
    ClientTest::ClientTest (kalo::local::Options o)
        : options (std::move (o))
    {
    }

    void ClientTest::SetUp()
    {
        service = std::make_unique<kalo::local::LocalService> (options);
        ASSERT_TRUE (service->start());
        // The URL is written with a trailing slash and newline, so the client reads server.txt in
        // that form.
        useServer (service->baseUrl() + "/\n");
    }

    void ClientTest::useServer (const juce::String& baseUrl)
    {
        KaloApi::appDir().getChildFile ("server.txt").replaceWithText (baseUrl);
    }

    void ClientTest::TearDown()
    {
        // The client goes before the service. Pumping lets messages it queued be handled while the
        // service still exists.
        api.reset();
        pump (10);
        service.reset();
    }

    KaloApi& ClientTest::client()
    {
        // Created on first use, so it reads the server.txt written by SetUp or by a later
        // useServer call.
        if (api == nullptr)
            api = std::make_unique<KaloApi>();

        return *api;
    }

    juce::String ClientTest::signIn()
    {
        const juce::String token (service->issueToken());
        client().setToken (token);
        return token;
    }

    KaloApi::Result ClientTest::await (std::function<void (KaloApi::Callback)> call)
    {
        // Shared with the callback: one that comes after the wait timed out must find it still there.
        auto result = std::make_shared<std::optional<KaloApi::Result>>();
        // The lambda holds its own copy of the shared pointer, so it can still write after await
        // has returned.
        call ([result] (KaloApi::Result r) { *result = std::move (r); });
        EXPECT_TRUE (runUntil ([&] { return result->has_value(); })) << "no callback";
        // If the wait timed out, the EXPECT above has already failed and a default Result is
        // returned.
        return result->value_or (KaloApi::Result {});
    }

    std::vector<kalo::local::RecordedRequest> ClientTest::requestsTo (const std::string& path) const
    {
        std::vector<kalo::local::RecordedRequest> matching;

        for (auto& r : service->requests())
            if (r.path == path)
                matching.push_back (r);

        return matching;
    }

    namespace
    {
        // Returns a void var when items is not an array or nothing matches. If several items
        // match, the first one wins.
        juce::var findItem (const juce::var& items, const char* field, const juce::String& value)
        {
            if (auto* array = items.getArray())
                for (auto& item : *array)
                    if (item[field].toString() == value)
                        return item;

            return {};
        }
    } // namespace

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        // The var returned below takes a reference-counted hold on the object, so there is no
        // separate delete.
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : fields)
            o->setProperty (name, value);

        return juce::var (o);
    }

    juce::var findSong (const juce::var& songs, const juce::String& id) { return findItem (songs, "id", id); }

    juce::var findTake (const juce::var& song, const juce::String& id) { return findItem (song["takes"], "id", id); }

    // Files are matched on their "file" field, while songs and takes are matched on "id".
    juce::var findFile (const juce::var& take, const juce::String& key)
    {
        return findItem (take["files"], "file", key);
    }
} // namespace kalo::test
