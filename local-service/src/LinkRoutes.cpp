/*
 * Serves the HTTP routes of the device sign-in flow, plus a registration page and a song page. An
 * app posts its device name to createLink and gets back a code and a poll text. The person opens
 * /link/<code>, where linkPage shows an approval page while the code is pending and
 * approveFromPage marks it approved in the shared link registry. Meanwhile the app calls pollLink
 * with the poll text until the registry hands out a token. Every answer about a code is chosen
 * from that registry's current state, so the pages and the poll route always agree.
 */
#include "ServiceImpl.h"

#include "kalo/local/Console.h"
#include "kalo/local/Lyrics.h"
#include "kalo/local/Pages.h"
#include "kalo/local/Text.h"

#include <algorithm>
#include <map>

namespace kalo::local
{
    namespace
    {
        // Accepts exactly 32 characters, each a digit or a lower-case a to f; the same text in
        // upper case, or 31 characters, fails.
        bool isMachineId (const std::string& s)
        {
            if (s.size() != 32)
                return false;

            for (auto c : s)
                if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                    return false;

            return true;
        }

        // Decodes a URL-encoded form body into name and value pairs split at '&'. In each pair '+'
        // becomes a space before the name and value are percent-decoded. A pair with no '=' maps
        // its name to an empty value. Because emplace never overwrites, the first of two fields
        // with the same name wins: "a=1&a=2" gives a=1.
        std::map<std::string, std::string> parseForm (const std::string& body)
        {
            std::map<std::string, std::string> fields;

            for (auto pair : splitAt (body, "&"))
            {
                std::replace (pair.begin(), pair.end(), '+', ' ');
                auto eq = pair.find ('=');

                // An empty piece, as between two '&', adds no field.
                if (! pair.empty())
                    fields.emplace (percentDecode (pair.substr (0, eq)),
                                    eq == std::string::npos ? std::string() : percentDecode (pair.substr (eq + 1)));
            }

            return fields;
        }

        // Strips spaces, tabs, CR and LF from both ends: "  Ana \n" gives "Ana", and text made
        // only of those characters gives an empty string.
        std::string trimmed (const std::string& text)
        {
            const auto first = text.find_first_not_of (" \t\r\n");
            return first == std::string::npos ? std::string()
                                              : text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
        }

        // Expired and already-collected codes answer 410 because the code did exist. Every other
        // state, unknown included, answers 404.
        Reply linkProblem (LinkRegistry::State state)
        {
            switch (state)
            {
                case LinkRegistry::State::expired:
                    return Reply::html (410, linkProblemPage ("This code expired. Start again from the app."));
                case LinkRegistry::State::collected:
                    return Reply::html (410, linkProblemPage ("This code was already used. Start again from the app."));
                default:
                    return Reply::html (404, linkProblemPage ("This code isn't known. Start again from the app."));
            }
        }
    } // namespace

    // A pending code gets the page with the approve button, showing the device name the app sent
    // when it asked for the code.
    Reply LocalService::Impl::linkPage (const std::string& code)
    {
        auto state = links.codeState (code);

        if (state == LinkRegistry::State::pending)
            return Reply::html (200, approvalPage (code, links.deviceName (code)));

        // The approval lands here too (see below), and so does reloading it once the app has taken its token:
        // the person did connect the app, which is what this page tells them.
        if (state == LinkRegistry::State::approved || state == LinkRegistry::State::collected)
            return Reply::html (200, approvedPage (links.deviceName (code)));

        return linkProblem (state);
    }

    // The check refuses only a request whose Origin header is present and not this site's own. A
    // request that carries no Origin header at all passes on to the approval.
    Reply LocalService::Impl::approveFromPage (const Incoming& in, const std::string& code)
    {
        // The approval button posts from this service's own page; a form on another site posting here is not the
        // user approving their device, whatever the browser was made to send.
        if (in.hasHeader ("Origin") && ! own.isOwnOrigin (in.header ("Origin")))
            return Reply::html (403, linkProblemPage ("This approval didn't come from this site. Open the address the "
                                                      "app showed you and approve the code there."));

        // Answered with the page's own address rather than a page: reloading it, or coming back to it, must not send
        // the approval again and tell the person that their code was already used.
        if (links.approve (code))
        {
            note ("Code " + code + " approved in the browser");
            return Reply::redirect ("/link/" + code);
        }

        // A refused approval is explained from the code's current state, so an expired, reused or
        // unknown code each gets its own message.
        return linkProblem (links.codeState (code));
    }

    // The target address comes from the posted form first, and from the query string only when the
    // form has no next field; without either it stays "/". A GET shows the empty form carrying
    // that address. A POST with a non-blank name and email is answered with a redirect to it.
    Reply LocalService::Impl::registration (const Incoming& in)
    {
        const auto posted = in.method == "POST";
        auto form = posted ? parseForm (in.body()) : std::map<std::string, std::string>();
        std::string next = "/";

        if (auto field = form.find ("next"); field != form.end())
            next = field->second;
        else if (in.hasParam ("next"))
            next = in.param ("next");

        // Only pages of this site: anything else would make this an open redirect.
        if (! isLocalPath (next))
            return Reply::html (400, linkProblemPage ("That link can't be followed. Start again from the app."));

        if (! posted)
            return Reply::html (200, registerPage ({ next }));

        // Name and email are trimmed first, so a field of only spaces counts as empty in the check
        // below.
        RegisterForm filled { next, trimmed (form["name"]), trimmed (form["email"]) };

        // The page asks for both already; a browser that doesn't, or a form sent by hand, gets the form back.
        if (filled.name.empty() || filled.email.empty())
        {
            filled.problem = "Fill in your name and email.";
            return Reply::html (400, registerPage (filled));
        }

        return Reply::redirect (next);
    }

    // An unknown id gives the not-found page before any vocals are read. Otherwise every stored
    // vocal whose song field equals the id is collected, in the store's order, and rendered with
    // the song.
    Reply LocalService::Impl::songPage (const std::string& songId)
    {
        auto song = store.findSong (songId);

        if (! song)
            return Reply::html (404, notFoundPage());

        std::vector<StoredVocal> vocals;

        for (auto& vocal : store.vocals())
            if (vocal.song == songId)
                vocals.push_back (std::move (vocal));

        return Reply::html (200, kalo::local::songPage (*song, vocals));
    }

    // Checks the body in this order: name is a text of at most 400 code points, machine passes
    // isMachineId, and kind is exactly "plugin". The first check that fails answers 400. Only then
    // is a code created with the configured lifetime. The answer carries the code, the poll text,
    // the path to open and that lifetime in seconds.
    Reply LocalService::Impl::createLink (const Incoming& in)
    {
        const auto request = readJsonWithText (in.body(), "name", "\"name\" must be a text naming this device.");

        if (request.refusal)
            return *request.refusal;

        const auto& name = request.text;

        // Counted in code points rather than bytes, so 400 accented letters pass even though each
        // takes two bytes.
        if (countCodePoints (name) > 400)
            return Reply::error (400, "\"name\" can be 400 characters at most.");

        const auto& body = request.body;
        auto machine = body.find ("machine");
        auto kind = body.find ("kind");

        if (machine == body.end() || ! machine->is_string() || ! isMachineId (machine->get<std::string>()))
            return Reply::error (400, "\"machine\" must be 32 lower-case hexadecimal digits.");

        if (kind == body.end() || ! kind->is_string() || kind->get<std::string>() != "plugin")
            return Reply::error (400, "\"kind\" must be \"plugin\".");

        auto created = links.create (name, options.linkExpiresInSeconds);
        note ("Sign-in code " + created.code + " for " + quoted (name) + ": approve it at " + baseUrl() + "/link/"
              + created.code);
        return Reply::json (200, { { "code", created.code },
                                   { "poll", created.poll },
                                   { "path", "/link/" + created.code },
                                   { "expiresIn", options.linkExpiresInSeconds } });
    }

    // Each call asks the registry about the poll text, passing the auto-approve options along.
    // Pending answers 202 so the caller keeps polling, and approved answers 200 with the token.
    // Collected and expired both answer 410. Unknown breaks out of the switch and reaches the
    // final 404.
    Reply LocalService::Impl::pollLink (const Incoming& in)
    {
        const auto request = readJsonWithText (in.body(), "poll", "\"poll\" must be the text from the link answer.");

        if (request.refusal)
            return *request.refusal;

        auto result = links.poll (request.text, options.autoApprove, options.autoApprovePolls);

        switch (result.state)
        {
            case LinkRegistry::State::pending:
                return Reply::json (202, { { "status", "pending" } });
            case LinkRegistry::State::approved:
                note ("Sign-in completed: a token was handed out");
                return Reply::json (200, { { "token", result.token } });
            case LinkRegistry::State::collected:
                return Reply::error (410, "This code was already used. Connect again.");
            case LinkRegistry::State::expired:
                return Reply::error (410, "The code expired. Try again.");
            case LinkRegistry::State::unknown:
                break;
        }

        return Reply::error (404, "This sign-in isn't known. Connect again.");
    }
} // namespace kalo::local
