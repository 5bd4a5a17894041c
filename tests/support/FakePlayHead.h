#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
    };
} // namespace kalo::test
