/*
 * Serves the account and song routes: each one checks the caller's rights and the JSON body, then
 * hands the work to the SongStore, which keeps songs, lyrics, scores, takes and the track quota
 * behind its own lock. The routes that change a song ask store.refuseChange first, so an unknown
 * song gives 404 and a view-only one 403 before the body is even read. Making a take reserves a
 * track, waits the configured delay, which shutdown cuts short, and then either adds the take or
 * gives the track back. Every path after a successful reservation therefore spends or returns that
 * track.
 */
#include "ServiceImpl.h"

#include "kalo/local/DemoLibrary.h"
#include "kalo/local/Lyrics.h"

#include <cctype>
#include <cmath>

namespace kalo::local
{
    namespace
    {
        /** A tempo written in the style text, such as "92 BPM" or "120bpm". */
        std::optional<double> tempoIn (const std::string& style)
        {
            // The text is lowered so that "BPM", "Bpm" and "bpm" all match.
            std::string lower;

            for (auto c : style)
                lower += (char) std::tolower (static_cast<unsigned char> (c));

            // Each "bpm" is tried in turn, so a bare or out-of-range one does not hide a later
            // one. For "92 BPM": at = 3, end steps back over the space to 2, start steps back over
            // "92" to 0, and the value is 92.
            for (auto at = lower.find ("bpm"); at != std::string::npos; at = lower.find ("bpm", at + 3))
            {
                auto end = at;

                while (end > 0 && lower[end - 1] == ' ')
                    --end;

                auto start = end;

                while (start > 0
                       && (std::isdigit (static_cast<unsigned char> (lower[start - 1])) || lower[start - 1] == '.'))
                    --start;

                // With nothing numeric before the marker, as in "bpm" alone, start equals end and
                // the search moves on.
                if (start < end)
                {
                    auto value = std::atof (lower.substr (start, end - start).c_str());

                    // Values outside 20 to 400, such as "5 bpm", are passed over, and the next
                    // occurrence is tried.
                    if (value >= 20.0 && value <= 400.0)
                        return value;
                }
            }

            return std::nullopt;
        }
    } // namespace

    Reply LocalService::Impl::me (const Incoming& in)
    {
        // The demo account is shown under demo::accountName; any other account is shown by its own
        // name.
        auto name = in.account == "demo" ? std::string (demo::accountName) : in.account;
        return Reply::json (
            200,
            { { "name", name }, { "tracksLeft", store.tracksLeft() }, { "tracksPerMonth", store.tracksPerMonth() } });
    }

    Reply LocalService::Impl::readLyrics (const std::string& songId) { return store.readLyrics (songId); }

    Reply LocalService::Impl::saveLyrics (const Incoming& in, const std::string& songId)
    {
        // The song is checked before the body, so an unknown or view-only song wins over a
        // malformed body.
        if (auto refused = store.refuseChange (songId, text::readOnly))
            return *refused;

        nlohmann::json body;

        if (auto refused = readJsonObject (in.body(), body))
            return *refused;

        auto sectionsField = body.find ("sections");

        if (sectionsField == body.end())
            return Reply::error (400, "The lyrics need \"sections\".");

        std::vector<Section> sections;
        auto problem = readSections (*sectionsField, sections);

        if (! problem.empty())
            return Reply::error (400, problem);

        // When baseUpdatedAt is absent or null, the save skips the conflict check and overwrites.
        std::optional<long long> base;
        auto baseField = body.find ("baseUpdatedAt");

        if (baseField != body.end() && ! baseField->is_null())
        {
            // A float is accepted only when it is whole and below 9e18 in size, so the cast stays
            // within long long. For example, 1.7e12 is taken and 1.5 is refused.
            if (baseField->is_number_integer())
                base = baseField->get<long long>();
            else if (baseField->is_number_float() && std::floor (baseField->get<double>()) == baseField->get<double>()
                     && std::abs (baseField->get<double>()) < 9.0e18)
                base = (long long) baseField->get<double>();
            else
                return Reply::error (400, "\"baseUpdatedAt\" must be a whole number.");
        }

        // The store answers 409 when the base differs from the saved stamp.
        return store.saveLyrics (songId, std::move (sections), base);
    }

    Reply LocalService::Impl::score (const Incoming& in, const std::string& songId)
    {
        if (auto refused = store.refuseChange (songId, text::readOnly))
            return *refused;

        nlohmann::json body;

        // An empty body is allowed here. A body that is sent must still be a JSON object, though
        // none of its fields are used.
        if (! in.body().empty())
            if (auto refused = readJsonObject (in.body(), body))
                return *refused;

        return store.score (songId);
    }

    Reply LocalService::Impl::rewrite (const Incoming& in, const std::string& songId)
    {
        if (auto refused = store.refuseChange (songId, text::readOnly))
            return *refused;

        const auto request =
            readJsonWithText (in.body(), "sectionId", "\"sectionId\" must be the id of a saved section.");

        if (request.refusal)
            return *request.refusal;

        // Only sections already saved can be rewritten; the store looks up the id among them.
        return store.rewrite (songId, request.text);
    }

    Reply LocalService::Impl::newTake (const Incoming& in)
    {
        const auto request = readJsonWithText (in.body(), "songId", "\"songId\" must name one of your songs.");

        if (request.refusal)
            return *request.refusal;

        const auto& song = request.text;
        const auto& body = request.body;
        auto style = body.find ("style");
        auto voiceStyle = body.find ("voiceStyle");

        std::string styleText;

        // A null style counts as absent. The 400 limit counts code points, not bytes.
        if (style != body.end() && ! style->is_null())
        {
            if (! style->is_string())
                return Reply::error (400, "\"style\" must be a text.");

            styleText = style->get<std::string>();

            if (countCodePoints (styleText) > 400)
                return Reply::error (400, "The style can be 400 characters at most.");
        }

        // voiceStyle is only checked for shape here; its texts are not used further.
        if (voiceStyle != body.end() && ! voiceStyle->is_null())
        {
            if (! voiceStyle->is_array())
                return Reply::error (400, "\"voiceStyle\" must be a list of texts.");

            for (const auto& v : *voiceStyle)
                if (! v.is_string())
                    return Reply::error (400, "\"voiceStyle\" must be a list of texts.");
        }

        // The reservation comes after every check, so a rejected body never holds a track.
        if (auto refused = store.reserveTrack (song))
            return *refused;

        // Making a take takes a while; shutting down must not wait for it.
        if (! waitFor (newTakeDelayMs.load()))
        {
            store.releaseTrack();
            return Reply::error (503, "The service is shutting down.");
        }

        // Without a tempo in the style, addTake keeps the previous take's bpm.
        auto tempo = tempoIn (styleText);
        auto id = store.addTake (song, tempo.value_or (0.0), tempo.has_value());

        // An empty id means the song was gone by the time the delay ended.
        if (id.empty())
        {
            store.releaseTrack();
            return Reply::error (404, text::unknownSong);
        }

        note ("New take " + id + " made for " + song);
        return Reply::json (200, { { "id", id } });
    }
} // namespace kalo::local
