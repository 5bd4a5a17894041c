#pragma once

#include "DemoLibrary.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kalo::local
{
    /** One request as it reached the service, recorded before any fault or handler ran. */
    struct RecordedRequest
    {
        std::string method;
        std::string path;                                         // as sent, still percent-encoded, without the query
        std::string query;                                        // raw query string without '?'
        std::vector<std::pair<std::string, std::string>> headers; // names as sent
        std::string body;                                         // raw body bytes (of an upload, its first MiB)
        std::string decodedPath;                                  // `path` with percent escapes decoded

        /** The first header of that name, compared without case; "" when absent. */
        std::string header (const std::string& name) const;
        bool hasHeader (const std::string& name) const;
    };

    /** A planned misbehaviour for requests to one method and path. */
    struct Fault
    {
        int status = 0;                // when > 0: answer with this status and `body` instead of the real handler
        std::string body;              // body for `status` (application/json if it parses as JSON, else text/html)
        int delayMs = 0;               // wait this long before handling (real handler or fault)
        bool malformedJson = false;    // answer 200 with a body that is not valid JSON
        long long dropAfterBytes = -1; // >= 0: announce the real Content-Length, send this many body bytes, then close
        int dripChunkBytes = 0;        // > 0: send the real body in chunks of this size ...
        int dripDelayMs = 0;           // ... sleeping this long between chunks
        bool withoutLength = false;    // send the real body chunked, with no Content-Length
        int times = -1;                // how many matching requests it applies to; -1 = until cleared
    };

    /** What one upload may carry: the largest plain WAV file (4 GiB, about six hours of stereo 24-bit audio at
        48 kHz), plus room for the form around it. Uploads are written to disk as they arrive, never held in memory. */
    inline constexpr long long maxUploadBytes = (4LL << 30) + (1LL << 20);

    struct Options
    {
        std::string host = "127.0.0.1";
        int port = 0; // 0 picks a free port
        int newTakeDelayMs = 1500;
        int linkExpiresInSeconds = 600;
        bool autoApprove = false;                // approve link codes by themselves after `autoApprovePolls` polls
        int autoApprovePolls = 2;                // pending answers given before an automatic approval
        long long maxBodyBytes = maxUploadBytes; // larger requests are refused with 413
        int tracksLeft = 12;
        int tracksPerMonth = 20;
        std::function<void (const std::string&)> onEvent; // one line per notable event (codes, approvals, uploads)

        /** Where songs, lyrics, new takes, the quota, tokens and received vocals are kept, so that a service started
            again on the same folder carries on where the last one stopped (and ignores `tracksLeft`, which only
            seeds a new folder). Empty: a fresh temporary folder, removed again with the service. */
        std::string dataDir;

        /** Songs added to the demo library of a fresh data folder, for names the demo songs don't have. */
        std::vector<Song> extraSongs;
        /** Keep every request for `requests()`. A long-running service that nobody asks turns this off, since the
            log holds each body, uploads included, for as long as the service runs. */
        bool recordRequests = true;
    };

    /** A vocal received through the upload endpoint. */
    struct StoredVocal
    {
        std::string id;
        std::string song;
        std::string track;
        long long offsetMs = 0;
        std::string filename;
        std::string contentType;
        long long sizeBytes = 0;
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        std::string bytes;          // the uploaded file as received (read from `file` by storedVocals)
        double seconds = 0.0;       // length of the audio
        long long receivedAtMs = 0; // when it arrived, in milliseconds since 1970
        std::string file;           // where its audio is kept, under the data folder
    };

    /** An in-process stand-in for the cloud service, speaking its whole HTTP protocol on a local port. */
    class LocalService
    {
    public:
        explicit LocalService (Options = {});
        ~LocalService(); // stops and joins; delayed or dripping requests notice the shutdown

        LocalService (const LocalService&) = delete;
        LocalService& operator= (const LocalService&) = delete;

        bool start(); // binds and serves on a background thread; false if it cannot bind or its data is unusable
        void stop();

        /** Why `start` failed, or why the data folder can't be used; empty when all is well. */
        std::string problem() const;
        std::string dataFolder() const;

        int port() const;
        std::string baseUrl() const; // "http://127.0.0.1:PORT"

        std::string issueToken (const std::string& account = "demo"); // a valid bearer token
        bool approve (const std::string& code); // approve a pending link code; false if unknown, used or expired
        std::string lastLinkCode() const;       // the code of the most recent link request
        void revoke (const std::string& token);

        std::vector<RecordedRequest> requests() const; // every request received, in order
        void clearRequests();

        void setFault (const std::string& method, const std::string& path, Fault); // exact path, method "" = any
        void clearFaults();

        void setTracksLeft (int);
        int tracksLeft() const;
        void setNewTakeDelayMs (int);

        /** Registers a file served by the download endpoint as a stream of `sizeBytes` deterministic bytes. */
        void addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes);

        std::vector<StoredVocal> storedVocals() const;

        /** Makes `scoreJson` (a JSON object) the stored score of the song's current lyrics, as if it had been scored:
            lyrics answers carry it until the text changes. False for an unknown song or a body that is not an object.
         */
        bool setStoredScore (const std::string& songId, const std::string& scoreJson);

        /** From now on score requests for the song answer `answerJson` (any JSON, kept with the lyrics when it is an
            object) instead of the service's own rating; empty text brings the rating back. For the shapes of answer
            the rating never gives: metrics out of range or sent as text, no tips, no strengths, missing fields.
            False when the text is neither empty nor JSON. */
        bool setScoreAnswer (const std::string& songId, const std::string& answerJson);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
} // namespace kalo::local
