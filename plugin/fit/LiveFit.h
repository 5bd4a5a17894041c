#pragma once

#include "plugin/fit/TakeFitter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace RubberBand
{
    class RubberBandStretcher;
}

namespace kalo
{
    /** A take fitted as it plays: the stretcher's real-time mode, with the engine and settings of the rendered
        copy, between a file's reader and whatever plays it, so that a fit is heard the moment it is asked for
        rather than once the copy is rendered.

        Its output is in the fitted copy's time: frame n is where the copy has frame n. The stretcher's own
        start delay is fed and trimmed here, so a start or a seek lands exactly. It costs a share of one core
        while it plays and belongs on a reading thread (a preview's), never the audio thread: it allocates as
        it starts and seeks.

        Stereo: the input source fills two channels (a mono file's reader gives its channel to both).
    */
    class LiveFit final : public juce::AudioSource
    {
    public:
        /** input plays the original at sampleRate; it is read from here only. */
        LiveFit (juce::PositionableAudioSource& input, double sampleRate, FitSettings);
        ~LiveFit() override;

        /** True when the stretcher can fit at this rate and this far. */
        static bool canFit (double sampleRate, const FitSettings&) noexcept;

        /** Starts again from this frame of the fitted time. */
        void seek (juce::int64 fittedFrame);

        /** The fitted length of an original of this many frames. */
        juce::int64 fittedLength (juce::int64 originalFrames) const noexcept;

        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    private:
        void startFresh();
        void feed();

        juce::PositionableAudioSource& input;
        const FitSettings settings;
        std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
        juce::AudioBuffer<float> in;
        size_t toTrim = 0; // output frames still to drop before the fitted time's first
        bool inputEnded = false;

        JUCE_DECLARE_NON_COPYABLE (LiveFit)
    };
} // namespace kalo
