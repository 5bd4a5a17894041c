/*
 * Plays a PositionableAudioSource through a real-time stretcher, turning original frames into
 * fitted ones on demand. The constructor and seek both end in startFresh, which feeds the
 * stretcher its start pad of silence and records the start delay to drop. getNextAudioBlock pulls
 * whatever output is ready, calls feed when none is, trims the delay into the block's own space,
 * and fills any frames after the end with silence. `in`, `toTrim` and `inputEnded` are shared by
 * these steps.
 */
#include "plugin/fit/LiveFit.h"

#include "plugin/fit/StretchOptions.h"

#include <cmath>

namespace kalo
{
    namespace
    {
        using RubberBand::RubberBandStretcher;

        // Frames handed to the stretcher at once, and so the most it is ever asked to take.
        constexpr int maxFeed = 2048;

        constexpr int channels = 2;
    } // namespace

    LiveFit::LiveFit (juce::PositionableAudioSource& source, double sampleRate, FitSettings fitSettings)
        : input (source)
        , settings (fitSettings)
        , stretcher (std::make_unique<RubberBandStretcher> (
              (size_t) sampleRate, (size_t) channels, stretchOptions::quiet(),
              RubberBandStretcher::OptionProcessRealTime | stretchOptions::sound (fitSettings), fitSettings.timeRatio,
              fitSettings.pitchScale()))
        , in (channels, maxFeed)
    {
        // feed and startFresh never hand over more than maxFeed frames per process call, matching
        // this limit.
        stretcher->setMaxProcessSize ((size_t) maxFeed);
        startFresh();
    }

    LiveFit::~LiveFit() = default;

    bool LiveFit::canFit (double sampleRate, const FitSettings& fit) noexcept
    {
        return stretchOptions::takesRate (sampleRate) && stretchOptions::reaches (fit);
    }

    juce::int64 LiveFit::fittedLength (juce::int64 originalFrames) const noexcept
    {
        // Rounded up: 44100 frames at a ratio of 1.2 give 52920.
        return (juce::int64) std::ceil ((double) originalFrames * settings.timeRatio);
    }

    void LiveFit::seek (juce::int64 fittedFrame)
    {
        // Drops the input and output buffered for the old position, so none of it is heard after
        // the seek.
        stretcher->reset();
        // Maps back to the original's time: fitted frame 52920 at ratio 1.2 reads from frame
        // 44100.
        input.setNextReadPosition ((juce::int64) std::llround ((double) fittedFrame / settings.timeRatio));
        startFresh();
    }

    void LiveFit::startFresh()
    {
        // In real-time mode the stretcher leaves its start to the caller: silence fed ahead of the input, and
        // its delay cut from the output, put the output's first frame where the input's is.
        inputEnded = false;
        // Zeroed, so the pad below feeds silence.
        in.clear();

        // Fed in slices of at most maxFeed to stay within the stretcher's process size.
        for (auto pad = (int) stretcher->getPreferredStartPad(); pad > 0;)
        {
            const auto n = juce::jmin (pad, maxFeed);
            stretcher->process (in.getArrayOfReadPointers(), (size_t) n, false);
            pad -= n;
        }

        toTrim = stretcher->getStartDelay();
    }

    void LiveFit::feed()
    {
        // Asks for at least one frame even when the stretcher requests none.
        const auto wanted = juce::jlimit (1, maxFeed, (int) stretcher->getSamplesRequired());
        const auto left = input.getTotalLength() - input.getNextReadPosition();
        const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) wanted, left);

        // Cleared so frames the source leaves unwritten are silence.
        in.clear();

        if (n > 0)
            input.getNextAudioBlock (juce::AudioSourceChannelInfo (&in, 0, n));

        // Marks the last input once this slice reaches the end; with nothing left, n is 0 and the
        // final call only flushes the stretcher.
        inputEnded = n >= left;
        stretcher->process (in.getArrayOfReadPointers(), (size_t) n, inputEnded);
    }

    void LiveFit::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        auto done = 0;
        float* out[channels] {};

        while (done < info.numSamples)
        {
            const auto available = stretcher->available();

            // A negative count means the stretcher has given its last frame after the final input.
            if (available < 0 || (available == 0 && inputEnded))
                break;

            if (available == 0)
            {
                feed();
                continue;
            }

            // A one-channel buffer takes both stretcher channels into channel 0.
            for (int ch = 0; ch < channels; ++ch)
                out[ch] = info.buffer->getWritePointer (juce::jmin (ch, info.buffer->getNumChannels() - 1),
                                                        info.startSample + done);

            if (toTrim > 0)
            {
                // Trimmed into the block's own space, which the fitted frames then overwrite.
                const auto n = juce::jmin ((size_t) available, toTrim, (size_t) (info.numSamples - done));
                // done does not advance, so the next retrieve overwrites the trimmed frames.
                toTrim -= stretcher->retrieve (out, n);
                continue;
            }

            const auto n = juce::jmin ((size_t) available, (size_t) (info.numSamples - done));
            done += (int) stretcher->retrieve (out, n);
        }

        // After the input ends, the rest of the block is zeroed in every channel.
        if (done < info.numSamples)
            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                info.buffer->clear (ch, info.startSample + done, info.numSamples - done);
    }
} // namespace kalo
