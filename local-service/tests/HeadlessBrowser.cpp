/*
 * Starts a headless Chromium as a child process with a throwaway profile and drives one page of it
 * over the DevTools protocol, writing JSON commands into one pipe and reading null-terminated JSON
 * messages from another. The constructor launches the browser, creates and attaches a page target
 * and enables its page and runtime events; anything that goes wrong is kept in failure rather than
 * thrown. call sends a command and reads until the reply with its id arrives, queuing the events
 * it meets in events, and waitForEvent drains that queue before reading more. Navigation,
 * scripting, mouse input and screenshots are built on these two, and the destructor closes the
 * browser, ends its process group and deletes the profile.
 */
#include "HeadlessBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kalo::local::test
{
    namespace
    {
        // Only guards against a hang: the browser's first start on a busy machine can take many seconds.
        constexpr int replyLimitMs = 90'000;

        // Decodes standard Base64 by shifting each character's 6-bit value into an accumulator and
        // emitting a byte whenever at least 8 bits are held; padding, line breaks and any other
        // character are skipped. Example: for "TWE=", the count goes 6, then 12 (one byte out, 4
        // left), then 10 (one byte out, 2 left), and the 2 leftover bits are dropped.
        std::string decodeBase64 (const std::string& text)
        {
            auto value = [] (char c) -> int
            {
                if (c >= 'A' && c <= 'Z')
                    return c - 'A';
                if (c >= 'a' && c <= 'z')
                    return c - 'a' + 26;
                if (c >= '0' && c <= '9')
                    return c - '0' + 52;
                return c == '+' ? 62 : c == '/' ? 63 : -1;
            };

            std::string out;
            unsigned bits = 0;
            int count = 0;

            for (auto c : text)
            {
                const auto v = value (c);

                if (v < 0)
                    continue;

                // count is below 8 before each step, so at most 13 low bits matter; older bits
                // move out of the unsigned value without harm.
                bits = (bits << 6) | (unsigned) v;
                count += 6;

                if (count >= 8)
                {
                    count -= 8;
                    out += (char) ((bits >> count) & 0xff);
                }
            }

            return out;
        }

        // Closes every descriptor from first upward, so the browser keeps only 0 to 4. The
        // close_range system call does this in one step where the headers define it; otherwise
        // each number up to 65535 is closed, and errors for unused ones are ignored.
        void closeFrom (int first)
        {
#ifdef SYS_close_range
            if (::syscall (SYS_close_range, (unsigned) first, ~0u, 0u) == 0)
                return;
#endif
            for (int fd = first; fd < 65536; ++fd)
                ::close (fd);
        }
    } // namespace

    // A non-empty KALO_CHROMIUM always wins: if it isn't executable the result is empty, even when
    // /usr/bin/chromium exists.
    std::string HeadlessBrowser::program()
    {
        if (const auto* chosen = std::getenv ("KALO_CHROMIUM"); chosen != nullptr && *chosen != 0)
            return ::access (chosen, X_OK) == 0 ? chosen : "";

        return ::access ("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : "";
    }

    HeadlessBrowser::HeadlessBrowser()
    {
        const auto browser = program();

        if (browser.empty())
        {
            failure = "Chromium isn't installed (Debian package chromium, or set KALO_CHROMIUM)";
            return;
        }

        // A browser that went away must end the test with an error, not end the test program.
        ::signal (SIGPIPE, SIG_IGN);

        // mkdtemp replaces the trailing XXXXXX in place, so the name must end with those six
        // characters and live in a writable buffer.
        std::string folder = (std::filesystem::temp_directory_path() / "kalo-browser-XXXXXX").string();

        if (::mkdtemp (folder.data()) == nullptr)
        {
            failure = "No temporary folder for the browser's profile";
            return;
        }

        profile = folder;
        const auto log = profile + "/browser.log";

        // --remote-debugging-pipe makes the browser speak the protocol on descriptors 3 and 4,
        // which the child sets up below; the profile directory sits beside the log in the
        // temporary folder.
        std::vector<std::string> args { browser,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--disable-dev-shm-usage",
                                        "--disable-breakpad",
                                        "--disable-crash-reporter",
                                        "--autoplay-policy=no-user-gesture-required",
                                        "--mute-audio",
                                        "--remote-debugging-pipe",
                                        "--user-data-dir=" + profile + "/profile",
                                        "about:blank" };

        // Its own sandbox can't start as root; the pages it opens here are this machine's own service.
        if (::geteuid() == 0)
            args.insert (args.begin() + 1, "--no-sandbox");

        // These pointers point into args, which must stay unchanged until execve; building them
        // before fork spares the child any allocation.
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        // Its crash reports and caches go to the home folder it is given: the temporary one, not the tester's.
        std::vector<std::string> environment;

        // Copies the environment without HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME; the loop after
        // it adds all three back, each set to the profile folder.
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);

            if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_CONFIG_HOME=", 0) != 0
                && entry.rfind ("XDG_CACHE_HOME=", 0) != 0)
                environment.push_back (entry);
        }

        for (const auto* name : { "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=" })
            environment.push_back (name + profile);

        std::vector<char*> envp;

        for (auto& e : environment)
            envp.push_back (e.data());

        envp.push_back (nullptr);

        // The parent writes commands[1] and reads replies[0]; the browser gets the other two ends.
        // O_CLOEXEC keeps these originals from reaching the browser, while the dup2 copies on 3
        // and 4 lose the flag and survive execve.
        int commands[2], replies[2];

        if (::pipe2 (commands, O_CLOEXEC) != 0)
        {
            failure = "No pipe for the browser";
            return;
        }

        if (::pipe2 (replies, O_CLOEXEC) != 0)
        {
            ::close (commands[0]);
            ::close (commands[1]);
            failure = "No pipe for the browser";
            return;
        }

        pid = ::fork();

        if (pid == 0)
        {
            // The browser reads commands on descriptor 3 and writes on 4. Only async-signal-safe calls from here.
            const int in = ::fcntl (commands[0], F_DUPFD, 10);
            // Both pipe ends are first copied to 10 or above, so that a dup2 below can't replace
            // one pipe end with the other, as would happen if commands[0] were 4.
            const int out = ::fcntl (replies[1], F_DUPFD, 10);
            const int logFile = ::open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int nothing = ::open ("/dev/null", O_RDONLY);

            // Any step that fails ends the child with status 127; the parent then only sees a
            // browser that doesn't answer.
            if (in < 0 || out < 0 || logFile < 0 || nothing < 0 || ::dup2 (nothing, 0) < 0 || ::dup2 (logFile, 1) < 0
                || ::dup2 (logFile, 2) < 0 || ::dup2 (in, 3) < 0 || ::dup2 (out, 4) < 0)
                ::_exit (127);

            // Also drops the copies at 10 and above, the log and /dev/null, which now live on 0 to
            // 4.
            closeFrom (5);
            // A group of its own, so that its helper processes end with it.
            ::setpgid (0, 0);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        ::close (commands[0]);
        ::close (replies[1]);
        // Kept even when fork failed, so that the destructor closes both ends.
        toBrowser = commands[1];
        fromBrowser = replies[0];

        // With pid at -1 the destructor skips waiting and killing and only closes the descriptors.
        if (pid < 0)
        {
            failure = "Couldn't start " + browser;
            return;
        }

        try
        {
            // These go to the browser itself, not a page session. flatten makes the page's
            // messages arrive on the same pipe tagged with sessionId, which every later call sends
            // by default.
            auto target = call ("Target.createTarget", { { "url", "about:blank" } }, false);
            auto attached =
                call ("Target.attachToTarget", { { "targetId", target.at ("targetId") }, { "flatten", true } }, false);
            session = attached.at ("sessionId").get<std::string>();
            call ("Page.enable");
            call ("Runtime.enable");
        }
        catch (const std::exception& e)
        {
            // Only recorded; problem() reports it, and the destructor then skips Browser.close.
            fail (e.what());
        }
    }

    // Asks the browser to close, unless it already failed, then closes the command pipe, gives it
    // about 15 seconds (300 checks, 50 ms apart) to exit, kills its whole group and reaps it.
    // WNOWAIT leaves an exited browser unreaped while its group is killed. Profile removal reports
    // no error, so the destructor never throws.
    HeadlessBrowser::~HeadlessBrowser()
    {
        if (pid > 0)
        {
            if (toBrowser >= 0 && failure.empty())
            {
                try
                {
                    call ("Browser.close", nlohmann::json::object(), false);
                }
                catch (const std::exception&)
                {
                }
            }

            if (toBrowser >= 0)
                ::close (toBrowser);

            // A browser that doesn't go by itself is ended, with every helper it started. It is reaped only after
            // that, so that its id can't have passed to another process when its group is ended.
            bool ended = false;

            // Each check only looks: WNOHANG returns at once and WNOWAIT keeps the exit status for
            // the final waitpid.
            for (int i = 0; i < 300 && ! ended; ++i)
            {
                siginfo_t info {};
                ended = ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;

                if (! ended)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            ::kill (-pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        else if (toBrowser >= 0)
        {
            ::close (toBrowser);
        }

        // Still open in every case where the constructor got past pipe2.
        if (fromBrowser >= 0)
            ::close (fromBrowser);

        if (! profile.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (profile, ignored);
        }
    }

    // The first failure wins; later ones would only describe what followed from it.
    void HeadlessBrowser::fail (const std::string& what)
    {
        if (failure.empty())
            failure = what + "\n--- the browser's log ends with:\n" + logTail();
    }

    // Returns at most the last 4000 bytes of the log; a missing log gives empty text.
    std::string HeadlessBrowser::logTail() const
    {
        std::ifstream file (profile + "/browser.log", std::ios::binary);
        std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        return text.size() > 4000 ? text.substr (text.size() - 4000) : text;
    }

    // Returns the next null-terminated message, reading more only when incoming holds no complete
    // one; a read may bring several messages or part of one. Text that isn't JSON gives a
    // discarded value instead of an exception, which callers ignore as it is no object. Returns
    // nothing after 90 seconds, at end of file or on a read error; the limit runs per message, not
    // per command.
    std::optional<nlohmann::json> HeadlessBrowser::readMessage()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (replyLimitMs);

        for (;;)
        {
            if (auto end = incoming.find ('\0'); end != std::string::npos)
            {
                auto message = nlohmann::json::parse (incoming.substr (0, end), nullptr, false);
                incoming.erase (0, end + 1);
                return message;
            }

            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                    .count();

            if (left <= 0)
                return std::nullopt;

            pollfd wait { fromBrowser, POLLIN, 0 };

            // A timeout or poll error goes back round, where the deadline check ends the wait.
            if (::poll (&wait, 1, (int) left) <= 0)
                continue;

            char buffer[65536];
            const auto n = ::read (fromBrowser, buffer, sizeof (buffer));

            if (n <= 0)
                return std::nullopt;

            incoming.append (buffer, (std::size_t) n);
        }
    }

    // Sends one command with the next id and returns its result, or throws when the write fails,
    // no answer comes or the browser answers with an error. Replies with any other id are dropped
    // and events are queued for waitForEvent. Ids start at 1, so a message without an id, read as
    // 0, never matches.
    nlohmann::json HeadlessBrowser::call (const std::string& method, nlohmann::json params, bool onPage)
    {
        const auto id = nextId++;
        nlohmann::json message { { "id", id }, { "method", method }, { "params", std::move (params) } };

        if (onPage)
            message["sessionId"] = session;

        const auto text = message.dump() + '\0';

        for (std::size_t sent = 0; sent < text.size();)
        {
            // write may take only part of a large command, so the loop continues from where it
            // stopped; with SIGPIPE ignored, a closed pipe gives -1 here.
            const auto n = ::write (toBrowser, text.data() + sent, text.size() - sent);

            if (n <= 0)
                throw std::runtime_error ("The browser stopped listening (" + method + ")");

            sent += (std::size_t) n;
        }

        for (;;)
        {
            auto reply = readMessage();

            if (! reply)
                throw std::runtime_error ("The browser didn't answer " + method);

            if (reply->is_object() && reply->value ("id", 0) == id)
            {
                if (reply->contains ("error"))
                    throw std::runtime_error (method + " failed: " + reply->at ("error").dump());

                return reply->value ("result", nlohmann::json::object());
            }

            if (reply->is_object() && reply->contains ("method"))
                events.push_back (std::move (*reply));
        }
    }

    // Discards queued events until one with this method from the page's session turns up, then
    // reads new messages until it does; false when readMessage gives up.
    bool HeadlessBrowser::waitForEvent (const std::string& method)
    {
        for (;;)
        {
            while (! events.empty())
            {
                auto event = std::move (events.front());
                events.pop_front();

                if (event.value ("method", "") == method && event.value ("sessionId", "") == session)
                    return true;
            }

            auto message = readMessage();

            if (! message)
                return false;

            if (message->is_object() && message->contains ("method"))
                events.push_back (std::move (*message));
        }
    }

    void HeadlessBrowser::setViewport (int width, int height)
    {
        call ("Emulation.setDeviceMetricsOverride",
              { { "width", width }, { "height", height }, { "deviceScaleFactor", 1 }, { "mobile", false } });
    }

    // Events are cleared first, so a load event from the previous page can't end the wait; those
    // arriving during the call are queued. A refused navigation throws, while a missing load event
    // only returns false.
    bool HeadlessBrowser::open (const std::string& url)
    {
        events.clear();
        auto answer = call ("Page.navigate", { { "url", url } });

        if (answer.contains ("errorText"))
            throw std::runtime_error ("Couldn't open " + url + ": " + answer["errorText"].get<std::string>());

        return waitForEvent ("Page.loadEventFired");
    }

    bool HeadlessBrowser::reload()
    {
        events.clear();
        call ("Page.reload");
        return waitForEvent ("Page.loadEventFired");
    }

    // returnByValue makes the result plain JSON; a script that gives undefined has no value field,
    // so null is returned.
    nlohmann::json HeadlessBrowser::evaluate (const std::string& expression)
    {
        auto answer = call ("Runtime.evaluate",
                            { { "expression", expression }, { "awaitPromise", true }, { "returnByValue", true } });

        if (answer.contains ("exceptionDetails"))
            throw std::runtime_error ("The page's script failed: " + answer["exceptionDetails"].dump());

        return answer["result"].value ("value", nlohmann::json());
    }

    // The selector goes into the script as a JSON string literal, so its quotes can't break the
    // script. The point is the element's centre in viewport coordinates, taken after scrolling it
    // to the middle of the view; the script gives null for no match.
    bool HeadlessBrowser::click (const std::string& selector)
    {
        auto box = evaluate ("(() => { const e = document.querySelector(" + nlohmann::json (selector).dump()
                             + "); if (!e) return null; e.scrollIntoView({block: 'center'});"
                               " const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height"
                               " / 2}; })()");

        if (! box.is_object())
            return false;

        const auto x = box["x"].get<double>();
        const auto y = box["y"].get<double>();

        // The mouse moves there first, so hover handlers run before the press as they would for a
        // person.
        call ("Input.dispatchMouseEvent", { { "type", "mouseMoved" }, { "x", x }, { "y", y } });

        for (const auto* type : { "mousePressed", "mouseReleased" })
            call ("Input.dispatchMouseEvent",
                  { { "type", type }, { "x", x }, { "y", y }, { "button", "left" }, { "clickCount", 1 } });

        return true;
    }

    // The text goes in as one insertion wherever the click left the focus.
    bool HeadlessBrowser::typeInto (const std::string& selector, const std::string& text)
    {
        if (! click (selector))
            return false;

        call ("Input.insertText", { { "text", text } });
        return true;
    }

    // Events are cleared before the click, so only a load that follows it counts.
    bool HeadlessBrowser::clickAndWaitForLoad (const std::string& selector)
    {
        events.clear();
        return click (selector) && waitForEvent ("Page.loadEventFired");
    }

    // captureBeyondViewport takes the whole page, not just the visible part. The folder is created
    // first; false when no image data came or writing failed.
    bool HeadlessBrowser::screenshot (const std::string& pngFile)
    {
        auto shot = call ("Page.captureScreenshot", { { "format", "png" }, { "captureBeyondViewport", true } });
        const auto bytes = decodeBase64 (shot.value ("data", ""));
        std::filesystem::create_directories (std::filesystem::path (pngFile).parent_path());
        std::ofstream file (pngFile, std::ios::binary);
        file.write (bytes.data(), (std::streamsize) bytes.size());
        return ! bytes.empty() && file.good();
    }
} // namespace kalo::local::test
