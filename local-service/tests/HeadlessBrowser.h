#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <optional>
#include <string>

namespace kalo::local::test
{
    /** Headless Chromium, driven over its DevTools protocol through a pair of pipes (no WebSocket, no port of its
        own), with one page open. Every wait has a generous limit that only guards against a hang: a slow machine
        makes the test slower, never wrong. */
    class HeadlessBrowser final
    {
    public:
        /** The browser program: $KALO_CHROMIUM, else Debian's /usr/bin/chromium; empty when there is none. */
        static std::string program();

        HeadlessBrowser();
        ~HeadlessBrowser();

        HeadlessBrowser (const HeadlessBrowser&) = delete;
        HeadlessBrowser& operator= (const HeadlessBrowser&) = delete;

        /** Empty once the page is open; otherwise what went wrong, with the end of the browser's own log. */
        const std::string& problem() const { return failure; }

        void setViewport (int width, int height);

        /** Loads the address and waits until its load event; false if it never came. */
        bool open (const std::string& url);

        /** Loads the page again, as the browser's reload button does; false if it never finished. */
        bool reload();

        /** Runs a script in the page and returns its value; a promise is awaited. Throws on a script error. */
        nlohmann::json evaluate (const std::string& expression);

        /** Clicks into the first field the selector finds and types the text there. */
        bool typeInto (const std::string& selector, const std::string& text);

        /** Moves the mouse onto the middle of the first element the selector finds and clicks it with the left
            button, as a person would; false when there is no such element. */
        bool click (const std::string& selector);

        /** Moves the mouse onto the middle of the first element the selector finds and clicks it with the left
            button, as a person would; the page it leads to has loaded when this returns true. */
        bool clickAndWaitForLoad (const std::string& selector);

        /** Writes what the page shows to a PNG file; false if it couldn't. */
        bool screenshot (const std::string& pngFile);

    private:
        nlohmann::json call (const std::string& method, nlohmann::json params = nlohmann::json::object(),
                             bool onPage = true);
        bool waitForEvent (const std::string& method);
        std::optional<nlohmann::json> readMessage();
        void fail (const std::string& what);
        std::string logTail() const;

        int pid = -1;
        int toBrowser = -1;
        int fromBrowser = -1;
        std::string profile;
        std::string incoming;
        std::deque<nlohmann::json> events;
        std::string session;
        int nextId = 1;
        std::string failure;
    };
} // namespace kalo::local::test
