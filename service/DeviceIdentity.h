#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** The computer's host name (at most 255 bytes), or empty text when it cannot be read. */
    juce::String readHostName();

    /** How the device introduces itself when it asks to be linked: "KALO plug-in on " + the host name
        cut before its first ".local" (any case). */
    juce::String deviceName (const juce::String& hostName);

    /** A stable, anonymous identifier of the computer: the first 32 lower-case hexadecimal digits of the
        SHA-256 of the lower-case host name without a trailing ".local". */
    juce::String machineId (const juce::String& hostName);
} // namespace kalo
