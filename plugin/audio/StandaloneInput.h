#pragma once

namespace kalo
{
    /** True while the standalone app's Settings mute its audio input, as the framework does by default to keep
        a laptop's microphone from howling through its speakers; false in a DAW, where the track's input is the
        DAW's business. Message thread. */
    bool isStandaloneInputMuted();
} // namespace kalo
