#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace kalo::local::test
{
    /** What came back on a connection, read until the server closed it. */
    struct RawAnswer
    {
        bool connected = false;
        std::string head;
        std::string body;

        int status() const { return head.size() > 12 ? std::atoi (head.substr (9, 3).c_str()) : 0; }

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

    /** Sends bytes as they are and reads the answer to the end, with no HTTP library in between. `thenZeros`
        more bytes follow the request, made up as they go instead of held in memory. */
    inline RawAnswer rawExchange (int port, const std::string& request, long long thenZeros = 0)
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

            static const std::string zeros (1 << 20, '\0');

            for (long long sent = 0; sent < thenZeros;)
            {
                const auto n = ::send (sock, zeros.data(),
                                       (std::size_t) std::min<long long> (thenZeros - sent, (long long) zeros.size()),
                                       MSG_NOSIGNAL);

                if (n <= 0)
                    break;

                sent += n;
            }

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
