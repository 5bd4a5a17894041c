#pragma once

#include <string>
#include <vector>

namespace kalo::local
{
    /** The names under which this service is reached: the loopback address, "localhost" and "[::1]" with its
        port, plus the address it listens on when that is a particular one. A request whose Host names anything
        else was meant for another site (a web page whose name was rebound to 127.0.0.1, for one), and a form
        posted from a page of another origin was not sent by this service's own pages. */
    class OwnAddress
    {
    public:
        OwnAddress() = default;
        OwnAddress (const std::string& listenHost, int port);

        /** True for a Host header value naming this service (names compared without case). */
        bool isOwnHost (const std::string& hostHeader) const;

        /** True for an Origin header value of this service's own pages. */
        bool isOwnOrigin (const std::string& origin) const;

    private:
        std::vector<std::string> hosts; // lower case, "name:port" (and "name" alone on port 80)
    };
} // namespace kalo::local
