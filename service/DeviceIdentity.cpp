/*
 * Turns the computer's host name into the name and anonymous identifier the device shows when
 * linking; callers read the host name once and pass it to both.
 */
#include "service/DeviceIdentity.h"

#include "service/FileNames.h"

#if JUCE_WINDOWS
    #include <juce_core/juce_core.h>
#else
    #include <unistd.h>
#endif

namespace kalo
{
    juce::String readHostName()
    {
#if JUCE_WINDOWS
        return juce::SystemStats::getComputerName();
#else
        char name[256] = {};

        // Passing one byte less than the zeroed buffer keeps a terminator even if a long name is
        // cut.
        if (::gethostname (name, sizeof (name) - 1) != 0)
            return {};

        return juce::String::fromUTF8 (name);
#endif
    }

    juce::String deviceName (const juce::String& hostName)
    {
        const auto cut = hostName.indexOfIgnoreCase (".local");
        // "Studio.local" gives "KALO plug-in on Studio".
        return "KALO plug-in on " + (cut >= 0 ? hostName.substring (0, cut) : hostName);
    }

    juce::String machineId (const juce::String& hostName)
    {
        auto name = hostName.toLowerCase();

        if (name.endsWith (".local"))
            name = name.dropLastCharacters (6);

        // 32 digits are the hash's first 16 bytes.
        return sha256Hex (name).substring (0, 32);
    }
} // namespace kalo
