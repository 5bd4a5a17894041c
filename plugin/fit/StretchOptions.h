#pragma once

#include "plugin/fit/TakeFitter.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace kalo
{
    /** What the rendered copy and the live fit share of the stretcher's settings, so that a preview heard
        before the copy is rendered sounds as the copy will. */
    namespace stretchOptions
    {
        using RubberBand::RubberBandStretcher;

        // The rates the stretcher is made for.
        constexpr double minSampleRate = 8000.0;
        constexpr double maxSampleRate = 192000.0;

        inline bool takesRate (double sampleRate) noexcept
        {
            return sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
        }

        /** A fit within the stretcher's reach: a real, positive time ratio and at most an octave either way. */
        inline bool reaches (const FitSettings& settings) noexcept
        {
            return std::isfinite (settings.timeRatio) && settings.timeRatio > 0.0
                   && std::abs (settings.semitones) <= 12;
        }

        /** The finer engine, keeping the vocal's formants when its pitch moves. */
        inline RubberBandStretcher::Options sound (const FitSettings& settings) noexcept
        {
            return RubberBandStretcher::OptionEngineFiner
                   | (settings.keepsFormants() ? RubberBandStretcher::OptionFormantPreserved
                                               : RubberBandStretcher::OptionFormantShifted);
        }

        /** The plug-in writes no log; the stretcher's warnings would go to the host's standard error. */
        class NoLog final : public RubberBandStretcher::Logger
        {
        public:
            void log (const char*) override {}
            void log (const char*, double) override {}
            void log (const char*, double, double) override {}
        };

        inline std::shared_ptr<RubberBandStretcher::Logger> quiet() { return std::make_shared<NoLog>(); }
    } // namespace stretchOptions
} // namespace kalo
