#include "support/AudioThreadStates.h"

#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"
#include "support/RecorderProbe.h"
#include "support/StalledDisk.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace kalo::test::audio_thread_states
{
    namespace
    {
        bool waitForState (KaloProcessor& p, int state)
        {
            return runUntil ([&] { return p.recorder.getState() == state; });
        }
    } // namespace

    void passThrough (const BlockFunction& process)
    {
        constexpr int blockSize = 512;
        const auto answers = FakePlayHead::variedAnswers();

        for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
        {
            KaloProcessor processor;
            FakePlayHead playHead;
            ASSERT_TRUE (useLayout (processor, set));
            processor.prepareToPlay (48000.0, blockSize);

            juce::AudioBuffer<float> buffer (set.size(), blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (64);
            buffer.clear();

            for (int round = 0; round < 160; ++round)
            {
                for (const auto length : { blockSize, 1, 0, 333 })
                {
                    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), set.size(), length);

                    for (size_t answer = 0; answer <= answers.size(); ++answer)
                    {
                        if (answer == answers.size())
                        {
                            processor.setPlayHead (nullptr);
                        }
                        else
                        {
                            playHead.position = answers[answer];
                            processor.setPlayHead (&playHead);
                        }

                        process (processor, block, midi);
                    }
                }
            }

            processor.setPlayHead (nullptr);
        }
    }

    void refuseUploads() { KaloApi::appDir().getChildFile ("server.txt").replaceWithText ("http://127.0.0.1:9\n"); }

    kalo::SongRecord song()
    {
        return kalo::SongRecord (juce::JSON::parse (R"({"id":"s1","title":"Night Drive","access":"owner"})"));
    }

    kalo::SongTake take() { return kalo::SongTake (juce::JSON::parse (R"({"id":"t1","number":1})")); }

    bool useLayout (KaloProcessor& processor, const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }

    bool waitUntilTakeIsOver (KaloProcessor& p)
    {
        return runUntil (
            [&]
            {
                const auto state = p.recorder.getState();
                return state == kalo::VocalRecorder::idle || state == kalo::VocalRecorder::failed;
            });
    }

    bool recordASecond (KaloProcessor& p)
    {
        return waitForState (p, kalo::VocalRecorder::recording)
               && runUntil ([&] { return p.recorder.getSamplesRecorded() > (juce::int64) p.getSampleRate(); });
    }

    void everyStateOfATake (KaloProcessor& processor, HostAudioThread& host)
    {
        // Armed with the transport stopped, then armed and disarmed while blocks keep coming.
        processor.recorder.arm (song(), take());
        ASSERT_EQ (processor.recorder.getState(), kalo::VocalRecorder::armed);
        ASSERT_TRUE (host.waitForBlocks (20));

        for (int i = 0; i < 50; ++i)
        {
            processor.recorder.disarm();
            processor.recorder.arm (song(), take());
        }

        // Short takes: recording, the stop transition, and a writer closed and opened again in between.
        for (int i = 0; i < 10; ++i)
        {
            host.play (1.0, 2048 + 512 * i);
            ASSERT_TRUE (host.waitUntilStopped());
            ASSERT_TRUE (waitUntilTakeIsOver (processor));
            processor.recorder.arm (song(), take());
        }

        // A take long enough to keep; for a while the host hands in one channel, and the file has two.
        host.play (0.0);
        ASSERT_TRUE (recordASecond (processor));
        host.setBlockChannels (1);
        ASSERT_TRUE (host.waitForBlocks (20));
        host.setBlockChannels (2);
        host.stop();
        ASSERT_TRUE (host.waitUntilStopped());
        ASSERT_TRUE (waitForState (processor, kalo::VocalRecorder::failed));

        // A stalled disk: blocks are dropped; once it writes again, the audio thread fills the gap with
        // silence before the blocks that follow.
        processor.recorder.arm (song(), take());

        {
            StalledDisk stall (RecorderProbe::diskThread (processor.recorder));
            host.play (0.0);
            ASSERT_TRUE (runUntil ([&] { return processor.recorder.getSamplesRecorded() > 60000; }));
            stall.release();
            ASSERT_TRUE (runUntil ([&] { return processor.recorder.getSamplesRecorded() > 160000; }));
            host.stop();
            ASSERT_TRUE (host.waitUntilStopped());
        }

        ASSERT_TRUE (waitForState (processor, kalo::VocalRecorder::failed));
        ASSERT_TRUE (host.waitForBlocks (20));

        // Blocks without a transport within a take, which plays on through them.
        host.leaveOutTransport (5, 10);
        processor.recorder.arm (song(), take());
        host.play (0.0, (juce::int64) (2 * processor.getSampleRate()));
        ASSERT_TRUE (host.waitUntilStopped());
        ASSERT_TRUE (waitUntilTakeIsOver (processor));
        host.leaveOutTransport (-1, 0);

        // The recording delay measured through a looped-back interface: cancelled on the way, then to its end.
        host.setLoop (HostAudioThread::Loop());
        processor.recordingDelay.startMeasuring();
        ASSERT_TRUE (host.waitForBlocks (30));
        processor.recordingDelay.cancelMeasuring();
        ASSERT_TRUE (host.waitForBlocks (5));
        processor.recordingDelay.startMeasuring();
        ASSERT_TRUE (runUntil ([&] { return ! processor.recordingDelay.isMeasuring(); }, 60000));
        ASSERT_EQ (processor.recordingDelay.inUse().source, kalo::DelayInUse::Source::measured);
        host.setLoop (std::nullopt);
        ASSERT_TRUE (host.waitForBlocks (20));
    }

    void previews (KaloProcessor& processor, HostAudioThread& host, const juce::File& folder)
    {
        const auto longFile = folder.getChildFile ("long.wav");
        const auto shortFile = folder.getChildFile ("short.wav");
        ASSERT_TRUE (writeWav (longFile, noise (2, 480000, 1), 48000.0));
        ASSERT_TRUE (writeWav (shortFile, noise (1, 20000, 2), 44100.0));

        auto& player = processor.previewPlayer;
        auto sounding = [&] { return runUntil ([&] { return player.framesPlayed() > 0; }); };
        auto ended = [&] { return runUntil ([&] { return player.currentFile() == juce::File(); }); };

        player.play (longFile);
        ASSERT_TRUE (sounding());
        player.stop();
        ASSERT_TRUE (ended());

        player.play (longFile);
        ASSERT_TRUE (sounding());
        player.play (shortFile); // replaces the long one while it plays
        ASSERT_TRUE (sounding());
        ASSERT_TRUE (ended()) << "the short file plays to its end";

        player.play (longFile);
        ASSERT_TRUE (sounding());
        host.play (0.0); // the DAW starts: a preview never lands in a recording
        ASSERT_TRUE (ended());

        // A backing track started while the transport plays stops with it; one started before waits for it,
        // here with a lead-in before the file's start.
        player.startBacking (longFile, 0.5);
        ASSERT_TRUE (sounding());
        host.stop();
        ASSERT_TRUE (ended());
        ASSERT_TRUE (host.waitUntilStopped());

        player.startBacking (longFile, -0.2);
        ASSERT_TRUE (host.waitForBlocks (10));
        host.play (0.0);
        ASSERT_TRUE (sounding());
        host.stop();
        ASSERT_TRUE (ended());

        // A fit heard before its copy is rendered: fitted live as it starts, plays, is replaced and ends.
        const auto copy = folder.getChildFile ("short (fitted).wav");
        const kalo::FitSettings fit { 1.25, 2, true };
        player.play ({ folder.getChildFile ("long (fitted).wav"), longFile, fit });
        ASSERT_TRUE (sounding());
        player.play ({ copy, shortFile, fit });
        ASSERT_TRUE (sounding());
        ASSERT_TRUE (ended()) << "the fitted short file plays to its end";

        // A file played along with the DAW: waiting while it stops, in time while it plays, through a jump
        // (the host starts again elsewhere) and a stop, fitted live too.
        player.playAlong (longFile);
        ASSERT_TRUE (host.waitForBlocks (10));
        host.play (1.0);
        ASSERT_TRUE (sounding());
        host.stop();
        ASSERT_TRUE (host.waitUntilStopped());
        host.play (5.0);
        ASSERT_TRUE (host.waitForBlocks (20));
        player.playAlong ({ copy, shortFile, fit });
        ASSERT_TRUE (host.waitForBlocks (20));
        host.stop();
        ASSERT_TRUE (host.waitUntilStopped());
        player.stop();
        ASSERT_TRUE (ended());

        // A file that cannot be read: the audio thread sees a voice that never opens, then none.
        player.play (folder.getChildFile ("missing.wav"));
        ASSERT_TRUE (ended());
        ASSERT_TRUE (host.waitForBlocks (10));
    }

    void standaloneTransport (KaloProcessor& processor, HostAudioThread& host, const juce::File& folder)
    {
        ASSERT_TRUE (processor.hasStandaloneTransport());

        const auto backing = folder.getChildFile ("backing.wav");
        ASSERT_TRUE (writeWav (backing, noise (2, 240000, 3), 44100.0));
        auto& transport = processor.standaloneTransport;

        // Play and Stop with nothing armed.
        transport.play();
        ASSERT_TRUE (runUntil ([&] { return transport.getSeconds() > 0.0; }));
        transport.stop();
        ASSERT_TRUE (host.waitForBlocks (5));

        // Short takes started and ended by the window's buttons.
        for (int i = 0; i < 10; ++i)
        {
            processor.recorder.arm (song(), take());
            transport.play();
            ASSERT_TRUE (waitForState (processor, kalo::VocalRecorder::recording));
            ASSERT_TRUE (host.waitForBlocks (3));
            transport.stop();
            ASSERT_TRUE (waitUntilTakeIsOver (processor));
        }

        // A take sung over the backing track, as the app does it: the track starts with Play, stops with Stop.
        processor.recorder.arm (song(), take());
        processor.previewPlayer.startBacking (backing);
        transport.play();
        ASSERT_TRUE (recordASecond (processor));
        ASSERT_GT (processor.previewPlayer.framesPlayed(), 0);
        transport.stop();
        ASSERT_TRUE (waitForState (processor, kalo::VocalRecorder::failed));
        ASSERT_TRUE (runUntil ([&] { return processor.previewPlayer.currentFile() == juce::File(); }));
        ASSERT_TRUE (host.waitForBlocks (5));
    }
} // namespace kalo::test::audio_thread_states
