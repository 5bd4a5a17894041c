/*
 * Lists the Host header values that name this service and checks requests against them. The
 * constructor builds the list from loopback names, plus the listen host when it is a specific
 * address. isOwnHost matches a Host header exactly but case-insensitively, and isOwnOrigin does
 * the same for an http Origin.
 */
#include "kalo/local/OwnAddress.h"

#include <algorithm>
#include <cctype>

namespace kalo::local
{
    namespace
    {
        std::string lower (std::string s)
        {
            for (auto& c : s)
                c = (char) std::tolower (static_cast<unsigned char> (c));

            return s;
        }

        bool listensEverywhere (const std::string& host) { return host.empty() || host == "0.0.0.0" || host == "::"; }
    } // namespace

    OwnAddress::OwnAddress (const std::string& listenHost, int port)
    {
        std::vector<std::string> names { "127.0.0.1", "localhost", "[::1]" };

        if (! listensEverywhere (listenHost))
            names.push_back (listenHost.find (':') != std::string::npos ? "[" + lower (listenHost) + "]"
                                                                        : lower (listenHost));

        for (const auto& name : names)
        {
            // Skips a listen host that repeats a loopback name, such as localhost.
            if (std::find (hosts.begin(), hosts.end(), name + ":" + std::to_string (port)) != hosts.end())
                continue;

            hosts.push_back (name + ":" + std::to_string (port));

            // A browser leaves the default port out of the Host header.
            if (port == 80)
                hosts.push_back (name);
        }
    }

    bool OwnAddress::isOwnHost (const std::string& hostHeader) const
    {
        return std::find (hosts.begin(), hosts.end(), lower (hostHeader)) != hosts.end();
    }

    bool OwnAddress::isOwnOrigin (const std::string& origin) const
    {
        const std::string scheme = "http://";
        const auto value = lower (origin);
        // Only the http scheme is accepted. The rest must be exactly a listed host, so a trailing
        // slash or a path fails.
        return value.compare (0, scheme.size(), scheme) == 0 && isOwnHost (value.substr (scheme.size()));
    }
} // namespace kalo::local
