#include "plugin/fit/TakeFitter.h"

#include "plugin/audio/AudioFiles.h"
#include "plugin/fit/StretchOptions.h"
#include "service/PartFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>

namespace kalo
{
    namespace
    {
        using RubberBand::RubberBandStretcher;

        constexpr int bitsPerSample = 24;

        // Samples of all channels together in one block. The processing pass spends a few milliseconds on
        // a block of this size, so a cancel is seen long before 100 ms have passed, whatever the channels.
        constexpr int samplesPerBlock = 2048;
        constexpr int minFramesPerBlock = 256;

        // The study pass reads the file and does little else: well under a hundredth of a render's time (a
        // slow disk makes it more).
        constexpr double studyShare = 0.01;

        // The processing pass stops short of 1, which means the copy is in place.
        constexpr double lastProgressBeforeRename = 0.99;

        juce::String sentenceFor (WriteFailure failure)
        {
            switch (failure)
            {
                case WriteFailure::diskFull:
                case WriteFailure::quotaFull:
                    return fitSentences::diskFull;
                case WriteFailure::fileTooLarge:
                case WriteFailure::wavLimit:
                    return fitSentences::tooLarge;
                case WriteFailure::none:
                case WriteFailure::otherError:
                    break;
            }

            return fitSentences::writeFailed;
        }

        RubberBandStretcher::Options optionsFor (const FitSettings& settings)
        {
            return RubberBandStretcher::OptionProcessOffline | stretchOptions::sound (settings);
        }
    } // namespace

    double FitSettings::pitchScale() const noexcept { return std::pow (2.0, semitones / 12.0); }

    TakeFitter::TakeFitter (juce::File originalFile, juce::File targetFile, FitSettings fitSettings)
        : original (std::move (originalFile))
        , target (std::move (targetFile))
        , settings (fitSettings)
    {
    }

    TakeFitter::Result TakeFitter::run()
    {
        auto result = render();

        if (result.outcome == Outcome::fitted)
            progress.store (1.0);

        return result;
    }

    TakeFitter::Result TakeFitter::render()
    {
        const Result stopped { Outcome::cancelled, {} };
        const auto failed = [] (const juce::String& sentence) { return Result { Outcome::failed, sentence }; };

        if (isCancelled())
            return stopped;

        if (target == original)
            return failed (fitSentences::cantWrite);

        if (! stretchOptions::reaches (settings))
            return failed (fitSentences::outOfReach);

        const auto reader = openAudioFile (original);

        if (reader == nullptr)
            return failed (fitSentences::cantRead);

        const auto sampleRate = reader->sampleRate;

        if (! stretchOptions::takesRate (sampleRate))
            return failed (fitSentences::sampleRate);

        const auto channels = (int) reader->numChannels;
        const auto frames = reader->lengthInSamples;
        const auto blockFrames = juce::jmax (minFramesPerBlock, samplesPerBlock / channels);

        // The copy is opened before the long study pass, so that a folder it can't go into is said at once.
        // The part file outlives the writer, which finishes the header through it.
        PartFile part (target);
        auto stream = part.createStream();

        if (stream == nullptr)
            return failed (fitSentences::cantWrite);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));

        if (writer == nullptr)
            return failed (sentenceFor (part.getFailure()));

        stream.release(); // the writer's now

        RubberBandStretcher stretcher ((size_t) sampleRate, (size_t) channels, stretchOptions::quiet(),
                                       optionsFor (settings), settings.timeRatio, settings.pitchScale());
        stretcher.setMaxProcessSize ((size_t) blockFrames);

        juce::AudioBuffer<float> input (channels, blockFrames), output (channels, blockFrames);

        /** Writes what the stretcher has ready; false when the disk refused it. */
        const auto writeReady = [&]
        {
            for (auto ready = stretcher.available(); ready > 0; ready = stretcher.available())
            {
                const auto got =
                    stretcher.retrieve (output.getArrayOfWritePointers(), (size_t) juce::jmin (ready, blockFrames));

                if (! writer->writeFromFloatArrays (output.getArrayOfReadPointers(), channels, (int) got))
                    return false;
            }

            return true;
        };

        /** One pass over the original: hands each block (read into input) to the step with its frames,
            whether it is the last, and how far through the file the pass is. What ended the pass early, if
            anything did: a cancel, the original or the step. */
        const auto pass = [&] (auto&& step) -> std::optional<Result>
        {
            for (juce::int64 position = 0; position < frames;)
            {
                if (isCancelled())
                    return stopped;

                const auto n = (int) juce::jmin ((juce::int64) blockFrames, frames - position);

                if (! reader->read (input.getArrayOfWritePointers(), channels, position, n))
                    return failed (fitSentences::cantRead);

                position += n;

                if (auto stop = step (n, position >= frames, (double) position / (double) frames))
                    return stop;
            }

            return std::nullopt;
        };

        const auto studied = pass (
            [&] (int n, bool last, double done) -> std::optional<Result>
            {
                stretcher.study (input.getArrayOfReadPointers(), (size_t) n, last);
                progress.store (studyShare * done);
                return std::nullopt;
            });

        if (studied)
            return *studied;

        const auto processed = pass (
            [&] (int n, bool last, double done) -> std::optional<Result>
            {
                stretcher.process (input.getArrayOfReadPointers(), (size_t) n, last);

                if (! writeReady())
                    return failed (sentenceFor (part.getFailure()));

                progress.store (juce::jmin (lastProgressBeforeRename, studyShare + (1.0 - studyShare) * done));
                return std::nullopt;
            });

        if (processed)
            return *processed;

        // The stretcher's last output, which it gives once it has seen the end (-1 when all is out).
        while (stretcher.available() >= 0)
        {
            if (isCancelled())
                return stopped;

            if (stretcher.available() == 0)
                juce::Thread::sleep (1);
            else if (! writeReady())
                return failed (sentenceFor (part.getFailure()));
        }

        writer.reset(); // writes the header's sizes

        if (part.getFailure() != WriteFailure::none)
            return failed (sentenceFor (part.getFailure()));

        if (isCancelled())
            return stopped;

        if (! part.commit())
            return failed (fitSentences::cantWrite);

        return { Outcome::fitted, {} };
    }
} // namespace kalo
