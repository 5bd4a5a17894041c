#include "service/DeviceIdentity.h"
#include "service/KaloApi.h"

namespace
{
    const juce::String expired ("The code expired. Try again.");
    constexpr int pollPauseMs = 2500;
} // namespace

void KaloApi::connect (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                       std::function<void (juce::String)> onDone)
{
    linking.store (true);

    pool.addJob ([this, createAccount, onCode = std::move (onCode), onDone = std::move (onDone)]() mutable
                 { runSignIn (createAccount, std::move (onCode), std::move (onDone)); });
}

void KaloApi::runSignIn (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                         std::function<void (juce::String)> onDone)
{
    const auto aliveFlag = alive;
    const auto hostName = platform.hostName != nullptr ? platform.hostName() : juce::String();

    auto* linkBody = new juce::DynamicObject();
    linkBody->setProperty ("name", kalo::deviceName (hostName));
    linkBody->setProperty ("machine", kalo::machineId (hostName));
    linkBody->setProperty ("kind", "plugin");

    const auto link = request ("/api/desktop/link", "POST", juce::JSON::toString (juce::var (linkBody), true), 20000);

    if (! link.succeeded())
    {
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

    if (! linking.load())
        return;

    const auto deadline = start + expiresIn * 1000.0;

    for (;;)
    {
        if (! aliveFlag->load() || deadline <= juce::Time::getMillisecondCounterHiRes())
            break;

        // The pause ends early when the client is being destroyed.
        inFlight.waitForCancel (pollPauseMs);

        if (! linking.load() || ! aliveFlag->load())
            return;

        const auto answer = request ("/api/desktop/poll", "POST", pollBody, 20000);
        const auto newToken = answer.json["token"].toString();

        if (answer.status == 200 && answer.error.isEmpty() && newToken.isNotEmpty())
        {
            setToken (newToken);
            linking.store (false);
            post (aliveFlag, [onDone] { onDone ({}); });
            return;
        }

        if (answer.status == 202)
        {
            if (linking.load())
                continue;

            return;
        }

        linking.store (false);
        post (aliveFlag, [onDone, error = answer.error.isNotEmpty() ? answer.error : expired] { onDone (error); });
        return;
    }

    if (! linking.load() || ! aliveFlag->load())
        return;

    linking.store (false);
    post (aliveFlag, [onDone] { onDone (expired); });
}
