#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace kalo::local::test
{
    /** What came back on a connection, read until the server closed it. */
    struct RawAnswer
    {
        bool connected = false;
        std::string head;
        std::string body;

        long long contentLength() const
        {
            std::string lower;

            for (auto c : head)
                lower += (char) std::tolower (static_cast<unsigned char> (c));

            auto at = lower.find ("\r\ncontent-length:");
            return at == std::string::npos ? -1 : std::stoll (head.substr (at + 17));
        }
    };

    /** The Host line a client of the service on this port sends. */
    inline std::string hostLine (int port) { return "Host: 127.0.0.1:" + std::to_string (port) + "\r\n"; }

    /** Sends bytes as they are and reads the answer to the end, with no HTTP library in between. */
    inline RawAnswer rawExchange (int port, const std::string& request)
    {
        RawAnswer answer;
        int sock = ::socket (AF_INET, SOCK_STREAM, 0);

        if (sock < 0)
            return answer;

        timeval timeout { 20, 0 };
        ::setsockopt (sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::connect (sock, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        {
            answer.connected = true;
            ::send (sock, request.data(), request.size(), MSG_NOSIGNAL);
            std::string all;
            char buffer[65536];

            for (;;)
            {
                auto n = ::recv (sock, buffer, sizeof (buffer), 0);

                if (n <= 0)
                    break;

                all.append (buffer, (std::size_t) n);
            }

            auto split = all.find ("\r\n\r\n");
            answer.head = all.substr (0, split);
            answer.body = split == std::string::npos ? std::string() : all.substr (split + 4);
        }

        ::close (sock);
        return answer;
    }
} // namespace kalo::local::test
