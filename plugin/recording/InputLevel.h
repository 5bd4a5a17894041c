#pragma once

#include <array>

namespace kalo
{
    /** What came in at the input since it was last read, as the audio thread measured it while a take was armed
        or recorded: what the record panel's meter and its warnings are drawn from. */
    struct InputLevel
    {
        static constexpr int maxChannels = 8;

        /** At or above this (full scale is 1) a sample is taken as clipped: a converter's top code, or audio
            that reached full scale somewhere before KALO and was cut there. */
        static constexpr float clipLevel = 0.999f;

        /** Below this (-80 dB full scale) a block holds nothing a singer sent: exact zeros from a muted or
            unrouted input, or the hiss of an interface with nothing plugged in. */
        static constexpr float soundLevel = 1.0e-4f;

        std::array<float, maxChannels> peaks {}; // the highest magnitude of each channel since the last reading
        int channels = 0;                        // how many channels the host hands in
        bool clipped = false;                    // a sample reached clipLevel since the last reading
        double silentSeconds = 0.0;              // of the take being recorded, since a block last held sound
    };
} // namespace kalo
