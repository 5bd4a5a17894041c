#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kalo::test
{
    /** A host transport whose answer the test sets; an empty answer means "no position this block". */
    class FakePlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> position;

        juce::Optional<PositionInfo> getPosition() const override { return position; }

        static PositionInfo make (bool isPlaying, bool isRecording, juce::Optional<double> seconds,
                                  juce::Optional<double> tempo)
        {
            PositionInfo info;
            info.setIsPlaying (isPlaying);
            info.setIsRecording (isRecording);
            info.setTimeInSeconds (seconds);
            info.setBpm (tempo);
            return info;
        }

        /** Answers hosts give block after block: none, playing, recording, stopped, without a time or a tempo. */
        static std::vector<juce::Optional<PositionInfo>> variedAnswers()
        {
            return { juce::nullopt,
                     make (true, false, 1.5, 120.0),
                     make (false, true, 2.0, 97.5),
                     make (false, false, 0.0, 60.0),
                     make (true, false, {}, 120.0),
                     make (true, false, 3.0, {}),
                     make (false, false, {}, {}) };
        }
    };
} // namespace kalo::test
