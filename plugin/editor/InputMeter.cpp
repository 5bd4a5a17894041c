/*
 * Shows one horizontal decibel bar per input channel, stacked top to bottom. Each show() call
 * moves every bar up to its new peak or lets it fall at a fixed rate for the time since the last
 * call, and holds a mark at the recent highest level. A repaint is asked for only when a bar or
 * mark has moved by at least half a pixel. clear() resets all state, so the next show() starts
 * with no fall. paint() reads only the stored bars and marks.
 */
#include "plugin/editor/InputMeter.h"

#include "plugin/editor/Palette.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kalo
{
    namespace
    {
        // Above these the bar warns: loud enough to be near trouble, and at full scale.
        constexpr float hotDecibels = -6.0f;
        // A gain of 1.0 gives 0 dB, which passes this threshold, so any bar or mark at full gain
        // turns red.
        constexpr float fullDecibels = -0.01f;

        // Pixels between channel rows.
        constexpr int channelGap = 2;
    } // namespace

    InputMeter::InputMeter()
    {
        // Clicks pass through to whatever lies beneath, and the parent paints behind the empty
        // part of each row.
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    float InputMeter::proportionOf (float decibels) noexcept
    {
        // Maps the floor to 0 and 0 dB to 1, clamping outside that range: with a floor of -60, -30
        // dB gives 0.5 and -6 dB gives 0.9.
        return juce::jlimit (0.0f, 1.0f, (decibels - floorDecibels) / -floorDecibels);
    }

    void InputMeter::show (const InputLevel& level, juce::uint32 nowMs)
    {
        // The first call after construction or clear() has no fall. Unsigned subtraction keeps the
        // difference right across a wrap of the counter. For example, 100 ms at 24 dB/s gives a
        // 2.4 dB fall.
        const auto elapsedMs = lastShownMs == 0 ? 0u : nowMs - lastShownMs;
        const auto fall = fallDecibelsPerSecond * (float) elapsedMs / 1000.0f;
        lastShownMs = nowMs;

        // A change in channel count forces a repaint even if no level moved.
        const auto channelsNow = juce::jlimit (0, InputLevel::maxChannels, level.channels);
        auto changed = channelsNow != numChannels;
        numChannels = channelsNow;

        for (int ch = 0; ch < InputLevel::maxChannels; ++ch)
        {
            auto& c = channels[(size_t) ch];
            // Channels past the current count get the floor, so their bars fall away instead of
            // vanishing.
            const auto peak = ch < numChannels
                                  ? juce::Decibels::gainToDecibels (level.peaks[(size_t) ch], floorDecibels)
                                  : floorDecibels;
            // The bar jumps up to a louder peak and otherwise falls: a bar at -10 dB, a 2.4 dB
            // fall and a peak of -20 dB give -12.4 dB.
            const auto bar = juce::jmax (peak, c.bar - fall);
            auto held = c.held;

            // The mark is replaced by a peak that reaches it, or after holdMs has passed. Taking
            // the higher of the peak and the bar keeps the mark from sitting below the bar.
            if (peak >= held || nowMs - c.heldAt > holdMs)
            {
                held = juce::jmax (peak, bar);
                c.heldAt = nowMs;
            }

            // Repainted only for a change a pixel could show.
            const auto width = (float) getWidth();
            // On a 200 px meter with a -60 dB floor, a 0.2 dB move is 0.67 px, so it repaints.
            changed = changed || std::abs (proportionOf (bar) - proportionOf (c.bar)) * width >= 0.5f
                      || std::abs (proportionOf (held) - proportionOf (c.held)) * width >= 0.5f;

            c.bar = bar;
            c.held = held;
        }

        if (changed)
            repaint();
    }

    void InputMeter::clear()
    {
        // Repaints only if something was drawn. isMoving() checks every slot, including slots past
        // the count.
        const auto wasShowing = numChannels > 0 || isMoving();
        channels = {};
        numChannels = 0;
        lastShownMs = 0;

        if (wasShowing)
            repaint();
    }

    bool InputMeter::isMoving() const noexcept
    {
        // Scans all slots rather than just the first numChannels, since unused slots may still be
        // falling.
        return std::any_of (channels.begin(), channels.end(),
                            [] (const Channel& c) { return c.bar > floorDecibels || c.held > floorDecibels; });
    }

    float InputMeter::barDecibels (int channel) const noexcept
    {
        // An out-of-range channel, or one past the current count, reads as the floor.
        return juce::isPositiveAndBelow (channel, numChannels) ? channels[(size_t) channel].bar : floorDecibels;
    }

    float InputMeter::heldDecibels (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, numChannels) ? channels[(size_t) channel].held : floorDecibels;
    }

    void InputMeter::paint (juce::Graphics& g)
    {
        if (numChannels == 0)
            return;

        const auto area = getLocalBounds().toFloat();
        // The rows share the height left after the gaps: a 20 px meter with 2 channels gives 9 px
        // each, and jmax keeps every row at least 1 px high.
        const auto rowHeight = (area.getHeight() - (float) (channelGap * (numChannels - 1))) / (float) numChannels;
        const auto hotX = area.getX() + area.getWidth() * proportionOf (hotDecibels);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto& c = channels[(size_t) ch];
            const auto row = area.withY (area.getY() + (float) ch * (rowHeight + (float) channelGap))
                                 .withHeight (juce::jmax (1.0f, rowHeight));

            g.setColour (ink);
            g.fillRect (row);

            // Quiet to loud in the panel's text colour, the top 6 dB in the accent, and red at full scale.
            const auto barRight = row.getX() + row.getWidth() * proportionOf (c.bar);
            // At full scale the whole bar is red, not just its top.
            g.setColour (c.bar >= fullDecibels ? rec : dust);
            g.fillRect (row.withRight (juce::jmin (barRight, hotX)));

            if (barRight > hotX)
            {
                g.setColour (c.bar >= fullDecibels ? rec : ember);
                g.fillRect (row.withLeft (hotX).withRight (barRight));
            }

            if (c.held > floorDecibels)
            {
                // The 2 px mark's travel is shortened by its width, so at full scale it still ends
                // inside the row.
                const auto heldX = row.getX() + (row.getWidth() - 2.0f) * proportionOf (c.held);
                g.setColour (c.held >= fullDecibels ? rec : paper);
                g.fillRect (row.withLeft (heldX).withWidth (2.0f));
            }
        }
    }
} // namespace kalo
