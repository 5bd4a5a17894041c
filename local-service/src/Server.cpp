/*
 * Runs the local HTTP service on httplib. The constructor opens the data folder and records, loads
 * the song store and links, and sends every method on every path to one handler; start() binds,
 * listens on its own thread and waits until the server runs. Each request goes through readBody,
 * then handle: it is logged, checked against the service's own host, possibly altered by a
 * configured fault, dispatched by route (with authenticate guarding the token routes), and written
 * by send. The stopping flag, with waitLock and waitSignal, lets stop() cut short any fault delay
 * or slow stream.
 */
#include "ServiceImpl.h"

#include "kalo/local/Console.h"
#include "kalo/local/DemoLibrary.h"
#include "kalo/local/Pages.h"
#include "kalo/local/Text.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace kalo::local
{
    namespace
    {
        // readBody uses this path to pick the larger service limit and to parse a multipart form
        // as it arrives; route sends it to uploadVocal.
        constexpr const char* vocalPath = "/api/desktop/vocal";

        // How much of an upload's form the request log keeps: the fields and the file part's start.
        constexpr std::size_t loggedUploadBytes = 1u << 20;

        /** httplib splits a multipart body into its parts and keeps no raw bytes of it, while the request log and
            the upload route need the body exactly as it was sent. So while the body is read, the request names
            plain bytes as its type, and the header is put back right after. The object is httplib's own mutable
            request, handed to the route as const. */
        class ReadAsPlainBytes
        {
        public:
            // Only a request that has a Content-Type header and is multipart gets its type
            // swapped; for any other request the destructor has nothing to restore.
            explicit ReadAsPlainBytes (const httplib::Request& r)
                : request (const_cast<httplib::Request&> (r))
            {
                const auto type = request.headers.find ("Content-Type");

                if (type != request.headers.end() && request.is_multipart_form_data())
                {
                    // The iterator is kept so the destructor writes the sent type back into that
                    // same header entry.
                    swapped = type;
                    sentType = type->second;
                    type->second = "application/octet-stream";
                }
            }

            // Restoring in the destructor puts the multipart type back even if reading the body
            // throws, so the log and the routes see the type the client sent.
            ~ReadAsPlainBytes()
            {
                if (swapped)
                    (*swapped)->second = sentType;
            }

            // A copy would restore the header a second time.
            ReadAsPlainBytes (const ReadAsPlainBytes&) = delete;
            ReadAsPlainBytes& operator= (const ReadAsPlainBytes&) = delete;

        private:
            httplib::Request& request;
            std::optional<httplib::Headers::iterator> swapped;
            std::string sentType;
        };

        // Splits the target at its first '?'. For example, "/song/a%20b?x=1" gives rawPath
        // "/song/a%20b", path "/song/a b" and query "x=1"; with no '?', rawPath is the whole
        // target and query is empty.
        Incoming describe (const httplib::Request& req)
        {
            Incoming in { req, req.method, {}, {}, {}, req.get_header_value ("Content-Type"), {}, {}, {} };
            auto question = req.target.find ('?');
            in.rawPath = req.target.substr (0, question);
            in.path = percentDecode (in.rawPath);
            in.query = question == std::string::npos ? std::string() : req.target.substr (question + 1);
            return in;
        }

        // These are the peer and local addresses that httplib puts among the request's headers;
        // record leaves them out, so the log holds only headers that came from the client.
        bool isHttplibHeader (const std::string& name)
        {
            return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
        }

        // The cast to unsigned char keeps tolower defined for bytes above 127. authenticate uses
        // this to match "Bearer " in any case.
        std::string lowerAscii (std::string s)
        {
            for (auto& c : s)
                c = (char) std::tolower (static_cast<unsigned char> (c));

            return s;
        }

        // Splitting happens before decoding, so an encoded "%2F" stays inside its segment. route's
        // checks (size 3 with segment 1 "link" for /link/<id>) count the empty piece before the
        // leading slash as segment 0.
        std::vector<std::string> splitPath (const std::string& rawPath)
        {
            auto segments = splitAt (rawPath, "/");

            for (auto& segment : segments)
                segment = percentDecode (segment);

            return segments;
        }

        // Returns -1 for anything that is not a hex digit, which makes percentDecode leave that
        // '%' as it is.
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

        // A 405 answer carries Allow, listing the methods that this path does accept.
        Reply methodNotAllowed (const std::string& allowed)
        {
            auto r = Reply::error (405, "This address doesn't take that kind of request.");
            r.headers.push_back ({ "Allow", allowed });
            return r;
        }
    } // namespace

    // A '%' followed by two hex digits becomes one byte; any other '%' is kept, and '+' stays '+'.
    // For example, "a%2Fb%zz" becomes "a/b%zz". The result can contain '/' or NUL bytes.
    std::string percentDecode (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            // The test i + 2 < size makes sure both digit positions exist before they are read.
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

    // Returns a refusal, or nullopt with out holding the object. Before the recursive parser sees
    // the body, a flat scan counts the nesting of '{' and '[' outside strings, so a body of 65 '['
    // in a row is refused at the 65th. Escapes are tracked so that an escaped quote does not end a
    // string and brackets inside strings are not counted.
    std::optional<Reply> readJsonObject (const std::string& body, nlohmann::json& out)
    {
        constexpr int maxDepth = 64;

        if (body.size() > maxJsonBodyBytes)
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

        // With exceptions turned off, a parse failure gives a discarded value instead of throwing.
        out = nlohmann::json::parse (body, nullptr, false);

        if (out.is_discarded())
            return Reply::error (400, "The request body is not valid JSON.");

        // Arrays and scalars are valid JSON but are refused here.
        if (! out.is_object())
            return Reply::error (400, "The request body must be a JSON object.");

        return std::nullopt;
    }

    // Reads the body as an object and also requires the named field to be a non-empty string;
    // problem is the 400 sentence given when it is not. On success refusal is empty and text holds
    // the field.
    BodyWithText readJsonWithText (const std::string& bytes, const char* field, const std::string& problem)
    {
        BodyWithText read;

        // The assignment stores the refusal and tests it in one step.
        if ((read.refusal = readJsonObject (bytes, read.body)))
            return read;

        auto value = read.body.find (field);

        if (value == read.body.end() || ! value->is_string() || value->get<std::string>().empty())
            read.refusal = Reply::error (400, problem);
        else
            read.text = value->get<std::string>();

        return read;
    }

    //==============================================================================
    LocalService::Impl::Impl (Options o)
        : options (std::move (o))
        , folder (options.dataDir)
        , store (records, folder)
        , links (records)
        , newTakeDelayMs (options.newTakeDelayMs)
    {
        // When the folder has a problem, nothing is loaded and start() later refuses to run.
        problem = folder.problem();

        if (problem.empty())
        {
            try
            {
                // Records are opened first because store and links were built on them and read
                // from them while loading.
                records.open (folder.recordsFile());
                auto library = makeDemoLibrary();
                // Extra songs from the options are appended after the demo library, and the
                // combined list is what the store loads.
                library.insert (library.end(), options.extraSongs.begin(), options.extraSongs.end());
                store.load (library, options.tracksLeft, options.tracksPerMonth);
                links.load();
            }
            catch (const std::exception& e)
            {
                // Any exception during loading turns into problem text, which start() then reports
                // by returning false.
                problem = e.what();
            }
        }

        // The server makes its workers only once it counts as running; start() waits for them too, so that a
        // caller counting the process's threads after it sees all of the service's.
        server.new_task_queue = [this]
        {
            // httplib calls this when listening begins. It makes 16 worker threads and sets
            // workersReady, which start() waits for.
            auto* workers = new httplib::ThreadPool (16);
            workersReady = true;
            return workers;
        };
        server.set_keep_alive_timeout (2);
        server.set_read_timeout (5);
        server.set_write_timeout (5);
        // The max with 1 keeps a zero or negative option from producing a size of 0.
        server.set_payload_max_length ((std::size_t) std::max (1LL, options.maxBodyBytes));

        // GET and OPTIONS pass an empty Body; the other methods read theirs through readBody
        // before handle runs.
        auto withoutBody = [this] (const httplib::Request& req, httplib::Response& res) { handle (req, res, {}); };
        auto withBody =
            [this] (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
        { handle (req, res, readBody (req, res, reader)); };

        // This pattern matches any characters, newlines included, so every path reaches handle and
        // route does all of the dispatching.
        const std::string everything = "[\\s\\S]*";
        server.Get (everything, withoutBody);
        server.Options (everything, withoutBody);
        server.Post (everything, withBody);
        server.Put (everything, withBody);
        server.Patch (everything, withBody);
        server.Delete (everything, withBody);

        // Errors raised by the HTTP layer itself (a request line it can't read, a method it doesn't know) still
        // answer JSON. Every answer of the routes names its type, so an error answer without one is such an error.
        server.set_error_handler (httplib::Server::HandlerWithResponse (
            [this] (const httplib::Request& req, httplib::Response& res)
            {
                if (res.has_header ("Content-Type"))
                    return httplib::Server::HandlerResponse::Unhandled;

                // The unreadable request is logged like any other before it gets the JSON error.
                record (describe (req));
                res.set_content (nlohmann::json ({ { "error", "The request could not be read." } }).dump(),
                                 "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }));

        // handle catches exceptions from route itself, so this handler answers exceptions thrown
        // outside that try, for instance in readBody.
        server.set_exception_handler (
            [] (const httplib::Request&, httplib::Response& res, std::exception_ptr)
            {
                res.status = 500;
                res.set_content (R"({"error":"Something went wrong in the local service."})", "application/json");
            });
    }

    bool LocalService::Impl::start()
    {
        // A second call while running succeeds without binding again.
        if (started)
            return true;

        if (! problem.empty())
            return false;

        // Port 0 binds any free port and returns its number; bind_to_port returns only a bool,
        // which is mapped to the asked port or to -1.
        boundPort = options.port == 0 ? server.bind_to_any_port (options.host)
                                      : (server.bind_to_port (options.host, options.port) ? options.port : -1);

        if (boundPort <= 0)
        {
            problem = "Can't listen on " + options.host + ":" + std::to_string (options.port) + ".";
            return false;
        }

        // own holds the host and the port actually bound, and handle checks each request's Host
        // header against it.
        own = OwnAddress (options.host, boundPort);

        // Both flags are reset before the thread starts, so the wait below cannot see values left
        // from an earlier run.
        listenEnded = false;
        workersReady = false;
        thread = std::thread (
            [this]
            {
                server.listen_after_bind();
                listenEnded = true;
            });

        // stop() only reaches a server that is already listening, so wait for that (and its workers) before
        // handing it out.
        for (int i = 0; i < 5000 && ! (server.is_running() && workersReady) && ! listenEnded; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (! server.is_running())
        {
            // If the server never came up, it is stopped and the thread is joined, so no listening
            // thread is left behind.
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
            // stopping is set under waitLock, so a waitFor that has just checked its predicate
            // cannot miss the notify that follows.
            std::lock_guard<std::mutex> guard (waitLock);
            stopping = true;
        }

        // Wakes every fault delay and drip pause; their waitFor returns false, which turns into a
        // 503 or an ended stream.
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
        // Lines carry texts that came from outside; none of them may start a line of its own on a console.
        if (options.onEvent)
            options.onEvent (printable (line));
    }

    // Returns true when the whole time passed and false when stop() ended the wait; a negative ms
    // waits 0.
    bool LocalService::Impl::waitFor (int ms)
    {
        std::unique_lock<std::mutex> guard (waitLock);
        return ! waitSignal.wait_for (guard, std::chrono::milliseconds (std::max (0, ms)),
                                      [this] { return stopping.load(); });
    }

    //==============================================================================
    Body LocalService::Impl::readBody (const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& contentReader) const
    {
        Body body;

        // A request with neither a length nor chunks has no body; reading one would wait for the client to close.
        if (! req.has_header ("Content-Length") && ! req.has_header ("Transfer-Encoding"))
            return body;

        // serviceLimit is at least 1 byte, as in the constructor.
        const auto serviceLimit = (std::size_t) std::max (1LL, options.maxBodyBytes);
        const auto isUpload = req.path == vocalPath;
        // Only the upload path may use the service's whole limit; every other route gets the
        // smaller of the JSON limit and the service limit.
        const auto limit = isUpload ? serviceLimit : std::min (maxJsonBodyBytes, serviceLimit);
        std::size_t received = 0;
        bool complete = false, formReadable = true;

        // An upload's form is taken apart as it arrives, its file written straight to disk: a take of hours
        // costs the service no more memory than a short one. The log keeps the form's start.
        std::optional<MultipartReader> reader;
        // Only an upload with a multipart type and a boundary is parsed as a form. Any other body
        // on the upload path is kept in bytes only.
        const auto boundary = isUpload ? multipartBoundary (req.get_header_value ("Content-Type")) : std::nullopt;

        if (boundary)
        {
            body.form = std::make_shared<ReceivedForm>();
            // The reader takes new files from the data folder through this factory, one for each
            // file part.
            reader.emplace (*boundary, [this] { return folder.incomingFile(); });
        }

        // With a form reader, bytes keeps at most 1 MiB for the log: a 50 MiB take keeps its first
        // 1 MiB while the reader streams all 50 to disk. Without one, everything up to the limit
        // is kept.
        const auto keptBytes = reader ? std::min (limit, loggedUploadBytes) : limit;

        {
            ReadAsPlainBytes plain (req);

            // Bytes past the route's limit are read and dropped, so the connection stays in step for the answer;
            // past the service's own limit (a chunked body never announces its size) reading stops.
            complete = contentReader (
                [&] (const char* data, std::size_t size)
                {
                    const auto before = received;
                    received += size;

                    if (before < keptBytes)
                        body.bytes.append (data, std::min (size, keptBytes - before));

                    // Feeding stops for good after the first failed feed, and it stops once the
                    // route's limit is passed.
                    if (reader && formReadable && received <= limit)
                        formReadable = reader->feed (data, size);

                    // Returning false makes httplib stop reading, and complete comes back false.
                    return received <= serviceLimit;
                });
        }

        if (reader)
        {
            // The form counts as well formed only if the whole body arrived, every feed succeeded
            // and the reader ended on a proper close.
            body.form->wellFormed = complete && formReadable && reader->finish();
            body.form->parts = reader->parts();
            body.form->storageFailed = reader->hasStorageFailed();
            reader.reset(); // closes any file still open, before the form may remove it
        }

        // The 413 on res comes from the HTTP layer's own payload limit. A body past the service
        // limit is also past the route limit, so it gets 413 here, not 400.
        if (received > limit || res.status == 413)
            body.refusal = 413;
        else if (! complete)
            body.refusal = 400;

        if (body.refusal != 0)
        {
            // A refused body keeps no bytes and no form. Dropping the form removes its stored
            // files once no one else holds it.
            body.bytes.clear();
            body.form.reset();
        }

        return body;
    }

    // The last holder of the form deletes each part's stored file; the error_code overload reports
    // failures instead of throwing, and they are ignored.
    ReceivedForm::~ReceivedForm()
    {
        std::error_code ignored;

        for (const auto& part : parts)
            if (! part.file.empty())
                std::filesystem::remove (part.file, ignored);
    }

    void LocalService::Impl::record (const Incoming& in)
    {
        if (! options.recordRequests)
            return;

        RecordedRequest r;
        r.method = in.method;
        r.path = in.rawPath;
        r.decodedPath = in.path;
        r.query = in.query;
        // The log takes the body through in.body(), so an upload's entry holds the kept start of
        // the form.
        r.body = in.body();

        for (const auto& header : in.http.headers)
            if (! isHttplibHeader (header.first))
                r.headers.push_back (header);

        // Worker threads record at the same time, so appending to the log is guarded.
        std::lock_guard<std::mutex> guard (logLock);
        log.push_back (std::move (r));
    }

    void LocalService::Impl::handle (const httplib::Request& req, httplib::Response& res, Body body)
    {
        auto in = describe (req);
        // The body is moved into in before record, so the log entry includes it.
        in.bytes = std::move (body.bytes);
        in.form = std::move (body.form);
        // Logging comes before every check, so refused and unauthorized requests are logged too.
        record (in);

        // A page elsewhere that had its own name point here (DNS rebinding) must not reach the account.
        if (! own.isOwnHost (in.header ("Host")))
        {
            send (Reply::error (421, "This service answers only at " + baseUrl() + "."), std::nullopt, res);
            return;
        }

        // A body refused by readBody ends here, after the host check, with its 413 or 400.
        if (body.refusal != 0)
        {
            send (Reply::error (body.refusal,
                                body.refusal == 413 ? "The request is too large." : "The request could not be read."),
                  std::nullopt, res);
            return;
        }

        // A fault set for this method and path can delay, replace or shape the answer.
        auto fault = faults.take (in.method, in.rawPath, in.path);

        // A delay cut short by stop() answers 503 instead of running the route.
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
            // The fault's body is sent as it stands, typed as JSON only when it parses as JSON.
            reply.contentType = nlohmann::json::accept (fault->body) ? "application/json" : "text/html; charset=utf-8";
        }
        else if (fault && fault->malformedJson)
        {
            reply.status = 200;
            // A 200 whose body stops in the middle of an array, so it never parses as JSON.
            reply.body = "{\"error\": \"half an answer\", \"items\": [1, 2,";
        }
        else
        {
            // A StorageError is caught before the general exception so that it gets its own
            // sentence about the data folder.
            try
            {
                reply = route (in);
            }
            catch (const StorageError&)
            {
                reply = Reply::error (500, "The local service couldn't store that. Check its data folder.");
            }
            catch (const std::exception&)
            {
                reply = Reply::error (500, "Something went wrong in the local service.");
            }
        }

        send (reply, fault, res);

        // The HTTP layer answers a Range request (a player seeking in a vocal) with that part of the body only.
        if (res.status == 200 && ! req.ranges.empty())
            res.status = 206;
    }

    void LocalService::Impl::send (const Reply& reply, const std::optional<Fault>& fault, httplib::Response& res)
    {
        // Reply headers are set before the body, so they go out with both the plain and the
        // streamed answers.
        res.status = reply.status;

        for (const auto& header : reply.headers)
            res.set_header (header.first.c_str(), header.second);

        const auto size = reply.bodySize();
        // A drop happens only when its point lies inside the body: with size 1000 and
        // dropAfterBytes 400, the client gets 400 bytes and then the connection closes; a
        // dropAfterBytes of 1000 or more sends everything.
        const bool drop = fault && fault->dropAfterBytes >= 0 && fault->dropAfterBytes < size;
        const bool drip = fault && fault->dripChunkBytes > 0;
        const bool withoutLength = fault && fault->withoutLength;

        // A plain in-memory reply with no fault goes out whole through set_content.
        if (! drop && ! drip && ! withoutLength && reply.stream == nullptr && reply.sharedBody == nullptr)
        {
            res.set_content (reply.body, reply.contentType);
            return;
        }

        const auto limit = drop ? fault->dropAfterBytes : size;
        // Without a drip fault, bodies stream in 64 KiB pieces.
        const auto chunk = (long long) (drip ? fault->dripChunkBytes : 64 * 1024);
        const auto pause = drip ? fault->dripDelayMs : 0;
        // The providers run after send returns, so they share their own copy of the reply.
        auto body = std::make_shared<const Reply> (reply);

        if (withoutLength)
        {
            // The chunked provider sends no Content-Length; the length fault uses this path and
            // never drops.
            res.set_chunked_content_provider (
                reply.contentType,
                [this, body, size, chunk, pause] (std::size_t offset, httplib::DataSink& sink)
                {
                    // The pause comes between chunks, never before the first one, and a stop
                    // during the pause ends the stream.
                    if (stopping || (pause > 0 && offset > 0 && ! waitFor (pause)))
                        return false;

                    if ((long long) offset >= size)
                    {
                        sink.done();
                        return true;
                    }

                    const auto count = std::min (chunk, size - (long long) offset);
                    std::string bytes ((std::size_t) count, '\0');
                    return body->copyBody ((long long) offset, bytes.data(), bytes.size())
                           && sink.write (bytes.data(), bytes.size());
                });
            return;
        }

        // The full size is announced even when dropping, so a drop looks to the client like a body
        // cut short.
        res.set_content_provider (
            (std::size_t) size, reply.contentType,
            [this, body, limit, chunk, pause] (std::size_t offset, std::size_t length, httplib::DataSink& sink)
            {
                // Returning false closes the connection where it stands: that is how a drop happens.
                if (stopping || (long long) offset >= limit)
                    return false;

                if (pause > 0 && offset > 0 && ! waitFor (pause))
                    return false;

                // Each piece is at most one chunk, at most what httplib asked for, and never past
                // the drop point.
                const auto count = std::min ({ chunk, (long long) length, limit - (long long) offset });
                std::string bytes ((std::size_t) count, '\0');
                return body->copyBody ((long long) offset, bytes.data(), bytes.size())
                       && sink.write (bytes.data(), bytes.size());
            });
    }

    //==============================================================================
    std::optional<Reply> LocalService::Impl::authenticate (Incoming& in)
    {
        auto header = in.http.get_header_value ("Authorization");

        // Seven is the length of "bearer ", and the scheme matches in any case.
        if (header.size() < 7 || lowerAscii (header.substr (0, 7)) != "bearer ")
            return Reply::error (401, "You're not connected to KALO. Connect first.");

        auto token = header.substr (7);
        // Spaces around the token are trimmed: "Bearer  abc " gives "abc". A token of only spaces
        // becomes empty.
        token.erase (0, token.find_first_not_of (' '));
        token.erase (token.find_last_not_of (' ') + 1);

        // An empty token is refused without asking links.
        auto account = token.empty() ? std::nullopt : links.accountFor (token);

        if (! account)
            return Reply::error (401, "Your session has ended. Connect again.");

        // The account found is stored on in, where the route's handlers read it.
        in.account = *account;
        return std::nullopt;
    }

    Reply LocalService::Impl::route (Incoming& in)
    {
        const auto& m = in.method;
        // Segments come from the raw path, so an id containing an encoded slash stays one segment.
        const auto segments = splitPath (in.rawPath);
        const auto& path = in.path;

        // Pages for the browser: no token.
        if (path == "/")
            return m == "GET" ? Reply::html (200, homePage()) : methodNotAllowed ("GET");

        if (segments.size() == 3 && segments[1] == "link" && ! segments[2].empty())
        {
            if (m == "GET")
                return linkPage (segments[2]);

            return m == "POST" ? approveFromPage (in, segments[2]) : methodNotAllowed ("GET, POST");
        }

        if (path == "/register")
            return m == "GET" || m == "POST" ? registration (in) : methodNotAllowed ("GET, POST");

        // The rest of the raw path after "/song/" is decoded as one name, slashes included:
        // "/song/a%2Fb/c" gives "a/b/c".
        if (in.rawPath.rfind ("/song/", 0) == 0 && in.rawPath.size() > 6)
            return m == "GET" ? songPage (percentDecode (in.rawPath.substr (6))) : methodNotAllowed ("GET");

        if (segments.size() == 3 && segments[1] == "vocals" && ! segments[2].empty())
            return m == "GET" ? vocalAudio (segments[2]) : methodNotAllowed ("GET");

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

        // Matches /api/desktop/songs/<id>/<tail>; a tail not named below falls through to the 404
        // at the end.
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

        if (path == vocalPath)
            return withToken ("POST", m == "POST", [&] { return uploadVocal (in); });

        // Also reached by any path that none of the checks above matched, whatever its method.
        return Reply::error (404, "Not found.");
    }
} // namespace kalo::local
