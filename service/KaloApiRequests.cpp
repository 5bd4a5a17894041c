/*
 * Builds KaloApi's requests to the service and turns the answers into Results. open() makes each
 * network stream from an Exchange (query parameters, bearer header, JSON body). request() runs
 * that stream blocking on a pool thread, and collect() reads the answer into a status, parsed JSON
 * and an error sentence. async() and asyncHolding() wrap request() in runJob, so callbacks land on
 * the message thread. songs() and keptSongs() also refresh the folder names shared between songs,
 * which songFolder() reads; lyrics saves hold a ticket so waitForSaves() can wait for them.
 */
#include "service/KaloApi.h"

#include "service/ClientConstants.h"
#include "service/FileNames.h"
#include "service/ServiceAddress.h"

#include <map>

namespace
{
    // answerLimitFor compares against this exact string, so only the list itself gets the large
    // limit; "/api/desktop/songs/abc/lyrics" gets the small one.
    const juce::String songListPath ("/api/desktop/songs");

    // Writes the value on one line, with up to 15 decimal places for any double in it.
    juce::String toJson (const juce::var& value) { return juce::JSON::toString (value, true, 15); }

    /** The song list may be large; every other answer is small. */
    size_t answerLimitFor (const juce::String& path)
    {
        return path == songListPath ? kalo::answerLimits::songListBytes : kalo::answerLimits::otherBytes;
    }
} // namespace

std::unique_ptr<kalo::ServiceStream> KaloApi::open (const kalo::Exchange& exchange)
{
    // The token is read once and handed to the stream with the header, so getSentToken() later
    // names the token actually sent even if setToken() runs meanwhile.
    const auto bearer = currentToken();
    juce::URL url (base + exchange.path);
    juce::String headers;

    for (const auto& [name, value] : exchange.parameters)
        url = url.withParameter (name, value);

    // With bearerWhenSignedOut and no token held, the header is still sent, with an empty value
    // after "Bearer ".
    if (bearer.isNotEmpty() || exchange.bearerWhenSignedOut)
        headers << "Authorization: Bearer " << bearer << "\r\n";

    // Only a non-empty body is attached; a GET passes an empty string and so sends no
    // Content-Type.
    if (exchange.jsonBody.isNotEmpty())
    {
        headers << "Content-Type: application/json\r\n";
        url =
            url.withPOSTData (juce::MemoryBlock (exchange.jsonBody.toRawUTF8(), exchange.jsonBody.getNumBytesAsUTF8()));
    }

    // An empty address reaches nothing, as before; any other must be safe for the token to travel to.
    const auto trusted = base.isEmpty() || kalo::isTrustedServiceAddress (base);

    // Handing inFlight to the stream is what lets it be broken off when the client closes.
    return std::make_unique<kalo::ServiceStream> (inFlight, url, headers, exchange.method, exchange.timeoutMs, trusted,
                                                  bearer, exchange.sendProgress, exchange.upload);
}

juce::String KaloApi::errorSentence (const juce::var& json, const juce::String& fallback)
{
    // Only an object carrying an "error" property supplies the sentence; an array, plain text or
    // void body falls back.
    if (auto* object = json.getDynamicObject())
        if (object->hasProperty ("error"))
            return json["error"].toString();

    return fallback;
}

KaloApi::Result KaloApi::collect (kalo::ServiceStream& stream, size_t maxBytes, const Wording& wording)
{
    using State = kalo::ServiceStream::State;

    Result result;
    // Set first, so a refused or unreachable result still carries whatever status the stream saw,
    // 0 when none.
    result.status = stream.getStatus();

    if (stream.getState() == State::refused)
    {
        result.error = kalo::sentences::needsHttps;
        return result;
    }

    if (stream.getState() == State::unreachable)
    {
        result.error = wording.noAnswer;
        return result;
    }

    // Redirects are not followed, so one is an answer that says nothing useful.
    if (result.status >= 300 && result.status <= 399)
    {
        // The body is not read, so a 302 gives "KALO answered 302" with void json.
        result.error = kalo::sentences::answered (result.status);
        return result;
    }

    const auto body = stream.readAnswer (maxBytes);

    if (body.has_value())
        result.json = *body;

    // A 404 whose body is {"error":"Song not found"} yields that text. A 500 with no usable body
    // yields wording.failed, or "KALO answered 500" when that is empty, as it is for request().
    if (result.status >= 400)
        result.error = errorSentence (
            result.json, wording.failed.isNotEmpty() ? wording.failed : kalo::sentences::answered (result.status));
    else if (! body.has_value())
        result.error = wording.noAnswer; // a success that never fully arrived is no answer at all

    return result;
}

KaloApi::Result KaloApi::request (const juce::String& path, const juce::String& method, const juce::String& body,
                                  int timeoutMs)
{
    kalo::Exchange exchange;
    exchange.path = path;
    exchange.method = method;
    exchange.jsonBody = body;
    exchange.timeoutMs = timeoutMs;

    const auto stream = open (exchange);
    auto result = collect (*stream, answerLimitFor (path), { kalo::sentences::unreachable, {} });

    // Only status 0 counts as nobody answering; an answer that broke off after its status line
    // does not fire onUnreachable.
    if (stream->getState() == kalo::ServiceStream::State::unreachable && stream->getStatus() == 0)
        noteUnreachable();

    // The token this stream sent is compared, so a 401 for an old token cannot sign out a newer
    // sign-in.
    if (result.status == 401)
        signOutIfStill (stream->getSentToken());

    return result;
}

void KaloApi::async (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs,
                     Callback callback)
{
    // An empty ticket: plain calls are not counted among the saves.
    asyncHolding ({}, path, method, body, timeoutMs, std::move (callback));
}

void KaloApi::asyncHolding (kalo::JobsInFlight::Ticket ticket, const juce::String& path, const juce::String& method,
                            const juce::String& body, int timeoutMs, Callback callback)
{
    // The ticket lives in the work closure, so it is released when that closure is destroyed,
    // after request() returns or when the job is dropped unstarted.
    runJob ([this, ticket = std::move (ticket), path, method, body, timeoutMs]
            { return request (path, method, body, timeoutMs); },
            [callback = std::move (callback)] (const Result& result) { callback (result); });
}

void KaloApi::me (Callback callback)
{
    async ("/api/desktop/me", "GET", {}, kalo::timeouts::request, std::move (callback));
}

void KaloApi::songs (Callback callback)
{
    runJob (
        [this]
        {
            // Read before the request so the list is kept for the sign-in that asked, even if the
            // token changes while it loads.
            const auto sentToken = currentToken();
            auto result = request (songListPath, "GET", {}, kalo::timeouts::request);

            // A failed or partial answer leaves the previous shared titles and the kept list as
            // they were.
            if (result.succeeded())
            {
                rememberSharedTitles (result.json);
                keepSongs (sentToken, result.json);
            }

            return result;
        },
        [callback = std::move (callback)] (const Result& result) { callback (result); });
}

void KaloApi::keptSongs (std::function<void (std::optional<kalo::KeptSongList>)> callback)
{
    runJob (
        [this]
        {
            // The cache file is chosen by, and read against, the token held now, so another
            // sign-in's list is not returned.
            const auto signIn = currentToken();
            auto kept = kalo::songListCache::read (kalo::songListCache::fileFor (cacheDir(), signIn), signIn);

            // Its songs' files are where they were put when the list was loaded.
            if (kept.has_value())
                rememberSharedTitles (kept->songs);

            return kept;
        },
        [callback = std::move (callback)] (const std::optional<kalo::KeptSongList>& kept) { callback (kept); });
}

void KaloApi::rememberSharedTitles (const juce::var& songList)
{
    // Which songs (by id) each folder name would hold.
    std::map<juce::String, juce::StringArray> songsByFolder;

    // A body that is not an array gives an empty map, so no folder name counts as shared.
    if (auto* list = songList.getArray())
        for (const auto& song : *list)
            songsByFolder[kalo::folderKey (song["title"].toString())].addIfNotAlreadyThere (song["id"].toString());

    juce::StringArray shared;

    for (const auto& [folder, ids] : songsByFolder)
        if (ids.size() > 1)
            shared.add (folder);

    const juce::ScopedLock sl (sharedTitlesLock);
    // The set is replaced whole, not merged with the last list's.
    sharedTitles = std::move (shared);
}

void KaloApi::newTake (const juce::String& songId, const juce::String& style, const juce::StringArray& voiceStyle,
                       Callback callback)
{
    if (answeredOffline (callback))
        return;

    juce::Array<juce::var> voices;

    for (const auto& voice : voiceStyle)
        voices.add (voice);

    // The var made from it below holds this object by reference count and frees it.
    auto* body = new juce::DynamicObject();
    body->setProperty ("songId", songId);
    // Styles longer than 400 characters are cut before sending.
    body->setProperty ("style", style.substring (0, 400));
    body->setProperty ("voiceStyle", voices);

    async ("/api/audio", "POST", toJson (juce::var (body)), kalo::timeouts::newTake, std::move (callback));
}

void KaloApi::loadLyrics (const juce::String& songId, Callback callback)
{
    if (answeredOffline (callback))
        return;

    async (songPath (songId, "lyrics"), "GET", {}, kalo::timeouts::request, std::move (callback));
}

void KaloApi::saveLyrics (const juce::String& songId, const juce::var& sections, juce::int64 baseUpdatedAt,
                          Callback callback)
{
    if (answeredOffline (callback))
        return;

    auto* body = new juce::DynamicObject();
    body->setProperty ("sections", sections);

    // A stamp of zero or below leaves the field out of the body.
    if (baseUpdatedAt > 0)
        body->setProperty ("baseUpdatedAt", baseUpdatedAt);

    // Counted until answered, so that closing the plug-in can let it finish.
    asyncHolding (kalo::JobsInFlight::start (saves), songPath (songId, "lyrics"), "PUT", toJson (juce::var (body)),
                  kalo::timeouts::request, std::move (callback));
}

void KaloApi::scoreLyrics (const juce::String& songId, Callback callback)
{
    if (answeredOffline (callback))
        return;

    // An empty object rather than no body: the service reads a score request as JSON like any other.
    async (songPath (songId, "score"), "POST", "{}", kalo::timeouts::score, std::move (callback));
}

void KaloApi::rewriteSection (const juce::String& songId, const juce::String& sectionId, Callback callback)
{
    if (answeredOffline (callback))
        return;

    auto* body = new juce::DynamicObject();
    body->setProperty ("sectionId", sectionId);

    async (songPath (songId, "rewrite"), "POST", toJson (juce::var (body)), kalo::timeouts::rewrite,
           std::move (callback));
}

// Blocks the caller for up to timeoutMs; false means some save was still unanswered.
bool KaloApi::waitForSaves (int timeoutMs) { return saves->waitForAll (timeoutMs); }

juce::String KaloApi::songPath (const juce::String& songId, const char* tail)
{
    // Spaces become %20 rather than "+", and characters such as "/" are escaped, so the id stays
    // one path segment: "a b" gives "/api/desktop/songs/a%20b/lyrics".
    return "/api/desktop/songs/" + juce::URL::addEscapeChars (songId, false) + "/" + tail;
}
