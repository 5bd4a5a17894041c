#include "ServiceImpl.h"

#include "kalo/local/DemoLibrary.h"
#include "kalo/local/Pages.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace kalo::local
{
    namespace
    {
        // The pre-routing step, the route handler and the error handler of one request all run on the same
        // worker thread, one after the other; these carry what the later steps need to know.
        thread_local bool requestReachedHandler = false;
        thread_local std::vector<std::pair<std::string, std::string>> sentContentTypes;
        thread_local bool contentLengthAdded = false;

        constexpr const char* bodyReadAs = "application/octet-stream";

        bool isHttplibHeader (const std::string& name)
        {
            return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
        }

        std::string lowerAscii (std::string s)
        {
            for (auto& c : s)
                c = (char) std::tolower (static_cast<unsigned char> (c));

            return s;
        }

        std::vector<std::string> splitPath (const std::string& rawPath)
        {
            std::vector<std::string> segments;
            std::size_t start = 0;

            for (;;)
            {
                auto slash = rawPath.find ('/', start);
                segments.push_back (percentDecode (rawPath.substr (start, slash - start)));

                if (slash == std::string::npos)
                    return segments;

                start = slash + 1;
            }
        }

        int hexValue (char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        Reply methodNotAllowed (const std::string& allowed)
        {
            auto r = Reply::error (405, "This address doesn't take that kind of request.");
            r.headers.push_back ({ "Allow", allowed });
            return r;
        }
    } // namespace

    std::string percentDecode (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '%' && i + 2 < text.size() && hexValue (text[i + 1]) >= 0 && hexValue (text[i + 2]) >= 0)
            {
                out += (char) (hexValue (text[i + 1]) * 16 + hexValue (text[i + 2]));
                i += 2;
            }
            else
            {
                out += text[i];
            }
        }

        return out;
    }

    std::optional<Reply> readJsonObject (const std::string& body, nlohmann::json& out)
    {
        constexpr std::size_t maxJsonBytes = 4u << 20;
        constexpr int maxDepth = 64;

        if (body.size() > maxJsonBytes)
            return Reply::error (413, "The request is too large.");

        int depth = 0;
        bool inString = false, escaped = false;

        for (auto c : body)
        {
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > maxDepth)
                    return Reply::error (400, "The request body is nested too deeply.");
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }
        }

        out = nlohmann::json::parse (body, nullptr, false);

        if (out.is_discarded())
            return Reply::error (400, "The request body is not valid JSON.");

        if (! out.is_object())
            return Reply::error (400, "The request body must be a JSON object.");

        return std::nullopt;
    }

    //==============================================================================
    LocalService::Impl::Impl (Options o)
        : options (std::move (o))
        , store (makeDemoLibrary(), options.tracksLeft, options.tracksPerMonth)
        , newTakeDelayMs (options.newTakeDelayMs)
    {
        server.new_task_queue = [] { return new httplib::ThreadPool (16); };
        server.set_keep_alive_timeout (2);
        server.set_read_timeout (5);
        server.set_write_timeout (5);
        server.set_payload_max_length ((std::size_t) std::max (1LL, options.maxBodyBytes));

        // The body is always read as plain bytes: the routes parse JSON and multipart forms themselves, and
        // the request log keeps the body exactly as it was sent.
        server.set_pre_routing_handler (
            [] (const httplib::Request& req, httplib::Response&)
            {
                requestReachedHandler = false;
                sentContentTypes.clear();
                contentLengthAdded = false;
                auto& writable = const_cast<httplib::Request&> (req);

                // A request without Content-Length or chunked encoding has an empty body; without this the
                // HTTP layer would wait for the client to close the connection.
                if (! writable.has_header ("Content-Length") && ! writable.has_header ("Transfer-Encoding"))
                {
                    writable.headers.emplace ("Content-Length", "0");
                    contentLengthAdded = true;
                }

                auto range = writable.headers.equal_range ("Content-Type");

                for (auto it = range.first; it != range.second; ++it)
                    sentContentTypes.push_back (*it);

                if (! sentContentTypes.empty())
                {
                    writable.headers.erase (range.first, range.second);
                    writable.headers.emplace ("Content-Type", bodyReadAs);
                }

                return httplib::Server::HandlerResponse::Unhandled;
            });

        auto handler = [this] (const httplib::Request& req, httplib::Response& res) { handle (req, res); };
        const std::string everything = "[\\s\\S]*";
        server.Get (everything, handler);
        server.Post (everything, handler);
        server.Put (everything, handler);
        server.Patch (everything, handler);
        server.Delete (everything, handler);
        server.Options (everything, handler);

        // Errors raised by the HTTP layer itself (bad request line, body over the limit) still answer JSON.
        server.set_error_handler (httplib::Server::HandlerWithResponse (
            [this] (const httplib::Request& req, httplib::Response& res)
            {
                if (requestReachedHandler)
                    return httplib::Server::HandlerResponse::Unhandled;

                {
                    Incoming in { req, req.method, {}, {}, {}, {}, {} };
                    auto question = req.target.find ('?');
                    in.rawPath = req.target.substr (0, question);
                    in.path = percentDecode (in.rawPath);
                    in.query = question == std::string::npos ? std::string() : req.target.substr (question + 1);
                    record (in, req);
                }

                auto sentence = res.status == 413 ? "The request is too large." : "The request could not be read.";
                res.set_content (nlohmann::json ({ { "error", sentence } }).dump(), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }));

        server.set_logger (
            [] (const httplib::Request&, const httplib::Response&)
            {
                requestReachedHandler = false;
                sentContentTypes.clear();
                contentLengthAdded = false;
            });

        server.set_exception_handler (
            [] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
            {
                res.status = 500;
                res.set_content (R"({"error":"Something went wrong in the local service."})", "application/json");
            });
    }

    bool LocalService::Impl::start()
    {
        if (started)
            return true;

        boundPort = options.port == 0 ? server.bind_to_any_port (options.host)
                                      : (server.bind_to_port (options.host, options.port) ? options.port : -1);

        if (boundPort <= 0)
            return false;

        listenEnded = false;
        thread = std::thread (
            [this]
            {
                server.listen_after_bind();
                listenEnded = true;
            });

        // stop() only reaches a server that is already listening, so wait for that before handing it out.
        for (int i = 0; i < 5000 && ! server.is_running() && ! listenEnded; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (! server.is_running())
        {
            server.stop();
            thread.join();
            return false;
        }

        started = true;
        return true;
    }

    void LocalService::Impl::stop()
    {
        {
            std::lock_guard<std::mutex> guard (waitLock);
            stopping = true;
        }

        waitSignal.notify_all();

        if (started)
            server.stop();

        if (thread.joinable())
            thread.join();

        started = false;
    }

    std::string LocalService::Impl::baseUrl() const
    {
        auto host = options.host == "0.0.0.0" ? std::string ("127.0.0.1") : options.host;
        return "http://" + host + ":" + std::to_string (boundPort);
    }

    void LocalService::Impl::note (const std::string& line) const
    {
        if (options.onEvent)
            options.onEvent (line);
    }

    bool LocalService::Impl::waitFor (int ms)
    {
        std::unique_lock<std::mutex> guard (waitLock);
        return ! waitSignal.wait_for (guard, std::chrono::milliseconds (std::max (0, ms)),
                                      [this] { return stopping.load(); });
    }

    //==============================================================================
    void LocalService::Impl::record (const Incoming& in, const httplib::Request& req)
    {
        RecordedRequest r;
        r.method = in.method;
        r.path = in.rawPath;
        r.decodedPath = in.path;
        r.query = in.query;
        r.body = req.body;

        bool contentTypeAdded = false;

        for (const auto& header : req.headers)
        {
            if (isHttplibHeader (header.first) || (contentLengthAdded && lowerAscii (header.first) == "content-length"))
                continue;

            if (! sentContentTypes.empty() && lowerAscii (header.first) == "content-type")
            {
                if (! contentTypeAdded)
                    r.headers.insert (r.headers.end(), sentContentTypes.begin(), sentContentTypes.end());

                contentTypeAdded = true;
                continue;
            }

            r.headers.push_back (header);
        }

        std::lock_guard<std::mutex> guard (logLock);
        log.push_back (std::move (r));
    }

    void LocalService::Impl::handle (const httplib::Request& req, httplib::Response& res)
    {
        requestReachedHandler = true;

        Incoming in { req, req.method, {}, {}, {}, {}, {} };
        auto question = req.target.find ('?');
        in.rawPath = req.target.substr (0, question);
        in.path = percentDecode (in.rawPath);
        in.query = question == std::string::npos ? std::string() : req.target.substr (question + 1);
        in.contentType = sentContentTypes.empty() ? std::string() : sentContentTypes.front().second;

        record (in, req);

        auto fault = faults.take (in.method, in.rawPath, in.path);

        if (fault && fault->delayMs > 0 && ! waitFor (fault->delayMs))
        {
            send (Reply::error (503, "The service is shutting down."), std::nullopt, res);
            return;
        }

        Reply reply;

        if (fault && fault->status > 0)
        {
            reply.status = fault->status;
            reply.body = fault->body;
            reply.contentType = nlohmann::json::accept (fault->body) ? "application/json" : "text/html; charset=utf-8";
        }
        else if (fault && fault->malformedJson)
        {
            reply.status = 200;
            reply.body = "{\"error\": \"half an answer\", \"items\": [1, 2,";
        }
        else
        {
            try
            {
                reply = route (in);
            }
            catch (const std::exception&)
            {
                reply = Reply::error (500, "Something went wrong in the local service.");
            }
        }

        send (reply, fault, res);
    }

    void LocalService::Impl::send (const Reply& reply, const std::optional<Fault>& fault, httplib::Response& res)
    {
        res.status = reply.status;

        for (const auto& header : reply.headers)
            res.set_header (header.first.c_str(), header.second);

        const auto size = reply.bodySize();
        const bool drop = fault && fault->dropAfterBytes >= 0 && fault->dropAfterBytes < size;
        const bool drip = fault && fault->dripChunkBytes > 0;
        const bool withoutLength = fault && fault->withoutLength;

        if (! drop && ! drip && ! withoutLength && reply.stream == nullptr && reply.sharedBody == nullptr)
        {
            res.set_content (reply.body, reply.contentType);
            return;
        }

        const auto limit = drop ? fault->dropAfterBytes : size;
        const auto chunk = (long long) (drip ? fault->dripChunkBytes : 64 * 1024);
        const auto pause = drip ? fault->dripDelayMs : 0;
        auto body = std::make_shared<const Reply> (reply);

        if (withoutLength)
        {
            res.set_chunked_content_provider (
                reply.contentType,
                [this, body, size, chunk, pause] (std::size_t offset, httplib::DataSink& sink)
                {
                    if (stopping || (pause > 0 && offset > 0 && ! waitFor (pause)))
                        return false;

                    if ((long long) offset >= size)
                    {
                        sink.done();
                        return true;
                    }

                    const auto count = std::min (chunk, size - (long long) offset);
                    std::string bytes ((std::size_t) count, '\0');
                    body->copyBody ((long long) offset, bytes.data(), bytes.size());
                    return sink.write (bytes.data(), bytes.size());
                });
            return;
        }

        res.set_content_provider (
            (std::size_t) size, reply.contentType,
            [this, body, limit, chunk, pause] (std::size_t offset, std::size_t length, httplib::DataSink& sink)
            {
                // Returning false closes the connection where it stands: that is how a drop happens.
                if (stopping || (long long) offset >= limit)
                    return false;

                if (pause > 0 && offset > 0 && ! waitFor (pause))
                    return false;

                const auto count = std::min ({ chunk, (long long) length, limit - (long long) offset });
                std::string bytes ((std::size_t) count, '\0');
                body->copyBody ((long long) offset, bytes.data(), bytes.size());
                return sink.write (bytes.data(), bytes.size());
            });
    }

    //==============================================================================
    std::optional<Reply> LocalService::Impl::authenticate (Incoming& in)
    {
        auto header = in.http.get_header_value ("Authorization");

        if (header.size() < 7 || lowerAscii (header.substr (0, 7)) != "bearer ")
            return Reply::error (401, "You're not connected to KALO. Connect first.");

        auto token = header.substr (7);
        token.erase (0, token.find_first_not_of (' '));
        token.erase (token.find_last_not_of (' ') + 1);

        auto account = token.empty() ? std::nullopt : links.accountFor (token);

        if (! account)
            return Reply::error (401, "Your session has ended. Connect again.");

        in.account = *account;
        return std::nullopt;
    }

    Reply LocalService::Impl::route (Incoming& in)
    {
        const auto& m = in.method;
        const auto segments = splitPath (in.rawPath);
        const auto& path = in.path;

        // Pages for the browser: no token.
        if (path == "/")
            return m == "GET" ? Reply::html (200, homePage()) : methodNotAllowed ("GET");

        if (segments.size() == 3 && segments[1] == "link" && ! segments[2].empty())
        {
            if (m == "GET")
                return linkPage (segments[2]);

            return m == "POST" ? approveFromPage (segments[2]) : methodNotAllowed ("GET, POST");
        }

        if (path == "/register")
            return m == "GET" || m == "POST" ? registration (in) : methodNotAllowed ("GET, POST");

        if (in.rawPath.rfind ("/song/", 0) == 0 && in.rawPath.size() > 6)
            return m == "GET" ? songPage (percentDecode (in.rawPath.substr (6))) : methodNotAllowed ("GET");

        // Sign-in: no token yet.
        if (path == "/api/desktop/link")
            return m == "POST" ? createLink (in) : methodNotAllowed ("POST");

        if (path == "/api/desktop/poll")
            return m == "POST" ? pollLink (in) : methodNotAllowed ("POST");

        // Everything else needs the bearer token.
        auto withToken = [&] (const char* allowed, bool methodOk, auto&& handler) -> Reply
        {
            if (! methodOk)
                return methodNotAllowed (allowed);

            if (auto refused = authenticate (in))
                return *refused;

            return handler();
        };

        if (path == "/api/desktop/me")
            return withToken ("GET", m == "GET", [&] { return me (in); });

        if (path == "/api/desktop/songs")
            return withToken ("GET", m == "GET", [&] { return Reply::json (200, store.songsJson()); });

        if (segments.size() == 6 && segments[1] == "api" && segments[2] == "desktop" && segments[3] == "songs")
        {
            const auto& songId = segments[4];
            const auto& tail = segments[5];

            if (tail == "lyrics")
                return withToken ("GET, PUT", m == "GET" || m == "PUT",
                                  [&] { return m == "GET" ? readLyrics (songId) : saveLyrics (in, songId); });

            if (tail == "score")
                return withToken ("POST", m == "POST", [&] { return score (in, songId); });

            if (tail == "rewrite")
                return withToken ("POST", m == "POST", [&] { return rewrite (in, songId); });
        }

        if (path == "/api/audio")
            return withToken ("POST", m == "POST", [&] { return newTake (in); });

        if (path == "/api/desktop/file")
            return withToken ("GET", m == "GET", [&] { return download (in); });

        if (path == "/api/desktop/vocal")
            return withToken ("POST", m == "POST", [&] { return uploadVocal (in); });

        return Reply::error (404, "Not found.");
    }
} // namespace kalo::local
