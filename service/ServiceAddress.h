#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** True when the bearer token may travel to this address: over https, or over plain http only to this
        computer itself (127.0.0.0/8, ::1 or localhost), as when developing against a local service.

        An address without a scheme counts as plain http, which is how the network layer reads it.
        Anything that is not plainly one of these, including a host hidden behind user information,
        counts as remote.
    */
    bool isTrustedServiceAddress (const juce::String& base);
} // namespace kalo
