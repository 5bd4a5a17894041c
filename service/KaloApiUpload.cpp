#include "service/KaloApi.h"

#include "service/ClientConstants.h"

void KaloApi::uploadVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                           Callback callback, Progress progress)
{
    if (answeredOffline (callback))
        return;

    runJob ([this, songId, takeId, file, offsetMs, progress = std::move (progress)]
            { return sendVocal (songId, takeId, file, offsetMs, progress); },
            [callback = std::move (callback)] (const Result& result) { callback (result); });
}

KaloApi::Result KaloApi::sendVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file,
                                    int offsetMs, const Progress& progress)
{
    // The form's fields repeat the parameters, which stay in the address as well; the recording is sent
    // from disk as it goes out, however long it is.
    kalo::Exchange exchange;
    exchange.path = "/api/desktop/vocal";
    exchange.parameters = {
        { "song", songId }, { "track", takeId }, { "rights", "yes" }, { "offsetMs", juce::String (offsetMs) }
    };
    exchange.upload = file;
    exchange.timeoutMs = kalo::timeouts::upload;
    exchange.bearerWhenSignedOut = true;
    exchange.sendProgress = progress;

    // Unlike a request, a 401 here leaves the sign-in alone.
    const auto stream = open (exchange);

    if (stream->getState() == kalo::ServiceStream::State::unreachable && stream->getStatus() == 0)
        noteUnreachable();

    return collect (*stream, kalo::answerLimits::otherBytes,
                    { kalo::sentences::unreachableShort, kalo::sentences::uploadFailed });
}
