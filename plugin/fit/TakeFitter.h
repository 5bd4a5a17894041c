#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace kalo
{
    /** How one file of a take is stretched and shifted. */
    struct FitSettings
    {
        double timeRatio = 1.0; // the fitted length over the original's: the take's tempo over the target tempo
        int semitones = 0;      // up when above 0
        bool vocal = false;     // the vocal channel keeps its formants when the pitch moves

        double pitchScale() const noexcept;
        bool keepsFormants() const noexcept { return vocal && semitones != 0; }
    };

    /** The sentences a fit ends with when it fails, for the file's row. */
    namespace fitSentences
    {
        inline const juce::String cantRead ("Could not read the original file.");
        inline const juce::String diskFull ("The disk is full: nothing was written.");
        inline const juce::String cantWrite ("KALO cannot write to the song's folder.");
        inline const juce::String writeFailed ("The fitted file could not be written: nothing was written.");
        inline const juce::String tooLarge ("The fitted file would be larger than a WAV file can be.");
        inline const juce::String sampleRate ("KALO cannot fit audio at this file's sample rate.");
        inline const juce::String outOfReach ("KALO cannot fit this take that far.");
    } // namespace fitSentences

    /** Renders the fitted copy of one fetched take file (WAV or MP3) as a 24-bit WAV with the original's
        sample rate and channels, at the quality of an offline stretcher that sees the whole file first: a
        study pass over the original, then the processing pass, both read from disk block by block, so a
        take of any length costs the same memory.

        The copy is written beside the target under a name of its own and renamed onto the target only
        once it is complete: a cancelled or failed fit leaves nothing behind, and the original is only
        ever read.

        run() blocks its thread (a worker's, never the message or audio thread) for about as long as the
        audio lasts times the stretcher's cost; cancel() and getProgress() may be called from any thread
        meanwhile. One object renders once.
    */
    class TakeFitter final
    {
    public:
        TakeFitter (juce::File original, juce::File target, FitSettings);

        enum class Outcome
        {
            fitted,
            cancelled,
            failed
        };

        struct Result
        {
            Outcome outcome = Outcome::failed;
            juce::String error; // one of fitSentences when failed
        };

        /** Renders the copy; the target is there (replaced if it was) only when this returns fitted. */
        Result run();

        /** Stops a run within one block (a few milliseconds), or a run that has not started yet. */
        void cancel() noexcept { cancelled.store (true); }

        bool isCancelled() const noexcept { return cancelled.load(); }

        /** 0 … 1 across both passes; 1 once the copy has its name. */
        double getProgress() const noexcept { return progress.load(); }

        const juce::File& getTarget() const noexcept { return target; }

    private:
        Result render();

        const juce::File original, target;
        const FitSettings settings;
        std::atomic<bool> cancelled { false };
        std::atomic<double> progress { 0.0 };

        JUCE_DECLARE_NON_COPYABLE (TakeFitter)
    };
} // namespace kalo
