#pragma once

#include "kalo/local/Audio.h"
#include "kalo/local/DataFolder.h"
#include "kalo/local/Faults.h"
#include "kalo/local/Link.h"
#include "kalo/local/LocalService.h"
#include "kalo/local/Multipart.h"
#include "kalo/local/OwnAddress.h"
#include "kalo/local/Records.h"
#include "kalo/local/Reply.h"
#include "kalo/local/SongStore.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kalo::local
{
    /** JSON bodies are small; only the vocal upload may be as large as `Options::maxBodyBytes`. */
    inline constexpr std::size_t maxJsonBodyBytes = 4u << 20;

    /** An upload's form as it was read off the wire; its file parts' files go with it unless they were kept. */
    struct ReceivedForm
    {
        std::vector<ReceivedPart> parts;
        bool wellFormed = false;
        bool storageFailed = false; // the disk, not the form, let it down

        ~ReceivedForm();
    };

    /** A request body as it arrived, or the status that refuses it (413 too large, 400 unreadable). An upload's
        multipart form is read as it arrives, into `form`; `bytes` then holds only its start, for the log. */
    struct Body
    {
        std::string bytes;
        std::shared_ptr<ReceivedForm> form;
        int refusal = 0;
    };

    /** One request on its way through the routes. */
    struct Incoming
    {
        const httplib::Request& http;
        std::string method;
        std::string rawPath;
        std::string path; // decoded
        std::string query;
        std::string contentType;            // as sent
        std::string account;                // set once the bearer token was accepted
        std::string bytes;                  // the body exactly as sent (of an upload's form, the start)
        std::shared_ptr<ReceivedForm> form; // an upload's form, read as it arrived

        std::string param (const std::string& key) const { return http.get_param_value (key); }
        bool hasParam (const std::string& key) const { return http.has_param (key); }
        std::string header (const std::string& name) const { return http.get_header_value (name); }
        bool hasHeader (const std::string& name) const { return http.has_header (name); }
        const std::string& body() const { return bytes; }
    };

    std::string percentDecode (const std::string& text);

    struct LocalService::Impl
    {
        explicit Impl (Options);

        Options options;
        DataFolder folder;
        Records records;
        SongStore store;
        LinkRegistry links;
        FaultTable faults;
        AudioCache audio;
        std::atomic<int> newTakeDelayMs;
        std::string problem; // why the service can't start

        httplib::Server server;
        std::thread thread;
        int boundPort = -1;
        OwnAddress own; // set before serving starts
        bool started = false;

        std::atomic<bool> listenEnded { false };
        std::atomic<bool> workersReady { false };
        std::atomic<bool> stopping { false };
        std::mutex waitLock;
        std::condition_variable waitSignal;

        mutable std::mutex logLock;
        std::vector<RecordedRequest> log;

        bool start();
        void stop();
        std::string baseUrl() const;

        /** Tells the embedding program about something worth a line in its log. */
        void note (const std::string& line) const;

        /** Sleeps up to `ms`; false when the service began shutting down meanwhile. */
        bool waitFor (int ms);

        Body readBody (const httplib::Request&, httplib::Response&, const httplib::ContentReader&) const;
        void handle (const httplib::Request&, httplib::Response&, Body);
        void record (const Incoming&);
        void send (const Reply&, const std::optional<Fault>&, httplib::Response&);
        Reply route (Incoming&);
        std::optional<Reply> authenticate (Incoming&);

        // Browser pages
        Reply linkPage (const std::string& code);
        Reply approveFromPage (const Incoming&, const std::string& code);
        Reply registration (const Incoming&);
        Reply songPage (const std::string& songId);
        Reply vocalAudio (const std::string& vocalId);

        // Sign-in
        Reply createLink (const Incoming&);
        Reply pollLink (const Incoming&);

        // Account and songs
        Reply me (const Incoming&);
        Reply readLyrics (const std::string& songId);
        Reply saveLyrics (const Incoming&, const std::string& songId);
        Reply score (const Incoming&, const std::string& songId);
        Reply rewrite (const Incoming&, const std::string& songId);
        Reply newTake (const Incoming&);

        // Files
        Reply download (const Incoming&);
        Reply uploadVocal (const Incoming&);
    };

    /** Reads a JSON object body; an error reply when it is too large, too deep, not JSON or not an object. */
    std::optional<Reply> readJsonObject (const std::string& body, nlohmann::json& out);

    /** A JSON object body and the text field a route needs from it, or the reply that refuses the request. */
    struct BodyWithText
    {
        nlohmann::json body;
        std::string text;
        std::optional<Reply> refusal;
    };

    /** Reads a JSON object body whose `field` must be a text that is not empty; `problem` says so when it isn't. */
    BodyWithText readJsonWithText (const std::string& bytes, const char* field, const std::string& problem);
} // namespace kalo::local
