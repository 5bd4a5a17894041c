/*
 * Tests the client's device sign-in. connect asks the service's link path for a code and reports
 * it through the first callback, then opens the browser at the link page, or at registration first
 * for a new account. It then polls until a token, a final error or expiry ends the sign-in through
 * the second callback. SignInWatcher records both callbacks and every browser URL, and each
 * fixture subclass builds the service with link options: how long codes live, and whether and
 * after how many polls it approves by itself. Cancelling means setting linking to false, and
 * several tests check which answers still in flight count after that.
 */
#include "client/ClientFixture.h"
#include "service/DeviceIdentity.h"

#include <juce_cryptography/juce_cryptography.h>

using kalo::local::Fault;
using namespace kalo::test;

namespace
{
    // expiresIn sets the lifetime in seconds of each link code. With autoApprove, the code turns
    // approved after autoApprovePolls pending answers, as the test counting 4 polls for a setting
    // of 3 shows.
    kalo::local::Options withLink (int expiresIn, bool autoApprove = false, int autoApprovePolls = 2)
    {
        kalo::local::Options o;
        o.linkExpiresInSeconds = expiresIn;
        o.autoApprove = autoApprove;
        o.autoApprovePolls = autoApprovePolls;
        return o;
    }

    /** Records what a sign-in reports. */
    struct SignInWatcher
    {
        std::vector<std::pair<juce::String, juce::String>> codes;
        std::vector<juce::String> done;
        std::vector<juce::URL> browser;

        // The host-name and browser hooks are replaced before connect, so the device name is fixed
        // and no real browser opens. Each callback appends, so a size above one reveals a repeated
        // report.
        void start (KaloApi& api, bool createAccount)
        {
            api.platform.hostName = [] { return juce::String ("Studio-Mac.local"); };
            api.platform.openBrowser = [this] (const juce::URL& url) { browser.push_back (url); };
            api.connect (
                createAccount, [this] (juce::String code, juce::String error) { codes.emplace_back (code, error); },
                [this] (juce::String error) { done.push_back (error); });
        }
    };

    class SignInTest : public ClientTest
    {
    protected:
        using ClientTest::ClientTest;
        SignInWatcher watcher;

        // Counts the poll requests the service has received so far, across all sign-ins of the
        // test.
        size_t polls() const { return requestsTo ("/api/desktop/poll").size(); }
    };

    class SignInQuickExpiry : public SignInTest
    {
    protected:
        // Codes that expire at once.
        SignInQuickExpiry()
            : SignInTest (withLink (0))
        {
        }
    };

    class SignInShortExpiry : public SignInTest
    {
    protected:
        // Codes that live 4 s, long enough for a few polls.
        SignInShortExpiry()
            : SignInTest (withLink (4))
        {
        }
    };

    class SignInAutoApprove : public SignInTest
    {
    protected:
        // Codes that live 600 s and turn approved after 3 pending polls.
        SignInAutoApprove()
            : SignInTest (withLink (600, true, 3))
        {
        }
    };
} // namespace

TEST (DeviceIdentity, NameAndMachineComeFromTheHostName)
{
    // The machine id is the first 32 hex digits of the SHA-256 of the lowercased host name without
    // a trailing ".local", in any letter case.
    const auto studio = juce::SHA256 (juce::String ("studio-mac").toUTF8()).toHexString().substring (0, 32);

    struct Case
    {
        juce::String host, name, machine;
    };

    // The device name keeps the host's letter case and drops everything from the first dot.
    // ".LOCALdomain.net" is not a ".local" suffix, so that host is hashed whole, only lowercased.
    // An empty host gives an empty name part and the hash of no bytes.
    const Case cases[] = {
        { "Studio-Mac.local", "KALO plug-in on Studio-Mac", studio },
        { "Studio-Mac", "KALO plug-in on Studio-Mac", studio },
        { "STUDIO-MAC.LOCAL", "KALO plug-in on STUDIO-MAC", studio },
        { "box.LOCALdomain.net", "KALO plug-in on box", kalo::machineId ("box.localdomain.net") },
        { "", "KALO plug-in on ", juce::SHA256 (nullptr, 0).toHexString().substring (0, 32) },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (kalo::deviceName (c.host), c.name) << c.host;
        EXPECT_EQ (kalo::machineId (c.host), c.machine) << c.host;
    }

    // Whatever the input, the id is 32 lowercase hex characters.
    EXPECT_EQ (kalo::machineId ("x").length(), 32);
    EXPECT_TRUE (kalo::machineId ("x").containsOnly ("0123456789abcdef"));
    EXPECT_FALSE (kalo::readHostName().isEmpty());
}

TEST_F (SignInAutoApprove, PollsUntilApprovedThenStoresTheToken)
{
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }, 30000));
    // The pump lets any late or repeated callback arrive before the counts are checked.
    pump (200);

    ASSERT_EQ (watcher.codes.size(), 1u);
    EXPECT_FALSE (watcher.codes[0].first.isEmpty());
    EXPECT_TRUE (watcher.codes[0].second.isEmpty());
    EXPECT_EQ (watcher.done, std::vector<juce::String> { "" });
    EXPECT_TRUE (client().isSignedIn());
    EXPECT_TRUE (tokenFile().existsAsFile());
    EXPECT_FALSE (client().linking.load());

    // Three pending answers, then the token.
    EXPECT_EQ (polls(), 4u);

    ASSERT_EQ (watcher.browser.size(), 1u);
    // Without createAccount, the browser goes straight to the service's /link/<code> page.
    EXPECT_EQ (watcher.browser[0].toString (true),
               juce::String (service->baseUrl()) + "/link/" + watcher.codes[0].first);

    const auto link = requestsTo ("/api/desktop/link");
    ASSERT_EQ (link.size(), 1u);
    const auto body = juce::JSON::parse (juce::String (link[0].body));
    EXPECT_EQ (body["name"].toString(), "KALO plug-in on Studio-Mac");
    EXPECT_EQ (body["machine"].toString(), kalo::machineId ("studio-mac"));
    EXPECT_EQ (body["kind"].toString(), "plugin");
    // The link request is made signed out, so it must carry no Authorization.
    EXPECT_FALSE (link[0].hasHeader ("Authorization"));

    const auto poll = juce::JSON::parse (juce::String (requestsTo ("/api/desktop/poll")[0].body));
    // Polls identify the attempt by the poll handle from the link answer.
    EXPECT_FALSE (poll["poll"].toString().isEmpty());

    // The stored token works.
    EXPECT_TRUE (await ([&] (auto cb) { client().me (cb); }).succeeded());
}

TEST_F (SignInTest, NewUsersGoToRegistrationFirst)
{
    watcher.start (client(), true);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.browser.empty(); }));

    const auto code = watcher.codes.at (0).first;
    // With createAccount, the browser goes to /register with next set to the escaped link path of
    // the code.
    EXPECT_EQ (watcher.browser[0].toString (true), juce::String (service->baseUrl()) + "/register?next=%2Flink%2F"
                                                       + juce::URL::addEscapeChars (code, true));

    // Clearing linking cancels the sign-in, which would otherwise keep polling after the test.
    client().linking = false;
}

TEST_F (SignInTest, ApprovalInTheBrowserSignsIn)
{
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.codes.empty(); }));
    ASSERT_TRUE (service->approve (watcher.codes[0].first.toStdString()));

    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }));
    EXPECT_EQ (watcher.done[0], "");
    EXPECT_TRUE (client().isSignedIn());
}

TEST_F (SignInTest, FailedLinkRequestReportsOnlyTheCodeError)
{
    Fault f;
    f.status = 503;
    f.body = R"({"error":"Sign-in is resting."})";
    service->setFault ("POST", "/api/desktop/link", f);

    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.codes.empty(); }));
    pump (300);

    // A failed link request ends at the code callback, with an empty code and the answer's error.
    // The done callback, the browser and polling never start.
    EXPECT_EQ (watcher.codes[0], std::make_pair (juce::String(), juce::String ("Sign-in is resting.")));
    EXPECT_TRUE (watcher.done.empty());
    EXPECT_TRUE (watcher.browser.empty());
    EXPECT_TRUE (requestsTo ("/api/desktop/poll").empty());
}

TEST_F (SignInTest, PollErrorsEndTheSignIn)
{
    struct Case
    {
        std::string body;
        juce::String error;
    };

    // A 410 from poll is final: the answer's error, or the status sentence when the body has none,
    // goes to done exactly once.
    const Case cases[] = {
        { R"({"error":"This code was already used."})", "This code was already used." },
        { "", "KALO answered 410" },
    };

    for (const auto& c : cases)
    {
        Fault f;
        f.status = 410;
        f.body = c.body;
        service->setFault ("POST", "/api/desktop/poll", f);

        // A fresh watcher for each case keeps the reports of the two sign-ins apart.
        SignInWatcher w;
        w.start (client(), false);
        ASSERT_TRUE (runUntil ([&] { return ! w.done.empty(); }));
        EXPECT_EQ (w.done, std::vector<juce::String> { c.error });
        EXPECT_FALSE (client().isSignedIn());
        EXPECT_FALSE (client().linking.load());
    }
}

TEST_F (SignInTest, OkWithoutATokenReportsExpiry)
{
    Fault f;
    f.status = 200;
    // A 200 that carries no token is taken as expiry.
    f.body = R"({"status":"ok"})";
    service->setFault ("POST", "/api/desktop/poll", f);

    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }));
    EXPECT_EQ (watcher.done[0], "The code expired. Try again.");
}

TEST_F (SignInQuickExpiry, ZeroExpiryEndsWithoutPolling)
{
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }));
    pump (100);

    ASSERT_EQ (watcher.codes.size(), 1u);
    EXPECT_EQ (watcher.done, std::vector<juce::String> { "The code expired. Try again." });
    // A code that has already expired is reported without a single poll.
    EXPECT_EQ (polls(), 0u);
}

TEST_F (SignInTest, CancelWhilePollingReportsNothing)
{
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return polls() >= 1; }));

    client().linking = false;
    // 6000 ms covers more than two 2.5 s poll pauses; after cancelling, at most one more poll may
    // go out, and nothing is reported.
    pump (6000);

    EXPECT_EQ (watcher.codes.size(), 1u);
    EXPECT_TRUE (watcher.done.empty());
    EXPECT_LE (polls(), 2u);
}

TEST_F (SignInTest, AnswerInFlightWhenCancelledDecides)
{
    struct Case
    {
        const char* what;
        bool approve;
        int failStatus;
        std::vector<juce::String> done;
    };

    // The first poll is held 1.5 s while linking is cleared. A pending answer and a 503, which
    // would have been retried, end silently. A token answer still signs in, and a final 410 is
    // still reported.
    const Case cases[] = {
        { "pending answer ends silently", false, 0, {} },
        { "token answer still signs in", true, 0, { "" } },
        { "final error answer is still reported", false, 410, { "KALO answered 410" } },
        { "server failure, which would have been retried, ends silently", false, 503, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the previous case's token makes isSignedIn reflect only this case.
        client().setToken ({});

        // The first poll of this sign-in is held back long enough to cancel while it is on its way.
        Fault slow;
        slow.delayMs = 1500;
        slow.times = 1;

        if (c.failStatus != 0)
        {
            slow.status = c.failStatus;
            slow.body = "oops";
        }

        service->setFault ("POST", "/api/desktop/poll", slow);
        const auto before = polls();

        SignInWatcher w;
        w.start (client(), false);
        ASSERT_TRUE (runUntil ([&] { return polls() > before; }));

        if (c.approve)
        {
            // Approving now, while the first poll is held, is what lets that held answer carry the
            // token.
            ASSERT_TRUE (service->approve (service->lastLinkCode()));
        }

        client().linking = false;
        // Pumping past the 1500 ms hold lets the held answer arrive and be handled after the
        // cancel.
        pump (3500);

        EXPECT_EQ (w.done, c.done);
        EXPECT_EQ (client().isSignedIn(), c.approve);
        // Clearing the fault keeps the held or failing answer from reaching the next case's poll.
        service->clearFaults();
    }
}

TEST_F (SignInTest, DestroyingTheClientWhilePollingReturnsQuickly)
{
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return polls() >= 1; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destruction must not wait out the pause between polls, and no done report may follow it.
    destroyClient();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    pump (300);

    EXPECT_TRUE (watcher.done.empty());

    // A hang guard only: the poll pause alone is 2.5 s.
    EXPECT_LT (elapsed, 2000.0);
}

TEST_F (SignInTest, AbandonedSignInNeverEndsTheNextOne)
{
    // The first code expires a moment after it is shown.
    Fault shortLived;
    shortLived.status = 200;
    // The scripted link answer gives a code that expires in 1 s. times = 1 lets the second connect
    // receive a real code from the service.
    shortLived.body = R"({"code":"OLD-1","poll":"old-handle","path":"/link/OLD-1","expiresIn":1})";
    shortLived.times = 1;
    service->setFault ("POST", "/api/desktop/link", shortLived);

    SignInWatcher first;
    first.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! first.codes.empty(); }));

    // The user cancels and connects again at once, while the first attempt still waits to poll.
    client().linking = false;
    // Connecting again right after cancelling: the first attempt's waiting poll or expiry must
    // neither report to its watcher nor end this sign-in.
    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.codes.empty(); }));
    ASSERT_TRUE (service->approve (watcher.codes[0].first.toStdString()));

    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }));
    // 3000 ms is enough for the first code to expire and for any late step of the abandoned
    // attempt to run.
    pump (3000);

    EXPECT_EQ (watcher.done, std::vector<juce::String> { "" });
    EXPECT_TRUE (first.done.empty());
    EXPECT_TRUE (client().isSignedIn());
    EXPECT_FALSE (client().linking.load());
}

TEST_F (SignInAutoApprove, PollFailuresAreRetriedUntilTheDeadline)
{
    struct Case
    {
        const char* what;
        Fault fault;
    };

    Fault serverError;
    serverError.status = 503;
    serverError.times = 1;

    Fault cutToken;
    cutToken.status = 200;
    cutToken.body = R"({"token":"not-all-of-it"})";
    // Keeping only 4 bytes of the token answer makes the poll fail as unreachable, which is
    // retried like a server failure.
    cutToken.dropAfterBytes = 4;
    cutToken.times = 1;

    const Case cases[] = {
        { "a server failure", serverError },
        { "a token answer cut short", cutToken },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Signing out before each case makes the success below come from this sign-in alone.
        client().setToken ({});
        service->setFault ("POST", "/api/desktop/poll", c.fault);

        SignInWatcher w;
        w.start (client(), false);
        ASSERT_TRUE (runUntil ([&] { return ! w.done.empty(); }, 30000));

        // One failing poll followed by automatic approval still ends with a single success report.
        EXPECT_EQ (w.done, std::vector<juce::String> { "" });
        EXPECT_TRUE (client().isSignedIn());
        EXPECT_TRUE (await ([&] (auto cb) { client().me (cb); }).succeeded());
    }
}

TEST_F (SignInShortExpiry, FailuresUntilTheDeadlineReportTheLastOne)
{
    // Every poll fails: once the code has expired, the last failure is what the user needs to know.
    Fault down;
    down.status = 503;
    down.body = R"({"error":"KALO is resting."})";
    service->setFault ("POST", "/api/desktop/poll", down);

    watcher.start (client(), false);
    ASSERT_TRUE (runUntil ([&] { return ! watcher.done.empty(); }));
    // Once the 4 s code has expired after repeated 503s, done reports the last failure's own error
    // rather than the expiry sentence.
    EXPECT_EQ (watcher.done, std::vector<juce::String> { "KALO is resting." });
    // At least two polls show that the failures were retried before the sign-in gave up.
    EXPECT_GE (polls(), 2u);
}
