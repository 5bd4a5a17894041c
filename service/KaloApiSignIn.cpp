#include "service/ClientConstants.h"
#include "service/DeviceIdentity.h"
#include "service/KaloApi.h"

namespace
{
    /** No answer, a failure on the service's side, or a success that broke off: worth another poll. */
    bool isPassingFailure (const KaloApi::Result& answer)
    {
        return answer.status == 0 || answer.status >= 500 || (answer.status == 200 && answer.error.isNotEmpty());
    }
} // namespace

void KaloApi::connect (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                       std::function<void (juce::String)> onDone)
{
    juce::uint32 attempt = 0;

    {
        const juce::ScopedLock sl (signInLock);
        attempt = latestSignIn.load() + 1;
        latestSignIn.store (attempt);
        linking.store (true);
    }

    addJob ([this, attempt, createAccount, onCode = std::move (onCode), onDone = std::move (onDone)]() mutable
            { runSignIn (attempt, createAccount, std::move (onCode), std::move (onDone)); });
}

void KaloApi::endSignIn (juce::uint32 attempt)
{
    // Checked and cleared together, so a sign-in started meanwhile keeps its flag.
    const juce::ScopedLock sl (signInLock);

    if (isLatestSignIn (attempt))
        linking.store (false);
}

void KaloApi::runSignIn (juce::uint32 attempt, bool createAccount,
                         std::function<void (juce::String, juce::String)> onCode,
                         std::function<void (juce::String)> onDone)
{
    const auto aliveFlag = alive;
    const auto hostName = platform.hostName != nullptr ? platform.hostName() : juce::String();

    // Still wanted: not cancelled and the client is still there. An earlier attempt that a second click
    // superseded keeps polling, so that approving either code signs in, but it ends silently.
    const auto wanted = [&] { return linking.load() && aliveFlag->load(); };

    auto* linkBody = new juce::DynamicObject();
    linkBody->setProperty ("name", kalo::deviceName (hostName));
    linkBody->setProperty ("machine", kalo::machineId (hostName));
    linkBody->setProperty ("kind", "plugin");

    const auto link = request ("/api/desktop/link", "POST", juce::JSON::toString (juce::var (linkBody), true),
                               kalo::timeouts::request);

    if (! link.succeeded())
    {
        if (isLatestSignIn (attempt))
            post (aliveFlag, [onCode, error = link.error] { onCode ({}, error); });

        return;
    }

    const auto code = link.json["code"].toString();
    const auto poll = link.json["poll"].toString();
    const auto path = link.json["path"].toString();
    const auto expiresIn = (int) link.json["expiresIn"];
    const auto start = juce::Time::getMillisecondCounterHiRes();

    const auto browserPath = createAccount ? "/register?next=" + juce::URL::addEscapeChars (path, true) : path;
    const juce::URL page (base + browserPath);

    post (aliveFlag,
          [this, onCode, code, page]
          {
              onCode (code, {});

              if (platform.openBrowser != nullptr)
                  platform.openBrowser (page);
          });

    auto* pollObject = new juce::DynamicObject();
    pollObject->setProperty ("poll", poll);
    const auto pollBody = juce::JSON::toString (juce::var (pollObject), true);

    if (! wanted())
        return;

    const auto deadline = start + expiresIn * 1000.0;
    juce::String lastFailure;

    for (;;)
    {
        if (! aliveFlag->load() || deadline <= juce::Time::getMillisecondCounterHiRes())
            break;

        // The pause ends early when the client is being destroyed.
        inFlight.waitForCancel (kalo::timeouts::signInPollPause);

        if (! wanted())
            return;

        const auto answer = request ("/api/desktop/poll", "POST", pollBody, kalo::timeouts::request);

        const auto newToken = answer.json["token"].toString();

        if (answer.status == 200 && answer.error.isEmpty() && newToken.isNotEmpty())
        {
            // Any approved code signs the client in, which ends every sign-in under way.
            setToken (newToken);
            linking.store (false);
            post (aliveFlag, [onDone] { onDone ({}); });
            return;
        }

        if (answer.status == 202 || isPassingFailure (answer))
        {
            if (! linking.load())
                return;

            lastFailure = answer.status == 202 ? juce::String() : answer.error;
            continue;
        }

        // A newer sign-in owns the flag and the callbacks now; this one ends without touching them.
        if (! isLatestSignIn (attempt))
            return;

        endSignIn (attempt);
        post (aliveFlag, [onDone, error = answer.error.isNotEmpty() ? answer.error : kalo::sentences::codeExpired]
              { onDone (error); });
        return;
    }

    if (! wanted() || ! isLatestSignIn (attempt))
        return;

    endSignIn (attempt);
    post (aliveFlag,
          [onDone, error = lastFailure.isNotEmpty() ? lastFailure : kalo::sentences::codeExpired] { onDone (error); });
}
