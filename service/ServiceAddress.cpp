/*
 * Decides whether a service address may receive the bearer token. The scheme is read from before
 * "://" and taken as http when absent. https is always accepted, and http only when hostOf yields
 * a loopback host. hostOf drops the path, query, fragment, everything up to the last '@', and the
 * port or IPv6 brackets.
 */
#include "service/ServiceAddress.h"

namespace kalo
{
    namespace
    {
        bool isLoopbackIPv4 (const juce::String& host)
        {
            const auto parts = juce::StringArray::fromTokens (host, ".", {});

            // "127.1" has two parts, so it is rejected even though some resolvers accept it.
            if (parts.size() != 4)
                return false;

            for (const auto& part : parts)
                if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789")
                    || part.getIntValue() > 255)
                    return false;

            // Every 127.x.y.z address counts, for example 127.0.0.5.
            return parts[0].getIntValue() == 127;
        }

        bool isLoopbackHost (const juce::String& host)
        {
            return host == "localhost" || host == "::1" || isLoopbackIPv4 (host);
        }

        /** The host of an address, lower case, without brackets, port or user information. */
        juce::String hostOf (const juce::String& afterScheme)
        {
            const auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                                       .upToFirstOccurrenceOf ("?", false, false)
                                       .upToFirstOccurrenceOf ("#", false, false);

            const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);

            // "[::1]:8080" yields "::1".
            if (hostAndPort.startsWithChar ('['))
                return hostAndPort.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);

            return hostAndPort.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        }
    } // namespace

    bool isTrustedServiceAddress (const juce::String& base)
    {
        const auto schemeEnd = base.indexOf ("://");
        const auto scheme = schemeEnd >= 0 ? base.substring (0, schemeEnd).toLowerCase() : juce::String ("http");
        // Without a scheme the whole string is the rest: "localhost:3000/api" is treated as http
        // to "localhost" and accepted.
        const auto rest = schemeEnd >= 0 ? base.substring (schemeEnd + 3) : base;

        if (scheme == "https")
            return true;

        return scheme == "http" && isLoopbackHost (hostOf (rest));
    }
} // namespace kalo
