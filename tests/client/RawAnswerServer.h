#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>

namespace kalo::test
{
    /** A loopback HTTP peer whose answers a test writes byte for byte, for the answers a well-behaved
        service never gives: redirects, lengths that lie, bodies that never end.

        Connections are served one at a time: the request head (and a body announced by Content-Length) is
        read, then the script writes whatever it likes and the connection is closed.
    */
    class RawAnswerServer final : private juce::Thread
    {
    public:
        /** Writes an answer; send() reports false once the client has gone. */
        class Connection
        {
        public:
            explicit Connection (juce::StreamingSocket& s)
                : socket (s)
            {
            }

            bool send (const std::string& bytes);

            /** Sends `total` bytes made of `fill` repeated, in blocks; stops early when the client goes. */
            bool sendRepeated (char fill, long long total);

            /** The request line and headers as received. */
            std::string requestHead;

        private:
            juce::StreamingSocket& socket;
        };

        using Script = std::function<void (Connection&)>;

        explicit RawAnswerServer (Script script);
        ~RawAnswerServer() override;

        /** "http://127.0.0.1:PORT"; empty if the server could not listen. */
        juce::String baseUrl() const;

        int connections() const { return served.load(); }

        /** The head of the most recent request. */
        std::string lastRequestHead() const;

    private:
        void run() override;

        Script script;
        juce::StreamingSocket listener;
        std::atomic<int> served { 0 };
        mutable juce::CriticalSection lock;
        std::string lastHead;
    };

    /** "HTTP/1.1 <status> X\r\n" followed by the given header lines and an empty line. */
    std::string answerHead (int status, std::initializer_list<std::string> headers);
} // namespace kalo::test
