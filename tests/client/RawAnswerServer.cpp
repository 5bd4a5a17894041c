/*
 * Serves scripted raw HTTP answers on a loopback port for client tests. A background thread
 * accepts one connection at a time and reads the request head byte by byte, up to a blank line or
 * 64 KiB. It drains any body that Content-Length names, stores the head under the lock and counts
 * the connection. It then hands a Connection to the script, which writes whatever bytes it wants
 * through send and sendRepeated, and answerHead builds a status line and headers for such scripts.
 */
#include "client/RawAnswerServer.h"

#include <sys/socket.h>

namespace kalo::test
{
    namespace
    {
        constexpr int headLimit = 64 * 1024;
    }

    bool RawAnswerServer::Connection::send (const std::string& bytes)
    {
        size_t done = 0;

        while (done < bytes.size())
        {
            // MSG_NOSIGNAL: a client that hangs up must not take the test program down with SIGPIPE.
            const auto n = ::send (socket.getRawSocketHandle(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            // A zero or negative count means the connection failed or closed, and the rest is not
            // sent.
            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }

    // Sends total copies of fill in 64 KiB blocks, the last cut to what is left: 150000 bytes go
    // out as 65536, 65536 and 18928.
    bool RawAnswerServer::Connection::sendRepeated (char fill, long long total)
    {
        const std::string block (64 * 1024, fill);

        for (long long sent = 0; sent < total; sent += (long long) block.size())
            if (! send (block.substr (0, (size_t) std::min<long long> ((long long) block.size(), total - sent))))
                return false;

        return true;
    }

    RawAnswerServer::RawAnswerServer (Script s)
        : juce::Thread ("Raw answers")
        , script (std::move (s))
    {
        // Port 0 lets the system choose a free port; if listening fails, no thread runs and
        // baseUrl is empty.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    RawAnswerServer::~RawAnswerServer()
    {
        signalThreadShouldExit();
        // Closing the listener ends the blocking wait for a connection, so the thread can see the
        // exit flag.
        listener.close();
        stopThread (10000);
    }

    juce::String RawAnswerServer::baseUrl() const
    {
        return listener.isConnected() ? "http://127.0.0.1:" + juce::String (listener.getBoundPort()) : juce::String();
    }

    std::string RawAnswerServer::lastRequestHead() const
    {
        const juce::ScopedLock sl (lock);
        return lastHead;
    }

    void RawAnswerServer::run()
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());

            if (socket == nullptr)
                continue;

            std::string head;
            char c = 0;

            // Reads one byte at a time so that no body bytes end up in the head.
            while (head.size() < (size_t) headLimit && head.find ("\r\n\r\n") == std::string::npos
                   && socket->read (&c, 1, true) == 1)
                head += c;

            // Swallow a request body so the client is not cut off while it sends.
            const auto lengthAt = juce::String (head).toLowerCase().indexOf ("content-length:");

            if (lengthAt >= 0)
            {
                // 15 is the length of "content-length:", so parsing starts at the value.
                auto remaining = juce::String (head.substr ((size_t) lengthAt + 15)).getLargeIntValue();
                static thread_local char buffer[64 * 1024];

                while (remaining > 0)
                {
                    const auto n =
                        socket->read (buffer, (int) std::min<juce::int64> (remaining, sizeof (buffer)), true);

                    if (n <= 0)
                        break;

                    remaining -= n;
                }
            }

            {
                const juce::ScopedLock sl (lock);
                lastHead = head;
            }

            ++served;
            Connection connection (*socket);
            connection.requestHead = head;
            // The script runs on this thread, so the next connection waits until it returns.
            script (connection);
        }
    }

    std::string answerHead (int status, std::initializer_list<std::string> headers)
    {
        // The reason phrase is a fixed X; only the status code carries meaning.
        auto text = "HTTP/1.1 " + std::to_string (status) + " X\r\n";

        for (const auto& h : headers)
            text += h + "\r\n";

        return text + "\r\n";
    }
} // namespace kalo::test
