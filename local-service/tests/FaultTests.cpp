/*
 * Checks the fault injection of the local service: a fault set for a method and path replaces the
 * status and body, cuts the answer after a number of bytes while announcing the full length, drips
 * it in delayed pieces, sends it chunked, or only delays it. A fault with a times count answers
 * that many requests and then the real answer returns. Setting a fault for the same method and
 * path replaces the earlier one, and clearFaults removes them all. rawExchange talks over a plain
 * socket, so a cut-off answer can be read as received. The last tests check that stopping ends
 * requests held up by faults, and that the request log keeps each request as it was sent.
 */
#include "RawHttp.h"
#include "LocalServiceFixture.h"

#include <thread>

namespace kalo::local::test
{
    using FaultTest = LocalServiceTest;

    TEST_F (FaultTest, StatusFaultsReplaceTheAnswerForTheGivenNumberOfRequests)
    {
        Fault fault;
        fault.status = 503;
        fault.body = R"({"error":"Down for a moment."})";
        fault.times = 2;
        // times = 2 makes the first two requests fail; the third gets the real answer.
        service->setFault ("GET", "/api/desktop/songs", fault);

        for (int i = 0; i < 2; ++i)
        {
            auto r = get ("/api/desktop/songs");
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 503);
            EXPECT_EQ (r->body, fault.body);
            // The fault body is valid JSON, so it goes out as application/json.
            EXPECT_EQ (r->get_header_value ("Content-Type"), "application/json");
        }

        EXPECT_EQ (get ("/api/desktop/songs")->status, 200) << "used up after two requests";
    }

    TEST_F (FaultTest, FaultBodiesThatAreNotJsonGoOutAsHtmlOrEmpty)
    {
        Fault html;
        html.status = 404;
        html.body = "<html><body>Gone</body></html>";
        service->setFault ("", "/api/desktop/me", html);

        auto r = get ("/api/desktop/me");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 404);
        EXPECT_EQ (r->body, html.body);
        // A body that isn't JSON but holds HTML goes out as text/html.
        EXPECT_NE (r->get_header_value ("Content-Type").find ("text/html"), std::string::npos);

        Fault empty;
        empty.status = 404;
        // This replaces the HTML fault on the same path; with no body set, the answer body is
        // empty.
        service->setFault ("", "/api/desktop/me", empty);

        auto blank = get ("/api/desktop/me");
        ASSERT_TRUE (blank);
        EXPECT_EQ (blank->status, 404);
        EXPECT_EQ (blank->body, "") << "an empty fault body stays empty";

        service->clearFaults();
        EXPECT_EQ (get ("/api/desktop/me")->status, 200);
    }

    TEST_F (FaultTest, MethodsAndPathsMatchExactly)
    {
        Fault fault;
        fault.status = 500;
        // The fault path is matched against the decoded path, so "b side 7" catches the request
        // sent as "b%20side%207".
        service->setFault ("PUT", "/api/desktop/songs/b side 7/lyrics", fault);

        EXPECT_EQ (get (lyricsPath ("b%20side%207"))->status, 200) << "other method";
        EXPECT_EQ (put (lyricsPath ("b%20side%207"), R"({"sections":[]})")->status, 500) << "decoded path matches";
        EXPECT_EQ (put (lyricsPath ("night-drive"), R"({"sections":[]})")->status, 200) << "other path";

        // The path as sent, still encoded, matches as well.
        service->setFault ("GET", "/api/desktop/songs/b%20side%207/lyrics", fault);
        EXPECT_EQ (get (lyricsPath ("b%20side%207"))->status, 500) << "path as sent matches";
        // Neither path with a fault set matches here, so this request gets the real 200.
        EXPECT_EQ (get ("/api/desktop/songs?x=1")->status, 200) << "the query is not part of the path";
    }

    TEST_F (FaultTest, MalformedJsonAnswersTwoHundredWithBrokenBody)
    {
        Fault fault;
        // Only the body is broken; the status stays 200, so a client must cope with bad JSON on
        // success.
        fault.malformedJson = true;
        service->setFault ("GET", "/api/desktop/songs", fault);

        auto r = get ("/api/desktop/songs");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_FALSE (nlohmann::json::accept (r->body));
    }

    TEST_F (FaultTest, DropAnnouncesTheFullLengthAndClosesEarly)
    {
        const std::string path = "/api/desktop/file?song=night-drive&file=nd-1-mix&format=wav";
        const auto whole = get (path)->body;
        // The file must be larger than the largest cut point, so that 70000 falls inside it.
        ASSERT_GT (whole.size(), 100000u);

        // A cut point of 0 sends the headers and no body; times = 1 limits each fault to this
        // iteration's single request.
        for (long long dropAfter : { 0LL, 1000LL, 70000LL })
        {
            SCOPED_TRACE (dropAfter);
            Fault fault;
            fault.dropAfterBytes = dropAfter;
            fault.times = 1;
            service->setFault ("GET", "/api/desktop/file", fault);

            auto answer =
                rawExchange (service->port(), "GET " + path + " HTTP/1.1\r\n" + hostLine (service->port())
                                                  + "Authorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
            ASSERT_TRUE (answer.connected);
            EXPECT_NE (answer.head.find ("200 OK"), std::string::npos);
            // Content-Length still announces the whole file, although only dropAfter bytes follow.
            EXPECT_EQ (answer.contentLength(), (long long) whole.size());
            EXPECT_EQ (answer.body, whole.substr (0, (std::size_t) dropAfter));
        }

        // JSON answers can be cut the same way.
        Fault fault;
        fault.dropAfterBytes = 10;
        service->setFault ("GET", "/api/desktop/songs", fault);
        // Without Connection: close the exchange still ends, because the service closes the
        // connection after the tenth byte.
        auto songs = rawExchange (service->port(), "GET /api/desktop/songs HTTP/1.1\r\n" + hostLine (service->port())
                                                       + "Authorization: Bearer " + token + "\r\n\r\n");
        EXPECT_EQ (songs.body.size(), 10u);
        EXPECT_GT (songs.contentLength(), 10);
    }

    TEST_F (FaultTest, DripDeliversTheSameBytesInPieces)
    {
        const std::string path = "/api/desktop/file?song=night-drive&file=nd-1-vocals&format=mp3";
        const auto whole = get (path)->body;

        Fault fault;
        // 8192-byte pieces, each followed by a 1 ms pause.
        fault.dripChunkBytes = 8192;
        fault.dripDelayMs = 1;
        service->setFault ("GET", "/api/desktop/file", fault);

        auto pieces = 0;
        std::string received;
        auto r = client->Get (path.c_str(), auth(),
                              [&] (const char* data, std::size_t length)
                              {
                                  ++pieces;
                                  received.append (data, length);
                                  return true;
                              });
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_TRUE (received == whole);
        // More than one call of the content callback shows the body arrived in several reads.
        EXPECT_GT (pieces, 1);
    }

    TEST_F (FaultTest, WithoutLengthSendsTheSameBytesChunked)
    {
        const std::string path = "/api/desktop/file?song=night-drive&file=nd-1-vocals&format=wav";
        const auto whole = get (path)->body;

        Fault fault;
        // The answer drops Content-Length and goes out with chunked transfer encoding.
        fault.withoutLength = true;
        service->setFault ("GET", "/api/desktop/file", fault);

        auto r = get (path);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_FALSE (r->has_header ("Content-Length"));
        EXPECT_EQ (r->get_header_value ("Transfer-Encoding"), "chunked");
        EXPECT_TRUE (r->body == whole);
    }

    TEST_F (FaultTest, DelayedRequestsStillGetTheRealAnswer)
    {
        Fault fault;
        fault.delayMs = 50;
        service->setFault ("", "/api/desktop/me", fault);

        auto r = get ("/api/desktop/me");
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 200);
        EXPECT_EQ (json (r)["name"], demo::accountName);
    }

    // A plain test with its own service, because it stops that service while requests are still
    // running.
    TEST (FaultShutdown, StoppingEndsDelayedAndDrippingRequests)
    {
        LocalService service (quickOptions());
        ASSERT_TRUE (service.start());
        const auto token = service.issueToken();

        Fault slow;
        // Ten minutes of delay, and a drip of one byte per minute: neither request would end soon
        // on its own.
        slow.delayMs = 10 * 60 * 1000;
        service.setFault ("GET", "/api/desktop/me", slow);

        Fault drip;
        drip.dripChunkBytes = 1;
        drip.dripDelayMs = 60 * 1000;
        service.setFault ("GET", "/api/desktop/file", drip);

        auto call = [&] (std::string path)
        {
            httplib::Client c ("127.0.0.1", service.port());
            // A read timeout of 120 s outlasts the 60 s drip gap, so the dripping request does not
            // end by timing out; the delayed one could only time out after two minutes.
            c.set_read_timeout (120, 0);
            c.Get (path.c_str(), { { "Authorization", "Bearer " + token } });
        };

        std::thread delayed (call, "/api/desktop/me");
        std::thread dripping (call, "/api/desktop/file?song=night-drive&file=nd-1-mix&format=wav");

        // Waits until both requests are logged, so stop is called while they are held up; this
        // relies on requests being logged before their delay or drip starts.
        while (service.requests().size() < 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        service.stop();
        delayed.join();
        dripping.join();
        SUCCEED() << "both requests ended with the service";
    }

    TEST_F (FaultTest, RequestsAreLoggedAsSentEvenWhenAFaultAnswers)
    {
        Fault fault;
        fault.status = 500;
        service->setFault ("POST", "/api/desktop/songs/love-hate/score", fault);
        // Clearing the log leaves only the POST below in it.
        service->clearRequests();

        client->Post ("/api/desktop/songs/love-hate/score?a=1&b=%20",
                      { { "Authorization", "Bearer " + token }, { "X-Custom-Header", "Value" } }, "{}",
                      "application/json");

        auto log = service->requests();
        ASSERT_EQ (log.size(), 1u);
        EXPECT_EQ (log[0].method, "POST");
        EXPECT_EQ (log[0].path, "/api/desktop/songs/love-hate/score");
        // The query is logged apart from the path and left undecoded.
        EXPECT_EQ (log[0].query, "a=1&b=%20");
        EXPECT_EQ (log[0].body, "{}");
        EXPECT_EQ (log[0].header ("content-type"), "application/json");
        // Header lookups ignore case.
        EXPECT_EQ (log[0].header ("AUTHORIZATION"), "Bearer " + token);
        EXPECT_TRUE (log[0].hasHeader ("x-custom-header"));
        // Only headers the client sent are logged, with none that the server adds, such as
        // REMOTE_ADDR.
        EXPECT_FALSE (log[0].hasHeader ("REMOTE_ADDR")) << "only headers that were sent";

        bool nameAsSent = false;

        // The header keeps the name exactly as the client wrote it.
        for (const auto& h : log[0].headers)
            nameAsSent = nameAsSent || h.first == "X-Custom-Header";

        EXPECT_TRUE (nameAsSent);

        // A body-less request is logged without a Content-Length the client never sent.
        rawExchange (service->port(),
                     "POST /api/desktop/poll HTTP/1.1\r\n" + hostLine (service->port()) + "Connection: close\r\n\r\n");
        EXPECT_FALSE (service->requests().back().hasHeader ("Content-Length"));
        EXPECT_EQ (service->requests().back().path, "/api/desktop/poll");
    }
} // namespace kalo::local::test
