/*
 * Splits one recorded take into pass files, one for each point where a new pass starts, each
 * written as a 24-bit WAV with its own placement. cutPasses works out each pass's span of frames
 * in the take's file and its placement, and writePass copies that span in chunks through a WAV
 * writer, adjusting its front by the placement's shift. The result is all or nothing: when a pass
 * cannot be written, every pass file made before it is removed.
 */
#include "plugin/recording/LoopPasses.h"

#include "plugin/audio/AudioFiles.h"

namespace kalo
{
    namespace
    {
        constexpr int bitsPerSample = 24;
        // Frames copied per read and write, and also the most silence written in front of a pass.
        constexpr int chunkFrames = 65536;

        /** Writes frames [from, to) of the reader into a new file in the folder, after as much silence as the
            placement asks for (or leaving out as many of the first frames). Null when it can't. */
        std::unique_ptr<TakeFile> writePass (juce::AudioFormatReader& reader, juce::int64 from, juce::int64 to,
                                             int shift, const juce::File& folder, const juce::String& name,
                                             juce::int64& framesWritten)
        {
            auto file = TakeFile::create (folder, name);

            if (file == nullptr)
                return nullptr;

            const auto channels = (int) reader.numChannels;

            {
                auto stream = file->createStream();
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    stream != nullptr ? wav.createWriterFor (stream.get(), reader.sampleRate, (unsigned int) channels,
                                                             bitsPerSample, {}, 0)
                                      : nullptr);

                if (writer == nullptr)
                {
                    file->remove();
                    return nullptr;
                }

                // From here the writer owns the stream and deletes it, so the unique_ptr must stop
                // owning it or it would be deleted twice.
                stream.release(); // the writer has it

                juce::AudioBuffer<float> chunk (channels, chunkFrames);
                framesWritten = 0;

                // What is left of a millisecond: silence in front, or the first frames left out.
                if (shift > 0)
                {
                    chunk.clear();
                    // A positive shift of 5 writes 5 frames of zeros before the audio; no more
                    // than chunkFrames zeros are ever written.
                    writer->writeFromAudioSampleBuffer (chunk, 0, juce::jmin (shift, chunkFrames));
                    framesWritten += juce::jmin (shift, chunkFrames);
                }
                else
                {
                    // A negative shift leaves out that many first frames: a shift of -3 starts at
                    // from + 3, never past to.
                    from = juce::jmin (to, from - shift);
                }

                for (auto at = from; at < to;)
                {
                    const auto n = (int) juce::jmin<juce::int64> (chunkFrames, to - at);

                    if (! reader.read (&chunk, 0, n, at, true, true)
                        || ! writer->writeFromAudioSampleBuffer (chunk, 0, n))
                    {
                        // The writer is closed before its file is removed.
                        writer.reset();
                        file->remove();
                        return nullptr;
                    }

                    at += n;
                    framesWritten += n;
                }
            }

            // Checked after the block, once the writer is destroyed and has finished the file, so
            // a failure in that last write is caught too.
            if (file->getFailure() != WriteFailure::none)
            {
                file->remove();
                return nullptr;
            }

            return file;
        }
    } // namespace

    std::optional<std::vector<Pass>> cutPasses (const juce::File& take, const std::vector<PassStart>& starts,
                                                const TakePlacement& firstPlacement, double placementBase,
                                                double minSeconds, const juce::File& folder, const juce::String& stem)
    {
        const auto reader = openAudioFile (take);

        // No readable take, no pass starts or a rate of zero gives nothing at all rather than an
        // empty list.
        if (reader == nullptr || starts.empty() || reader->sampleRate <= 0.0)
            return std::nullopt;

        const auto rate = reader->sampleRate;
        const auto frames = reader->lengthInSamples;
        std::vector<Pass> passes;

        for (size_t i = 0; i < starts.size(); ++i)
        {
            // Recorded sample k is at frame k + shift of the take's file; the first pass keeps its own front.
            const auto from = i == 0 ? juce::int64 (0) : starts[i].sample + firstPlacement.shift;
            // With a shift of 100 and passes starting at samples 0 and 48000, the second pass runs
            // from frame 48100 to the end of the file.
            const auto to = i + 1 < starts.size() ? starts[i + 1].sample + firstPlacement.shift : frames;
            // Both ends are clamped into the file and end never falls before begin, so a start
            // past the file's end gives an empty span that the length check skips.
            const auto begin = juce::jlimit<juce::int64> (0, frames, from);
            const auto end = juce::jlimit<juce::int64> (begin, frames, to);

            // A pass shorter than minSeconds is left out while the names still count by i, so the
            // numbers in the names can skip one.
            if ((double) (end - begin) < minSeconds * rate)
                continue;

            Pass pass;
            // Later passes are placed by their start time less placementBase; the first keeps the
            // placement it was given.
            pass.placement = i == 0 ? firstPlacement : TakePlacement::at (starts[i].seconds - placementBase, rate);

            // The first pass is written with no shift, its span already starting at frame 0 of the
            // take; later ones apply their own placement's shift.
            pass.file = writePass (*reader, begin, end, i == 0 ? 0 : pass.placement.shift, folder,
                                   stem + " pass " + juce::String ((int) i + 1), pass.frames);

            if (pass.file == nullptr)
            {
                for (auto& written : passes)
                    written.file->remove();

                return std::nullopt;
            }

            passes.push_back (std::move (pass));
        }

        return passes;
    }
} // namespace kalo
