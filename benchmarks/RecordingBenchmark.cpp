// processBlock while a vocal is being recorded, for stereo 512-sample blocks, against a memcpy of the same
// block measured in the same run. Prints the ratio of the two; the goal is a ratio of at most 2.
//
// Each iteration runs a batch of blocks that fits the recorder's FIFO, then pauses (untimed) so that the
// recorder thread writes the batch out, as it does between blocks in real time. Every block therefore takes
// the path that copies into the FIFO, never the cheaper one that drops a block; the run checks this at the
// end by reading the file back and counting silent samples.
//
// A second reference copies each block into a ring as large as the FIFO, which another thread reads during
// the pauses as the recorder thread does. Handing audio to another thread costs that much whatever the
// recorder does around it; the ratio against it shows what the recorder itself adds.

#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

namespace
{
    constexpr int blockSize = 512;
    constexpr int blocksPerBatch = 32; // 16384 samples: half the FIFO
    constexpr int drainPauseMs = 10;
    constexpr int batches = 300; // the pauses are not timed, so the run is set by count, not by time

    juce::AudioBuffer<float> makeInput()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, blockSize);

        return buffer;
    }

    void pauseForTheRecorder (benchmark::State& state)
    {
        state.PauseTiming();
        juce::Thread::sleep (drainPauseMs);
        state.ResumeTiming();
    }

    void copyBlock (benchmark::State& state)
    {
        const auto in = makeInput();
        juce::AudioBuffer<float> out (2, blockSize);

        for (auto _ : state)
        {
            for (int block = 0; block < blocksPerBatch; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    std::memcpy (out.getWritePointer (ch), in.getReadPointer (ch), blockSize * sizeof (float));

                benchmark::DoNotOptimize (out.getWritePointer (0));
                benchmark::ClobberMemory();
            }

            pauseForTheRecorder (state);
        }
    }

    /** A processor prepared for stereo 512-sample blocks with a host that plays. */
    struct PlayingProcessor
    {
        PlayingProcessor()
        {
            playHead.position = kalo::test::FakePlayHead::make (true, false, 10.0, 120.0);
            processor.setPlayHead (&playHead);
            processor.prepareToPlay (48000.0, blockSize);
        }

        /** Runs the benchmark's batches of blocks through processBlock, pausing between batches. */
        void run (benchmark::State& state)
        {
            for (auto _ : state)
            {
                for (int block = 0; block < blocksPerBatch; ++block)
                {
                    processor.processBlock (buffer, midi);
                    benchmark::DoNotOptimize (buffer.getWritePointer (0));
                    benchmark::ClobberMemory();
                }

                pauseForTheRecorder (state);
            }
        }

        KaloProcessor processor;
        kalo::test::FakePlayHead playHead;
        juce::AudioBuffer<float> buffer = makeInput();
        juce::MidiBuffer midi;
    };

    void processBlockNotRecording (benchmark::State& state) { PlayingProcessor().run (state); }

    /** Reads a region of the ring on its own thread when asked, as the recorder thread reads the FIFO. */
    class RingReader final : private juce::Thread
    {
    public:
        explicit RingReader (const juce::AudioBuffer<float>& r)
            : juce::Thread ("ring reader")
            , ring (r)
        {
            startThread();
        }

        ~RingReader() override { stopThread (2000); }

        void readBatch (int start)
        {
            from = start;
            notify();
            finished.wait (2000);
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                wait (-1);

                if (threadShouldExit())
                    return;

                float sum = 0.0f;

                for (int ch = 0; ch < ring.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize * blocksPerBatch; ++i)
                        sum += ring.getSample (ch, (from + i) % ring.getNumSamples());

                benchmark::DoNotOptimize (sum);
                finished.signal();
            }
        }

        const juce::AudioBuffer<float>& ring;
        int from = 0;
        juce::WaitableEvent finished;
    };

    void copyBlockIntoARing (benchmark::State& state)
    {
        const auto in = makeInput();
        juce::AudioBuffer<float> ring (2, 32768);
        ring.clear();
        RingReader reader (ring);
        int position = 0;

        for (auto _ : state)
        {
            const auto start = position;

            for (int block = 0; block < blocksPerBatch; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    std::memcpy (ring.getWritePointer (ch, position), in.getReadPointer (ch),
                                 blockSize * sizeof (float));

                position = (position + blockSize) % ring.getNumSamples();
                benchmark::DoNotOptimize (ring.getWritePointer (0));
                benchmark::ClobberMemory();
            }

            state.PauseTiming();
            reader.readBatch (start);
            juce::Thread::sleep (drainPauseMs);
            state.ResumeTiming();
        }
    }

    juce::int64 silentSamples = -1;
    juce::int64 recordedSamples = 0;

    void processBlockRecording (benchmark::State& state)
    {
        PlayingProcessor playing;
        auto& [processor, playHead, buffer, midi] = playing;

        processor.recorder.arm (juce::JSON::parse (R"({"id":"s1","title":"Benchmark","access":"owner"})"),
                                juce::JSON::parse (R"({"id":"t1","number":1})"));

        playing.run (state);

        // Stop, let the take close (the upload fails: nothing listens), and read back what was written.
        playHead.position = kalo::test::FakePlayHead::make (false, false, 10.0, 120.0);
        processor.processBlock (buffer, midi);
        kalo::test::runUntil ([&] { return processor.recorder.getState() == kalo::VocalRecorder::failed; }, 60000);

        recordedSamples = processor.recorder.getSamplesRecorded();
        const auto kept = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                              .findChildFiles (juce::File::findFiles, true, "*.wav");
        juce::WavAudioFormat format;

        if (kept.size() == 1)
        {
            if (std::unique_ptr<juce::AudioFormatReader> reader {
                    format.createReaderFor (kept[0].createInputStream().release(), true) })
            {
                juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
                silentSamples = 0;

                for (int i = 0; i < audio.getNumSamples(); ++i)
                    if (audio.getSample (0, i) == 0.0f)
                        ++silentSamples;
            }

            kept[0].deleteFile();
        }
    }

    BENCHMARK (copyBlock)->Unit (benchmark::kMicrosecond)->Iterations (batches);
    BENCHMARK (copyBlockIntoARing)->Unit (benchmark::kMicrosecond)->Iterations (batches);
    BENCHMARK (processBlockNotRecording)->Unit (benchmark::kMicrosecond)->Iterations (batches);
    BENCHMARK (processBlockRecording)->Unit (benchmark::kMicrosecond)->Iterations (batches);

    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }

        std::map<std::string, double> times;
    };
} // namespace

int main (int argc, char** argv)
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    // Uploads fail at once: nothing listens there.
    KaloApi::appDir().getChildFile ("server.txt").replaceWithText ("http://127.0.0.1:9\n");

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;

    if (t.count ("copyBlock") != 0 && t.count ("copyBlockIntoARing") != 0 && t.count ("processBlockRecording") != 0)
        std::cout << "processBlock while recording / memcpy time ratio: " << t["processBlockRecording"] / t["copyBlock"]
                  << " (goal <= 2)\n"
                  << "processBlock while recording / memcpy into a ring another thread reads: "
                  << t["processBlockRecording"] / t["copyBlockIntoARing"] << "\n"
                  << "samples recorded in the last run: " << recordedSamples
                  << ", of which dropped for lack of FIFO room: " << silentSamples << std::endl;

    return 0;
}
