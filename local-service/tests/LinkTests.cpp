/*
 * Tests the local service's desktop linking over HTTP: a plug-in asks for a link code, polls with
 * a separate handle and receives a token once the code is approved, through the service's approve
 * method, the approval page's form or by itself after a set number of polls. Further tests check
 * how link and poll bodies are validated, what expired codes answer, that registration only
 * redirects to local paths, and that an incomplete form keeps what was typed. Each test runs
 * against a fresh service from LocalServiceTest; the subclasses only change its Options.
 */
#include "LocalServiceFixture.h"

#include <regex>

namespace kalo::local::test
{
    namespace
    {
        // Passes every check that LinkRequestIsChecked breaks one at a time: a non-empty name, 32
        // lowercase hex digits and kind plugin.
        const std::string goodLinkBody =
            R"({"name":"KALO plug-in on Studio-Mac","machine":"0123456789abcdef0123456789abcdef","kind":"plugin"})";
    }

    class LinkTest : public LocalServiceTest
    {
    protected:
        explicit LinkTest (Options o = quickOptions())
            : LocalServiceTest (std::move (o))
        {
        }

        // Uses EXPECT rather than ASSERT, as ASSERT can't be used in a function returning a value.
        nlohmann::json link()
        {
            auto r = client->Post ("/api/desktop/link", goodLinkBody, "application/json");
            EXPECT_TRUE (r);
            EXPECT_EQ (r->status, 200);
            return json (r);
        }

        // The handle travels in the body as {"poll": handle}.
        httplib::Result poll (const std::string& handle)
        {
            return client->Post ("/api/desktop/poll", nlohmann::json ({ { "poll", handle } }).dump(),
                                 "application/json");
        }
    };

    TEST_F (LinkTest, LinkAnswerCarriesCodePollPathAndExpiry)
    {
        auto answer = link();
        const auto code = answer["code"].get<std::string>();

        // Codes look like ABCD-1234: four capitals, a dash, four digits.
        EXPECT_TRUE (std::regex_match (code, std::regex ("[A-Z]{4}-[0-9]{4}"))) << code;
        EXPECT_EQ (answer["path"], "/link/" + code);
        EXPECT_FALSE (answer["poll"].get<std::string>().empty());
        // The poll handle is checked not to contain the code.
        EXPECT_EQ (answer["poll"].get<std::string>().find (code), std::string::npos) << "the handle is not the code";
        // quickOptions leaves the expiry at its default of 600 seconds.
        EXPECT_EQ (answer["expiresIn"], 600);
        EXPECT_EQ (service->lastLinkCode(), code);
    }

    TEST_F (LinkTest, LinkRequestIsChecked)
    {
        // Each body breaks exactly one rule of the link request; SCOPED_TRACE names the one that
        // failed.
        const std::vector<std::pair<const char*, std::string>> bad {
            { "not JSON", "name=x" },
            { "an array", "[]" },
            { "no name", R"({"machine":"0123456789abcdef0123456789abcdef","kind":"plugin"})" },
            { "empty name", R"({"name":"","machine":"0123456789abcdef0123456789abcdef","kind":"plugin"})" },
            { "name not text", R"({"name":5,"machine":"0123456789abcdef0123456789abcdef","kind":"plugin"})" },
            { "machine too short", R"({"name":"a","machine":"0123456789abcdef","kind":"plugin"})" },
            { "machine upper case", R"({"name":"a","machine":"0123456789ABCDEF0123456789ABCDEF","kind":"plugin"})" },
            { "machine not hex", R"({"name":"a","machine":"0123456789abcdef0123456789abcdeg","kind":"plugin"})" },
            { "wrong kind", R"({"name":"a","machine":"0123456789abcdef0123456789abcdef","kind":"app"})" },
            { "no kind", R"({"name":"a","machine":"0123456789abcdef0123456789abcdef"})" },
        };

        for (const auto& [name, body] : bad)
        {
            SCOPED_TRACE (name);
            auto r = client->Post ("/api/desktop/link", body, "application/json");
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 400);
            // errorOf returns this placeholder when the answer has no error text.
            EXPECT_NE (errorOf (r), "<no error text>");
        }
    }

    // The expected order is 202 while pending, 200 with a token that works on /me, then 410 for
    // the used handle.
    TEST_F (LinkTest, PollWaitsUntilApprovalThenHandsOutTheTokenOnce)
    {
        auto answer = link();
        const auto handle = answer["poll"].get<std::string>();

        auto waiting = poll (handle);
        ASSERT_TRUE (waiting);
        EXPECT_EQ (waiting->status, 202);

        EXPECT_TRUE (service->approve (answer["code"]));

        auto approved = poll (handle);
        ASSERT_TRUE (approved);
        ASSERT_EQ (approved->status, 200);
        const auto newToken = json (approved)["token"].get<std::string>();
        ASSERT_FALSE (newToken.empty());

        auto me = client->Get ("/api/desktop/me", { { "Authorization", "Bearer " + newToken } });
        ASSERT_TRUE (me);
        EXPECT_EQ (me->status, 200);

        auto again = poll (handle);
        ASSERT_TRUE (again);
        EXPECT_EQ (again->status, 410);
        EXPECT_NE (errorOf (again), "<no error text>");
        EXPECT_FALSE (service->approve (answer["code"])) << "a used code cannot be approved again";
    }

    TEST_F (LinkTest, UnknownPollHandlesAndBadPollBodies)
    {
        // A handle that was never issued gives 404, while malformed bodies (empty, missing field,
        // a number, empty text, an array) give 400.
        auto unknown = poll ("feedface");
        ASSERT_TRUE (unknown);
        EXPECT_EQ (unknown->status, 404);
        EXPECT_NE (errorOf (unknown), "<no error text>");

        for (const auto* body : { "", "{}", R"({"poll":7})", R"({"poll":""})", "[1]" })
        {
            SCOPED_TRACE (body);
            auto r = client->Post ("/api/desktop/poll", body, "application/json");
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 400);
        }

        EXPECT_FALSE (service->approve ("ZZZZ-9999"));
    }

    TEST_F (LinkTest, ApprovalPageShowsTheCodeAndItsButtonApproves)
    {
        auto answer = link();
        const auto code = answer["code"].get<std::string>();

        auto page = client->Get (answer["path"].get<std::string>().c_str());
        ASSERT_TRUE (page);
        EXPECT_EQ (page->status, 200);
        EXPECT_NE (page->body.find (code), std::string::npos);
        EXPECT_NE (page->body.find ("Connect the app"), std::string::npos);
        // The form posts back to the page's own path; Studio-Mac comes from the name in the link
        // request.
        EXPECT_NE (page->body.find ("<form method=\"post\" action=\"/link/" + code + "\""), std::string::npos);
        EXPECT_NE (page->body.find ("Studio-Mac"), std::string::npos);

        // What the browser sends when the button is pressed; it then shows the page it is sent to.
        auto pressed = client->Post (("/link/" + code).c_str(), "", "application/x-www-form-urlencoded");
        ASSERT_TRUE (pressed);
        // The 303 sends the browser back to the same page with a GET, which now shows the
        // confirmation.
        EXPECT_EQ (pressed->status, 303);
        EXPECT_EQ (pressed->get_header_value ("Location"), "/link/" + code);

        auto landed = client->Get (("/link/" + code).c_str());
        ASSERT_TRUE (landed);
        EXPECT_EQ (landed->status, 200);
        EXPECT_NE (landed->body.find ("is now connected"), std::string::npos);

        // Polling reports approval although it came through the form, not through approve.
        auto approved = poll (answer["poll"]);
        ASSERT_TRUE (approved);
        EXPECT_EQ (approved->status, 200);

        auto unknownPage = client->Get ("/link/ZZZZ-9999");
        ASSERT_TRUE (unknownPage);
        EXPECT_EQ (unknownPage->status, 404);
    }

    TEST_F (LinkTest, RegistrationLeadsOnlyToLocalPages)
    {
        auto page = client->Get ("/register?next=%2Flink%2FAB12-3456");
        ASSERT_TRUE (page);
        EXPECT_EQ (page->status, 200);
        // The decoded next path goes into the form's hidden field, and submitting redirects there.
        EXPECT_NE (page->body.find ("value=\"/link/AB12-3456\""), std::string::npos);

        auto submitted = client->Post ("/register", "name=Ann&email=a%40b.c&next=%2Flink%2FAB12-3456",
                                       "application/x-www-form-urlencoded");
        ASSERT_TRUE (submitted);
        EXPECT_EQ (submitted->status, 303);
        EXPECT_EQ (submitted->get_header_value ("Location"), "/link/AB12-3456");

        // Each target leads away from the service's own paths or carries a line break; both GET
        // and POST must refuse it with 400, and the POST must set no Location.
        for (const auto* next : { "%2F%2Fevil.example%2Fx", "https%3A%2F%2Fevil.example", "%2F%5Cevil.example",
                                  "evil.example", "%2Flink%0D%0ASet-Cookie%3Ax" })
        {
            SCOPED_TRACE (next);
            auto r = client->Get ((std::string ("/register?next=") + next).c_str());
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 400);

            auto posted = client->Post ("/register", std::string ("name=Ann&email=a%40b.c&next=") + next,
                                        "application/x-www-form-urlencoded");
            ASSERT_TRUE (posted);
            EXPECT_EQ (posted->status, 400);
            EXPECT_FALSE (posted->has_header ("Location"));
        }
    }

    TEST_F (LinkTest, RegistrationNeedsANameAndAnEmailAndKeepsWhatWasTyped)
    {
        // The blanks case decodes to spaces and a tab only, which must count as missing.
        const std::vector<std::pair<const char*, std::string>> incomplete {
            { "nothing", "next=%2Flink%2FAB12-3456" },
            { "no email", "name=Ann&next=%2Flink%2FAB12-3456" },
            { "no name", "email=a%40b.c&next=%2Flink%2FAB12-3456" },
            { "blanks", "name=+%20&email=%09&next=%2Flink%2FAB12-3456" },
        };

        for (const auto& [name, body] : incomplete)
        {
            SCOPED_TRACE (name);
            auto r = client->Post ("/register", body, "application/x-www-form-urlencoded");
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 400);
            EXPECT_FALSE (r->has_header ("Location"));
            EXPECT_NE (r->body.find ("Fill in your name and email."), std::string::npos);
            EXPECT_NE (r->body.find ("value=\"/link/AB12-3456\""), std::string::npos) << "the form still leads on";
        }

        // The name arrives as <Ann> and must come back HTML-escaped in the field's value.
        auto r =
            client->Post ("/register", "name=%3CAnn%3E&next=%2Flink%2FAB12-3456", "application/x-www-form-urlencoded");
        ASSERT_TRUE (r);
        EXPECT_NE (r->body.find ("value=\"&lt;Ann&gt;\""), std::string::npos) << "what was typed stays, escaped";
    }

    class ExpiredLinkTest : public LinkTest
    {
    protected:
        // An expiry of 0 seconds makes every code expired when it is first polled.
        static Options expireAtOnce()
        {
            auto o = quickOptions();
            o.linkExpiresInSeconds = 0;
            return o;
        }

        ExpiredLinkTest()
            : LinkTest (expireAtOnce())
        {
        }
    };

    TEST_F (ExpiredLinkTest, ExpiredCodesAnswer410AndCannotBeApproved)
    {
        auto answer = link();
        EXPECT_EQ (answer["expiresIn"], 0);

        auto r = poll (answer["poll"]);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 410);
        EXPECT_EQ (errorOf (r), "The code expired. Try again.");

        EXPECT_FALSE (service->approve (answer["code"]));

        auto page = client->Get (answer["path"].get<std::string>().c_str());
        ASSERT_TRUE (page);
        EXPECT_EQ (page->status, 410);
    }

    class AutoApproveTest : public LinkTest
    {
    protected:
        // With 2 polls allowed, the first two polls answer 202 and the third 200 with a token.
        static Options autoApprove()
        {
            auto o = quickOptions();
            o.autoApprove = true;
            o.autoApprovePolls = 2;
            return o;
        }

        AutoApproveTest()
            : LinkTest (autoApprove())
        {
        }
    };

    TEST_F (AutoApproveTest, ApprovesByItselfAfterTheGivenNumberOfPolls)
    {
        auto handle = link()["poll"].get<std::string>();

        EXPECT_EQ (poll (handle)->status, 202);
        EXPECT_EQ (poll (handle)->status, 202);

        auto third = poll (handle);
        ASSERT_TRUE (third);
        EXPECT_EQ (third->status, 200);
        EXPECT_FALSE (json (third)["token"].get<std::string>().empty());
    }
} // namespace kalo::local::test
