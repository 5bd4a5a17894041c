#pragma once

#include "plugin/recording/VocalRecorder.h"

namespace kalo::test
{
    /** What tests and the snapshot tool reach inside a recorder that nothing else may: the thread that writes
        its takes to disk, to stall it, and a state shown without a take behind it, to see the record panel
        in it. */
    struct RecorderProbe
    {
        static juce::TimeSliceThread& diskThread (VocalRecorder& recorder) { return recorder.recorderThread; }

        /** The state the record panel shows, with no take behind it: nothing is opened or closed. */
        static void setState (VocalRecorder& recorder, VocalRecorder::State state)
        {
            recorder.recordState = state;
            recorder.changes.sendChangeMessage();
        }

        /** True while the recorder's own timer runs: only while a take is under way. */
        /** The samples a take has waiting for the disk thread (0 without a take), read as the audio thread
            reads the writer: only when the lock is free at once. */
        static int samplesWaitingForDisk (VocalRecorder& recorder)
        {
            const juce::SpinLock::ScopedTryLockType sl (recorder.writerLock);
            return sl.isLocked() && recorder.activeWriter != nullptr ? recorder.activeWriter->getNumWaiting() : 0;
        }

        static bool isTicking (const VocalRecorder& recorder) { return recorder.isTimerRunning(); }

        /** The length of the take the record panel shows while recording. */
        static void setSamplesRecorded (VocalRecorder& recorder, juce::int64 samples)
        {
            recorder.samplesRecorded = samples;
        }
    };
} // namespace kalo::test
