/*
 * Handles the service's file routes: downloads of song files, vocal uploads and playback of stored
 * vocals. download streams synthetic bytes or serves audio prepared for a file key found in the
 * song's takes. uploadVocal checks an already parsed multipart form against the request's query
 * parameters, the store's songs and a WAV header. Only then does the store take the received file
 * and a note get printed. vocalAudio streams a stored vocal from disk in pieces.
 */
#include "ServiceImpl.h"

#include "kalo/local/Audio.h"
#include "kalo/local/Console.h"
#include "kalo/local/Multipart.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

namespace kalo::local
{
    namespace
    {
        const ReceivedPart* formField (const std::vector<ReceivedPart>& parts, const std::string& name)
        {
            // Only plain fields count; a part carrying a filename never matches, even with the
            // same name.
            for (const auto& part : parts)
                if (part.name == name && ! part.hasFilename)
                    return &part;

            return nullptr;
        }

        /** The start of a received file, where a WAV file's chunks up to its sample data are. */
        std::string readStart (const std::filesystem::path& file)
        {
            constexpr std::size_t headBytes = 64 * 1024;
            std::string head (headBytes, '\0');
            // fclose runs when in goes out of scope; unique_ptr does not call it on a null
            // pointer.
            std::unique_ptr<std::FILE, int (*) (std::FILE*)> in (std::fopen (file.c_str(), "rb"), &std::fclose);
            // Up to 64 KiB, or less when the file is shorter; a file that can't be opened gives an
            // empty string.
            head.resize (in != nullptr ? std::fread (head.data(), 1, headBytes, in.get()) : 0);
            return head;
        }

        bool isWholeNumber (const std::string& text)
        {
            // One optional leading minus and 1 to 12 digits: "-250" and "0" pass, while "-", "+5"
            // and "1.5" fail. Twelve digits keep std::stoll far from overflow.
            auto digits = text.size() > 0 && text[0] == '-' ? text.substr (1) : text;

            if (digits.empty() || digits.size() > 12)
                return false;

            for (auto c : digits)
                if (! std::isdigit (static_cast<unsigned char> (c)))
                    return false;

            return true;
        }

        bool isWavType (std::string type)
        {
            for (auto& c : type)
                c = (char) std::tolower (static_cast<unsigned char> (c));

            // Lowercased and cut at the first ';', so "Audio/WAV; rate=44100" compares as
            // "audio/wav".
            type = type.substr (0, type.find (';'));
            return type == "audio/wav" || type == "audio/x-wav" || type == "audio/wave" || type == "audio/vnd.wave";
        }
    } // namespace

    Reply LocalService::Impl::download (const Incoming& in)
    {
        const auto format = in.param ("format");

        if (format != "wav" && format != "mp3")
            return Reply::error (400, "Ask for the format wav or mp3.");

        const auto songId = in.param ("song");
        const auto fileKey = in.param ("file");

        if (songId.empty() || fileKey.empty())
            return Reply::error (400, "Name the song and the file to download.");

        // Synthetic files skip the song lookup. Their bytes are produced for each requested offset
        // from a seed of song and file key, so no whole file is held.
        if (auto size = store.syntheticSize (songId, fileKey))
        {
            auto stream = std::make_shared<BodyStream>();
            stream->size = *size;
            const auto seed = songId + "/" + fileKey;
            stream->fill = [seed] (long long offset, char* out, std::size_t count)
            {
                fillSyntheticBytes (seed, offset, out, count);
                return true;
            };

            Reply r;
            r.contentType = "application/octet-stream";
            r.stream = stream;
            return r;
        }

        auto song = store.findSong (songId);

        if (! song)
            return Reply::error (404, text::unknownSong);

        // The first file with that key in any take is served, whichever take holds it.
        for (const auto& take : song->takes)
        {
            for (const auto& file : take.files)
            {
                if (file.key != fileKey)
                    continue;

                const bool wav = format == "wav";
                auto bytes = audio.get (file.key, file.kind, wav);

                if (bytes == nullptr || bytes->empty())
                    return Reply::error (500, "The file couldn't be prepared. Try again.");

                Reply r;
                r.contentType = wav ? "audio/wav" : "audio/mpeg";
                r.sharedBody = bytes;
                // The download name is file.key from the song data, not from the request, with the
                // chosen extension.
                r.headers.push_back (
                    { "Content-Disposition", "attachment; filename=\"" + file.key + (wav ? ".wav\"" : ".mp3\"") });
                return r;
            }
        }

        return Reply::error (404, "That file isn't part of this song.");
    }

    Reply LocalService::Impl::uploadVocal (const Incoming& in)
    {
        auto boundary = multipartBoundary (in.contentType);

        if (! boundary)
            return Reply::error (400, "Send the vocal as a multipart form with the recording as its \"file\" part.");

        // A storage problem is thrown rather than answered with 400, because it is not a fault in
        // the client's form.
        if (in.form != nullptr && in.form->storageFailed)
            throw StorageError ("Can't write an upload in the data folder.");

        if (in.form == nullptr || ! in.form->wellFormed)
            return Reply::error (400, "The upload is not a well-formed multipart form.");

        const auto& parts = in.form->parts;
        std::map<std::string, std::string> values;

        // Each field must appear in both the address and the form with the same text. When "song"
        // is only in the form, the reply says the address is missing it, since the address is
        // checked first.
        for (const auto* key : { "song", "track", "rights", "offsetMs" })
        {
            const auto* field = formField (parts, key);

            if (! in.hasParam (key))
                return Reply::error (400, std::string ("The upload address is missing \"") + key + "\".");

            if (field == nullptr)
                return Reply::error (400, std::string ("The upload form is missing \"") + key + "\".");

            if (field->text != in.param (key))
                return Reply::error (400, std::string ("\"") + key + "\" differs between the address and the form.");

            values[key] = field->text;
        }

        if (values["rights"] != "yes")
            return Reply::error (400, "Confirm that you have the rights to this recording.");

        if (! isWholeNumber (values["offsetMs"]))
            return Reply::error (400, "\"offsetMs\" must be a whole number of milliseconds.");

        auto song = store.findSong (values["song"]);

        if (! song)
            return Reply::error (404, text::unknownSong);

        bool takeFound = false;

        for (const auto& take : song->takes)
            takeFound = takeFound || take.id == values["track"];

        if (! takeFound)
            return Reply::error (404, "That take isn't part of this song.");

        if (song->access == "view")
            return Reply::error (403, text::viewOnly);

        const ReceivedPart* file = nullptr;

        // When several parts are named "file" and carry a filename, the last one is used.
        for (const auto& part : parts)
            if (part.name == "file" && part.hasFilename)
                file = &part;

        if (file == nullptr)
            return Reply::error (400, "Attach the recording as the \"file\" part.");

        if (file->filename.empty())
            return Reply::error (400, "The recording needs a file name.");

        if (! isWavType (file->contentType))
            return Reply::error (400, "Send the recording as audio/wav.");

        WavInfo info;
        // The header check sees at most the first 64 KiB, together with the size of the whole
        // received file.
        auto problem = checkWavHead (readStart (file->file), file->fileBytes, info);

        if (! problem.empty())
            return Reply::error (400, problem);

        StoredVocal vocal;
        vocal.song = values["song"];
        vocal.track = values["track"];
        vocal.offsetMs = std::stoll (values["offsetMs"]);
        vocal.filename = file->filename;
        vocal.contentType = file->contentType;
        vocal.sizeBytes = (long long) file->fileBytes;
        vocal.sampleRate = info.sampleRate;
        vocal.channels = info.channels;
        vocal.bitsPerSample = info.bitsPerSample;
        // Seconds come from the data size over the frame size: 1,764,000 data bytes at 44100 Hz, 2
        // channels and 16 bits give 1764000 / (44100 * 2 * 2) = 10. Samples under 8 bits count as
        // one byte, so that factor is never 0.
        vocal.seconds =
            (double) info.dataBytes / ((double) info.sampleRate * info.channels * std::max (1, info.bitsPerSample / 8));

        auto id = store.addVocal (std::move (vocal), file->file);
        // quoted escapes the client's file name, so its control characters reach the console only
        // as visible text.
        note ("Vocal " + quoted (file->filename) + " received for " + values["song"] + " / " + values["track"] + " at "
              + values["offsetMs"] + " ms: hear it at " + baseUrl() + "/song/" + values["song"]);
        return Reply::json (200, { { "ok", true }, { "vocalId", id } });
    }

    Reply LocalService::Impl::vocalAudio (const std::string& vocalId)
    {
        auto vocal = store.findVocal (vocalId);
        auto* opened = vocal ? std::fopen (vocal->file.c_str(), "rb") : nullptr;

        // An unknown id and a vocal whose file can't be opened both answer 404.
        if (opened == nullptr)
            return Reply::error (404, "That vocal isn't here.");

        // The stream's fill keeps a copy of this shared_ptr, so the file stays open as long as the
        // stream does.
        std::shared_ptr<std::FILE> audio (opened, [] (std::FILE* f) { std::fclose (f); });

        // Served from its file piece by piece: a long take never sits in memory, and players can seek.
        auto stream = std::make_shared<BodyStream>();
        stream->size = vocal->sizeBytes;
        // A piece succeeds only when all count bytes are read from offset; a short read returns
        // false.
        stream->fill = [audio] (long long offset, char* out, std::size_t count) {
            return std::fseek (audio.get(), (long) offset, SEEK_SET) == 0
                   && std::fread (out, 1, count, audio.get()) == count;
        };

        Reply r;
        r.contentType = "audio/wav";
        r.stream = stream;
        return r;
    }
} // namespace kalo::local
