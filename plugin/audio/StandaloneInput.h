#pragma once

#include "plugin/recording/RecordingDelay.h"

#include <optional>

namespace kalo
{
    /** True while the standalone app's Settings mute its audio input, as the framework does by default to keep
        a laptop's microphone from howling through its speakers; false in a DAW, where the track's input is the
        DAW's business. Message thread. */
    bool isStandaloneInputMuted();

    /** The standalone app's audio device's round trip: its input and output latency and the block it adds,
        which a singer's voice reaches the app late by; nothing without a device, and in a DAW. Message thread. */
    std::optional<DeviceRoundTrip> standaloneDeviceRoundTrip();
} // namespace kalo
