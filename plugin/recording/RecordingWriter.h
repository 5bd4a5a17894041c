#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace kalo
{
    /** An audio file writer that the audio thread feeds through a FIFO and a background thread writes out.

        It works as juce::AudioFormatWriter::ThreadedWriter does, except that the audio thread never wakes
        the background thread: that wake-up takes a mutex and makes a system call on every block. The
        background thread looks at the FIFO every few milliseconds instead, far more often than the FIFO
        can fill (32768 samples last 0.68 s at 48 kHz).
    */
    class RecordingWriter final : private juce::TimeSliceClient
    {
    public:
        RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::TimeSliceThread& thread,
                         int fifoSamples);

        /** Writes everything still in the FIFO, then closes the file. */
        ~RecordingWriter() override;

        /** Copies a block into the FIFO when all of it fits, and returns false, copying nothing, when it
            does not. Real-time safe: no allocation, no lock, no system call. */
        bool write (const float* const* channels, int numSamples) noexcept;

        int getNumChannels() const noexcept { return fifoBuffer.getNumChannels(); }

        /** The samples waiting in the FIFO for the background thread. Real-time safe. */
        int getNumWaiting() const noexcept { return fifo.getNumReady(); }

    private:
        int useTimeSlice() override;

        /** Writes what the FIFO holds to the file; returns the number of samples written. */
        int writePending();

        std::unique_ptr<juce::AudioFormatWriter> fileWriter;
        juce::TimeSliceThread& thread;
        juce::AbstractFifo fifo;
        juce::AudioBuffer<float> fifoBuffer;

        JUCE_DECLARE_NON_COPYABLE (RecordingWriter)
    };
} // namespace kalo
