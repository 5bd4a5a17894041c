#include "service/KaloApi.h"

namespace
{
    /** Passes the share of the request body sent so far to a progress callback. */
    class UploadProgress final : public juce::WebInputStream::Listener
    {
    public:
        explicit UploadProgress (const KaloApi::Progress& p)
            : progress (p)
        {
        }

        bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
        {
            if (progress != nullptr && totalBytes > 0)
                progress (juce::jlimit (0.0, 1.0, (double) bytesSent / (double) totalBytes));

            return true;
        }

    private:
        const KaloApi::Progress& progress;
    };
} // namespace

void KaloApi::uploadVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                           Callback callback, Progress progress)
{
    runJob ([this, songId, takeId, file, offsetMs, progress = std::move (progress)]
            { return sendVocal (songId, takeId, file, offsetMs, progress); },
            [callback = std::move (callback)] (const Result& result) { callback (result); });
}

KaloApi::Result KaloApi::sendVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file,
                                    int offsetMs, const Progress& progress)
{
    Result result;

    const auto url = juce::URL (base + "/api/desktop/vocal")
                         .withParameter ("song", songId)
                         .withParameter ("track", takeId)
                         .withParameter ("rights", "yes")
                         .withParameter ("offsetMs", juce::String (offsetMs))
                         .withFileToUpload ("file", file, "audio/wav");

    // With a file attached the framework sends a multipart POST whose form fields repeat the
    // parameters; keeping them in the address as well puts them in the query string too.
    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders ("Authorization: Bearer " + currentToken() + "\r\n").withConnectionTimeout (120000);

    kalo::InFlightStreams::Registration registration (inFlight, stream);
    UploadProgress listener (progress);

    if (! stream.connect (&listener) || stream.isError())
    {
        result.status = stream.getStatusCode();
        result.error = "Can't reach KALO.";
        return result;
    }

    result.status = stream.getStatusCode();
    result.json = juce::JSON::parse (stream.readEntireStreamAsString());

    if (result.status >= 400)
    {
        const auto* object = result.json.getDynamicObject();
        result.error = object != nullptr && object->hasProperty ("error") ? result.json["error"].toString()
                                                                          : juce::String ("Upload failed.");
    }

    return result;
}
