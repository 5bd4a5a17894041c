#include "plugin/recording/RecordingWriter.h"

namespace kalo
{
    namespace
    {
        // How long the background thread waits before it looks at the FIFO again when it is empty.
        constexpr int pollIntervalMs = 5;
    } // namespace

    RecordingWriter::RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::TimeSliceThread& t,
                                      int fifoSamples)
        : fileWriter (std::move (writer))
        , thread (t)
        , fifo (fifoSamples)
        , fifoBuffer ((int) fileWriter->getNumChannels(), fifoSamples)
    {
        thread.addTimeSliceClient (this);
    }

    RecordingWriter::~RecordingWriter()
    {
        // Waits for a time slice that is running; nothing can be added to the FIFO any more.
        thread.removeTimeSliceClient (this);

        while (writePending() > 0)
        {
        }

        fileWriter.reset();
    }

    bool RecordingWriter::write (const float* const* channels, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return true;

        // Only this thread adds to the FIFO, so the room seen here can only grow until the copy is done.
        if (fifo.getFreeSpace() < numSamples)
            return false;

        const auto scope = fifo.write (numSamples);

        for (int ch = 0; ch < fifoBuffer.getNumChannels(); ++ch)
        {
            fifoBuffer.copyFrom (ch, scope.startIndex1, channels[ch], scope.blockSize1);
            fifoBuffer.copyFrom (ch, scope.startIndex2, channels[ch] + scope.blockSize1, scope.blockSize2);
        }

        return true;
    }

    int RecordingWriter::useTimeSlice() { return writePending() > 0 ? 0 : pollIntervalMs; }

    int RecordingWriter::writePending()
    {
        const auto scope = fifo.read (fifo.getNumReady());

        if (scope.blockSize1 > 0)
            fileWriter->writeFromAudioSampleBuffer (fifoBuffer, scope.startIndex1, scope.blockSize1);

        if (scope.blockSize2 > 0)
            fileWriter->writeFromAudioSampleBuffer (fifoBuffer, scope.startIndex2, scope.blockSize2);

        return scope.blockSize1 + scope.blockSize2;
    }
} // namespace kalo
