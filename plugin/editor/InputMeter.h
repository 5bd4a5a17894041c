#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/recording/InputLevel.h"

namespace kalo
{
    /** The record panel's input meter: a bar a channel, on a decibel scale, that jumps up to each peak, falls
        back slowly, and leaves a mark at the highest peak for a moment so that a short one can be seen. It
        repaints only when what it draws has changed. */
    class InputMeter final : public juce::Component
    {
    public:
        InputMeter();

        /** The peaks measured since the last call, at this time on the millisecond counter. */
        void show (const InputLevel&, juce::uint32 nowMs);

        /** Nothing measured: the bars and marks go. */
        void clear();

        /** True while a bar still falls or a mark is still held: something on the meter moves. */
        bool isMoving() const noexcept;

        int getNumChannels() const noexcept { return numChannels; }

        /** A channel's bar and held mark, in decibels full scale; the scale's floor when nothing shows. */
        float barDecibels (int channel) const noexcept;
        float heldDecibels (int channel) const noexcept;

        static constexpr float floorDecibels = -60.0f;
        static constexpr float fallDecibelsPerSecond = 24.0f;
        static constexpr juce::uint32 holdMs = 1500;

        void paint (juce::Graphics&) override;

    private:
        struct Channel
        {
            float bar = floorDecibels;
            float held = floorDecibels;
            juce::uint32 heldAt = 0;
        };

        /** Where a level falls on the bar's width, 0 at the floor and 1 at full scale. */
        static float proportionOf (float decibels) noexcept;

        std::array<Channel, InputLevel::maxChannels> channels;
        int numChannels = 0;
        juce::uint32 lastShownMs = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputMeter)
    };
} // namespace kalo
