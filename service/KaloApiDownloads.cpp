#include "service/KaloApi.h"

namespace
{
    const juce::String cantReach ("Can't reach KALO.");
    const juce::String downloadFailed ("Download failed.");
    const juce::String cantSave ("Couldn't save the file in Music/KALO.");

    // Large reads keep the per-call overhead of the network stream low on big files.
    constexpr int readBlockSize = 256 * 1024;
} // namespace

juce::String cleanName (const juce::String& text)
{
    auto name = text.removeCharacters ("\\/:*?\"<>|").replaceCharacters ("\r\n\t", "   ").trim();

    while (name.contains ("  "))
        name = name.replace ("  ", " ");

    // A name made only of dots would step out of (or stay in) its folder.
    if (name.isEmpty() || name.containsOnly ("."))
        return "Untitled";

    return name.substring (0, 80);
}

juce::File KaloApi::songFolder (const juce::var& song) const
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("KALO")
        .getChildFile (cleanName (song["title"].toString()));
}

juce::File KaloApi::targetFor (const juce::var& song, const juce::var& take, const juce::var& file, bool wav) const
{
    juce::StringArray parts;
    parts.add (cleanName (song["title"].toString()));
    parts.add ("Take " + take["number"].toString());
    parts.add (cleanName (file["name"].toString()));

    if (const auto bpm = (double) take["bpm"]; bpm > 0.0)
        parts.add (juce::String (juce::roundToInt (bpm)) + " BPM");

    if (const auto key = take["key"].toString(); key.isNotEmpty())
        parts.add (cleanName (key));

    return songFolder (song).getChildFile (parts.joinIntoString (" - ") + (wav ? ".wav" : ".mp3"));
}

void KaloApi::prepare (const juce::var& song, const juce::var& take, const juce::var& file, bool wav,
                       std::function<void (juce::File, juce::String)> callback)
{
    const auto target = targetFor (song, take, file, wav);

    if (target.existsAsFile())
    {
        callback (target, {});
        return;
    }

    runJob ([this, target, songId = song["id"].toString(), fileKey = file["file"].toString(), wav]
            { return download (target, songId, fileKey, wav); },
            [callback = std::move (callback)] (const std::pair<juce::File, juce::String>& outcome)
            { callback (outcome.first, outcome.second); });
}

std::pair<juce::File, juce::String> KaloApi::download (const juce::File& target, const juce::String& songId,
                                                       const juce::String& fileKey, bool wav)
{
    target.getParentDirectory().createDirectory();
    const auto part = target.getSiblingFile (target.getFileName() + ".part");

    const auto url = juce::URL (base + "/api/desktop/file")
                         .withParameter ("song", songId)
                         .withParameter ("file", fileKey)
                         .withParameter ("format", wav ? "wav" : "mp3");

    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders ("Authorization: Bearer " + currentToken() + "\r\n").withConnectionTimeout (60000);

    kalo::InFlightStreams::Registration registration (inFlight, stream);

    auto failed = [&part] (const juce::String& error)
    {
        part.deleteFile();
        return std::pair<juce::File, juce::String> { juce::File(), error };
    };

    if (! stream.connect (nullptr) || stream.isError())
    {
        // An answer that began and then broke off is a failed download, not a missing service.
        if (stream.getStatusCode() == 200)
            return failed (downloadFailed);

        return { juce::File(), cantReach };
    }

    if (stream.getStatusCode() != 200)
    {
        const auto json = juce::JSON::parse (stream.readEntireStreamAsString());
        const auto* object = json.getDynamicObject();
        return { juce::File(),
                 object != nullptr && object->hasProperty ("error") ? json["error"].toString() : downloadFailed };
    }

    // A left-over part file must go first: the output stream would append to it.
    part.deleteFile();

    const auto announced = stream.getTotalLength();
    juce::int64 received = 0;

    {
        juce::FileOutputStream out (part, 16384);

        if (! out.openedOk())
            return failed (cantSave);

        juce::HeapBlock<char> buffer (readBlockSize);

        for (;;)
        {
            const auto n = stream.read (buffer.get(), readBlockSize);

            if (n <= 0)
                break;

            if (! out.write (buffer.get(), (size_t) n))
                return failed (cantSave);

            received += n;
        }

        out.flush();

        if (out.getStatus().failed())
            return failed (cantSave);
    }

    // A connection that broke off mid-transfer must not leave a short file that counts as present.
    if (stream.isError() || inFlight.isCancelled() || (announced >= 0 && received != announced))
        return failed (downloadFailed);

    if (! part.moveFileTo (target))
        return { juce::File(), cantSave };

    return { target, {} };
}
