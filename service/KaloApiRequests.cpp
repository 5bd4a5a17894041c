#include "service/KaloApi.h"

namespace
{
    const juce::String unreachable ("Can't reach KALO. Check your internet connection.");

    juce::String errorText (const juce::var& json, int status)
    {
        if (auto* object = json.getDynamicObject())
            if (object->hasProperty ("error"))
                return json["error"].toString();

        return "KALO answered " + juce::String (status);
    }

    juce::String toJson (const juce::var& value) { return juce::JSON::toString (value, true, 15); }
} // namespace

KaloApi::Result KaloApi::request (const juce::String& path, const juce::String& method, const juce::String& body,
                                  int timeoutMs)
{
    Result result;
    juce::URL url (base + path);
    juce::String headers;

    if (const auto bearer = currentToken(); bearer.isNotEmpty())
        headers << "Authorization: Bearer " << bearer << "\r\n";

    if (body.isNotEmpty())
    {
        headers << "Content-Type: application/json\r\n";
        url = url.withPOSTData (juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()));
    }

    // Parameters stay in the address; the body, if any, goes as request data with the given verb.
    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withCustomRequestCommand (method);

    kalo::InFlightStreams::Registration registration (inFlight, stream);
    const auto connected = stream.connect (nullptr);
    result.status = stream.getStatusCode();

    if (! connected || stream.isError())
    {
        result.error = unreachable;
        return result;
    }

    result.json = juce::JSON::parse (stream.readEntireStreamAsString());

    if (result.status == 401 && currentToken().isNotEmpty())
        setToken ({});

    if (result.status >= 400)
        result.error = errorText (result.json, result.status);

    return result;
}

void KaloApi::async (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs,
                     Callback callback)
{
    runJob ([this, path, method, body, timeoutMs] { return request (path, method, body, timeoutMs); },
            [callback = std::move (callback)] (const Result& result) { callback (result); });
}

void KaloApi::me (Callback callback) { async ("/api/desktop/me", "GET", {}, 20000, std::move (callback)); }

void KaloApi::songs (Callback callback) { async ("/api/desktop/songs", "GET", {}, 20000, std::move (callback)); }

void KaloApi::newTake (const juce::String& songId, const juce::String& style, const juce::StringArray& voiceStyle,
                       Callback callback)
{
    juce::Array<juce::var> voices;

    for (const auto& voice : voiceStyle)
        voices.add (voice);

    auto* body = new juce::DynamicObject();
    body->setProperty ("songId", songId);
    body->setProperty ("style", style.substring (0, 400));
    body->setProperty ("voiceStyle", voices);

    async ("/api/audio", "POST", toJson (juce::var (body)), 300000, std::move (callback));
}

void KaloApi::saveLyrics (const juce::String& songId, const juce::var& sections, juce::int64 baseUpdatedAt,
                          Callback callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("sections", sections);

    if (baseUpdatedAt > 0)
        body->setProperty ("baseUpdatedAt", baseUpdatedAt);

    async (songPath (songId, "lyrics"), "PUT", toJson (juce::var (body)), 20000, std::move (callback));
}

juce::String KaloApi::songPath (const juce::String& songId, const char* tail)
{
    return "/api/desktop/songs/" + juce::URL::addEscapeChars (songId, false) + "/" + tail;
}
