/*
 * Tests the files pane of the editor opened on the demo song's first take. They cover fetches that
 * report progress as a percentage or as a byte count, waveforms drawn from fetched files, and
 * previews started and stopped from buttons and keys. They also cover the standalone's
 * backing-track playback. BrowseTest sets the processor's song, take and format before opening the
 * editor, can slow the service's file downloads so that intermediate statuses show, and can drive
 * processBlock by hand. ListeningHost runs the processor on a host audio thread and keeps each
 * output block made while the transport plays, tagged with its position, so output can be checked
 * sample by sample against a known mix.
 */
#include "editor/EditorFixture.h"
#include "support/HostAudioThread.h"
#include "support/TestAudio.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;
    using kalo::local::Fault;

    /** The files pane of Night Drive's first take, with helpers to watch a fetch and to feed the audio. */
    class BrowseTest : public EditorTest
    {
    protected:
        // Song, take and format are set before openReady, so the editor and its rows are built for
        // them. A second call closes the editor and builds a new one, so the rows see files
        // written to disk in between.
        KaloEditor& openOnNightDrive (bool wav = true)
        {
            processor().song = demo::nightDriveId;
            processor().track = demo::nightDriveTake1;
            processor().wav = wav;
            // Prepared at 48 kHz with 512-sample blocks, the same size as the buffers that
            // playUntil and ListeningHost pass in.
            processor().prepareToPlay (48000.0, 512);
            return openReady();
        }

        // Asks the processor's client where this row's file lives for the current format, so a
        // test can put known content there before the editor looks.
        juce::File target (const char* fileKey)
        {
            auto& r = row (fileKey);
            return processor().api.targetFor (r.getSong().json(), r.getTake().json(), r.getFileInfo().json(),
                                              processor().wav);
        }

        /** Slows downloads down to a trickle, announcing their length or not. */
        void dripDownloads (bool withoutLength = false)
        {
            Fault fault;
            // Each GET to the file endpoint is delivered 32768 bytes at a time with a 40 ms pause
            // between pieces, so a fetch spans many message-loop turns and shows several statuses.
            fault.dripChunkBytes = 32768;
            fault.dripDelayMs = 40;
            fault.withoutLength = withoutLength;
            service->setFault ("GET", "/api/desktop/file", fault);
        }

        /** Runs the audio callback a block at a time (silence in) until the condition holds. */
        bool playUntil (const std::function<bool()>& condition)
        {
            // One stereo 512-sample buffer is reused for every block. It is cleared each time so
            // the processor's input is silence rather than its previous output.
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            // Each check runs exactly one audio block and then tests the condition. The result is
            // runUntil's, so a condition that never holds fails the caller's assertion.
            return runUntil (
                [&]
                {
                    buffer.clear();
                    processor().processBlock (buffer, midi);
                    return condition();
                });
        }

        static bool isPercentStatus (const juce::String& text)
        {
            // A progress status is the fixed prefix, with its trailing space, followed by text
            // ending in a percent sign. Byte-count statuses share the prefix but end in KB or MB,
            // and AFetchWithoutALengthShowsTheBytesReceived relies on that difference.
            return text.startsWith (juce::String::fromUTF8 ("Getting WAV\xe2\x80\xa6 ")) && text.endsWithChar ('%');
        }
    };

    /** A host that also keeps every block the plug-in put out while its transport played, with where the
        transport was. */
    class ListeningHost final : public HostAudioThread
    {
    public:
        // One kept output block, paired with the transport position at which it was copied.
        struct Heard
        {
            juce::int64 position; // in samples
            juce::AudioBuffer<float> output;
        };

        // The thread starts in the constructor and stops in the destructor, so a ListeningHost on
        // the stack limits the audio thread to the test's scope.
        ListeningHost (KaloProcessor& p, int numChannels, double sampleRate, int blockSize = 512)
            : HostAudioThread (Deferred::start, p, numChannels, sampleRate, blockSize)
        {
            startHost();
        }

        ~ListeningHost() override { stopHost(); }

        // Returns a copy taken under the lock, so the test can iterate over it while the audio
        // thread may still append.
        std::vector<Heard> heard() const
        {
            const juce::ScopedLock sl (heardLock);
            return blocks;
        }

    private:
        void process (KaloProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& events) override
        {
            p.processBlock (block, events);

            // Blocks produced while the transport is stopped are dropped, so every kept block has
            // a position within the transport's run.
            if (p.playing.load())
            {
                juce::AudioBuffer<float> copy;
                copy.makeCopyOf (block);
                const juce::ScopedLock sl (heardLock);
                // Seconds are converted to samples and rounded. For example, 0.25 s at 48000 Hz
                // gives 12000.
                const auto position = std::llround (p.positionSeconds.load() * p.getSampleRate());
                // The copy is moved into the vector, so its samples are not copied a second time
                // while the lock is held.
                blocks.push_back ({ (juce::int64) position, std::move (copy) });
            }
        }

        // Built before the thread starts, which only touches them once the transport plays.
        juce::CriticalSection heardLock;
        std::vector<Heard> blocks;
    };

    //==============================================================================
    TEST_F (BrowseTest, AFetchShowsItsShareRisingToTheWholeFileThenTheRowIsFetched)
    {
        openOnNightDrive();
        dripDownloads();
        auto& vocals = row (demo::nightDriveVocals);

        std::vector<double> shares;
        // Collects each distinct status in order and, while the row is getting and reports a share
        // of zero or more, each share.
        const auto seen = fetchWatchingStatus (vocals, &shares);

        // The first status is seen before any bytes of the answer arrive.
        EXPECT_EQ (seen[0], juce::String::fromUTF8 ("Getting it\xe2\x80\xa6")) << "before the answer begins";
        EXPECT_EQ (seen[seen.size() - 1], "Drag into your DAW");
        EXPECT_TRUE (vocals.isOnDisk());

        // Several steps along the way, each matching the share, never going back.
        juce::StringArray percents;

        for (const auto& text : seen)
            if (isPercentStatus (text))
                percents.add (text);

        // At least three percent statuses show that the drip spread the fetch over several steps.
        EXPECT_GE (percents.size(), 3) << seen.joinIntoString (" | ");
        ASSERT_FALSE (shares.empty());

        // Shares never decrease from one sample to the next.
        for (size_t i = 1; i < shares.size(); ++i)
            EXPECT_GE (shares[i], shares[i - 1]);

        // When the fetch ends, the share is exactly 1 and the bytes received equal the size of the
        // file on disk.
        EXPECT_DOUBLE_EQ (vocals.downloadShare(), 1.0) << "the last step is the whole file";
        EXPECT_EQ (vocals.getBytesReceived(), vocals.fetchedFile().getSize());

        // Starts below zero so that a first status of 0% passes the check.
        int last = -1;

        for (const auto& text : percents)
        {
            // Takes the text after the last space. For example, a status ending in "42%" gives 42,
            // because getIntValue stops at the percent sign.
            const auto percent = text.fromLastOccurrenceOf (" ", false, false).getIntValue();
            EXPECT_GE (percent, last) << text;
            EXPECT_LE (percent, 100);
            last = percent;
        }
    }

    TEST_F (BrowseTest, AFetchWithoutALengthShowsTheBytesReceived)
    {
        openOnNightDrive();
        // The drip omits the length, so the row has no total to show a share of.
        dripDownloads (true);
        auto& drums = row (demo::nightDriveDrums);
        const auto seen = fetchWatchingStatus (drums);

        juce::StringArray sizes;

        for (const auto& text : seen)
        {
            // No status may look like a percentage.
            EXPECT_FALSE (isPercentStatus (text)) << text;

            if (text.startsWith (juce::String::fromUTF8 ("Getting WAV\xe2\x80\xa6 ")))
                sizes.add (text);
        }

        ASSERT_FALSE (sizes.isEmpty()) << seen.joinIntoString (" | ");
        // The last byte-count status must end in its unit.
        EXPECT_TRUE (sizes[sizes.size() - 1].endsWith ("KB") || sizes[sizes.size() - 1].endsWith ("MB"))
            << sizes[sizes.size() - 1];
        EXPECT_TRUE (drums.isOnDisk());
    }

    TEST_F (BrowseTest, GetAllChannelsShowsProgressInEachRowItFetches)
    {
        openOnNightDrive();
        dripDownloads();
        click ("allChannelsButton");

        std::set<juce::String> rowsWithProgress;

        ASSERT_TRUE (runUntil (
            [&]
            {
                // Polled on every turn: each row that is getting and shows a percentage is noted
                // by its file key, so a row is counted even if its progress shows only briefly.
                for (auto* r : rows())
                    if (r->isGetting() && isPercentStatus (r->statusText()))
                        rowsWithProgress.insert (r->getFileInfo().key());

                // The wait ends when the drag-all label is shown.
                return isShown ("dragAllLabel");
            }));

        // Exactly the four channel files showed progress.
        EXPECT_EQ (rowsWithProgress, (std::set<juce::String> { demo::nightDriveVocals, demo::nightDriveDrums,
                                                               demo::nightDriveBass, demo::nightDriveKeys }));
        EXPECT_FALSE (row (demo::nightDriveMix).hasProgress()) << "the mix is not part of it";
    }

    //==============================================================================
    TEST_F (BrowseTest, AFetchedRowDrawsTheFilesWaveformFromSilenceToAFullScaleTone)
    {
        // A file of known content where the row expects Night Drive's vocals: silence, then a tone.
        openOnNightDrive();
        // Two seconds of stereo at 44100 Hz (88200 frames), written where the vocals row looks for
        // its file. The later checks expect silence in the first second and a full-scale 220 Hz
        // tone in the second.
        ASSERT_TRUE (writeWav (target (demo::nightDriveVocals), silenceThenTone (2, 88200, 44100.0, 220.0), 44100.0));
        // Reopening builds the rows again, so the vocals row finds the file already on disk.
        openOnNightDrive();

        auto& vocals = row (demo::nightDriveVocals);
        ASSERT_TRUE (vocals.isOnDisk());
        // The waveform object appears in the background first and then loads fully, so the test
        // waits for each in turn.
        ASSERT_TRUE (runUntil ([&] { return vocals.getWaveform() != nullptr; })) << "opened in the background";
        const auto& waveform = *vocals.getWaveform();
        ASSERT_TRUE (runUntil ([&] { return waveform.isFullyLoaded(); }));

        EXPECT_NEAR (waveform.getTotalLength(), 2.0, 0.01);
        EXPECT_NEAR (waveform.getApproximatePeak(), 1.0f, 0.02f);

        for (int ch = 0; ch < 2; ++ch)
        {
            float low = 0, high = 0;
            // The ranges stop short of 1 s on each side, so the boundary between silence and tone
            // falls in neither.
            waveform.getApproximateMinMax (0.0, 0.95, ch, low, high);
            EXPECT_NEAR (low, 0.0f, 0.01f);
            EXPECT_NEAR (high, 0.0f, 0.01f);
            waveform.getApproximateMinMax (1.05, 2.0, ch, low, high);
            EXPECT_NEAR (low, -1.0f, 0.02f);
            EXPECT_NEAR (high, 1.0f, 0.02f);
        }

        // Drawn: the silent half is a line through the middle, the tone fills the lane from top to bottom.
        const juce::Rectangle<float> lane (0.0f, 0.0f, 200.0f, 40.0f);
        // A transparent image, so only painted ink has any alpha.
        juce::Image image (juce::Image::ARGB, 200, 40, true);

        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            WaveformCache::paint (g, waveform, lane);
        }

        // Counts the pixels in column x whose alpha is above 0x40, about a quarter of full.
        auto inkedRows = [&] (int x)
        {
            int inked = 0;

            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0x40)
                    ++inked;

            return inked;
        };

        // The lane is 200 px wide for 2 s, so x = 10, 50 and 90 fall in the silent first second
        // and x = 110, 150 and 190 in the tone. Silence may ink at most 2 of 40 rows (the centre
        // line); the tone must ink at least 38.
        for (int x : { 10, 50, 90 })
            EXPECT_LE (inkedRows (x), 2) << "silence at x " << x;

        for (int x : { 110, 150, 190 })
            EXPECT_GE (inkedRows (x), 38) << "tone at x " << x;

        // The row draws it behind its text, faintly: near the top edge, the silent start is the bare row and
        // the tone is tinted with the accent.
        const auto snapshot = vocals.createComponentSnapshot (vocals.getLocalBounds());
        const auto bare = juce::Colour (0xff1c1713);
        // Pixel (34, 9) lies near the top edge over the silent start, so it must match the bare
        // row colour within 2.
        EXPECT_NEAR (snapshot.getPixelAt (34, 9).getRed(), bare.getRed(), 2);
        // 50 px from the right edge lies within the tone part of the row.
        const auto tinted = snapshot.getPixelAt (vocals.getWidth() - 50, 9);
        EXPECT_GT (tinted.getRed(), bare.getRed() + 20);
        EXPECT_LT (tinted.getRed(), 0x80) << "low contrast, so the text stays readable";
    }

    TEST_F (BrowseTest, AFetchedMp3HasAWaveformToo)
    {
        // false selects MP3, so the fetched file is an MP3 rather than a WAV.
        openOnNightDrive (false);
        auto& bass = row (demo::nightDriveBass);
        fetchWatchingStatus (bass);
        ASSERT_TRUE (bass.fetchedFile().hasFileExtension ("mp3"));
        ASSERT_TRUE (runUntil ([&] { return bass.getWaveform() != nullptr; })) << "the MP3 could be read";
        ASSERT_TRUE (runUntil ([&] { return bass.getWaveform()->isFullyLoaded(); }));
        // About 4 s long, within 0.1 s, with some signal in it.
        EXPECT_NEAR (bass.getWaveform()->getTotalLength(), 4.0, 0.1);
        EXPECT_GT (bass.getWaveform()->getApproximatePeak(), 0.05f);
    }

    TEST_F (BrowseTest, ARowNotOnDiskOrWithAnUnreadableFileDrawsNoWaveform)
    {
        openOnNightDrive();
        EXPECT_EQ (row (demo::nightDriveKeys).getWaveform(), nullptr);

        // The target's folder is created so the text file can be written where the row looks.
        ASSERT_TRUE (target (demo::nightDriveKeys).getParentDirectory().createDirectory());
        ASSERT_TRUE (target (demo::nightDriveKeys).replaceWithText ("not audio"));
        openOnNightDrive();
        auto& keys = row (demo::nightDriveKeys);
        EXPECT_TRUE (keys.isOnDisk());
        // A fixed wait rather than runUntil, because the expected outcome is that nothing changes.
        pump (300); // long enough for the file to be opened in the background
        EXPECT_EQ (keys.getWaveform(), nullptr);
        EXPECT_EQ (keys.statusText(), "Drag into your DAW") << "it is still a file to drag";
    }

    //==============================================================================
    TEST_F (BrowseTest, ThePlayButtonOfAFetchedRowStartsAndStopsItsPreview)
    {
        openOnNightDrive();
        auto& vocals = row (demo::nightDriveVocals);
        auto& drums = row (demo::nightDriveDrums);
        // The play button is taken to be the row's first child.
        auto* vocalsButton = dynamic_cast<juce::Button*> (vocals.getChildComponent (0));
        ASSERT_NE (vocalsButton, nullptr);
        EXPECT_FALSE (vocalsButton->isVisible()) << "nothing to hear before the fetch";

        fetchWatchingStatus (vocals);
        // Drums are fetched too, so there is a second row to take over the preview.
        fetchWatchingStatus (drums);
        ASSERT_TRUE (vocalsButton->isVisible());

        vocalsButton->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return vocals.isPreviewing(); }));
        EXPECT_TRUE (processor().previewPlayer.isPlaying (vocals.fetchedFile()));
        EXPECT_TRUE (runUntil ([&] { return vocalsButton->getToggleState(); })) << "the button turns into stop";

        // Another row takes over.
        dynamic_cast<juce::Button*> (drums.getChildComponent (0))->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return drums.isPreviewing(); }));
        EXPECT_FALSE (vocals.isPreviewing());
        EXPECT_TRUE (runUntil ([&] { return ! vocalsButton->getToggleState(); }));

        // Clicking the playing row's button again stops it.
        dynamic_cast<juce::Button*> (drums.getChildComponent (0))->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return ! drums.isPreviewing(); }));
        // An empty File means the player has nothing loaded.
        EXPECT_EQ (processor().previewPlayer.currentFile(), juce::File());
    }

    TEST_F (BrowseTest, APreviewPlaysToItsEndAndTheRowShowsItStopped)
    {
        openOnNightDrive();
        const auto file = target (demo::nightDriveKeys);
        // 4800 frames at 48000 Hz is 0.1 s.
        ASSERT_TRUE (writeWav (file, noise (2, 4800, 4), 48000.0)); // 0.1 s
        openOnNightDrive();
        auto& keys = row (demo::nightDriveKeys);
        auto* button = dynamic_cast<juce::Button*> (keys.getChildComponent (0));

        // Blocks run here far faster than real time, so the row is seen playing before any block runs: a
        // tenth of a second of file could otherwise end before the message loop ever showed it.
        keys.togglePreview();
        ASSERT_TRUE (runUntil ([&] { return button->getToggleState(); }));
        // Blocks run only after the button was seen toggled. They run first until at least one
        // frame has played, then until the file ends and both the row and the button show stopped.
        ASSERT_TRUE (playUntil ([&] { return processor().previewPlayer.framesPlayed() > 0; }));
        ASSERT_TRUE (playUntil ([&] { return ! keys.isPreviewing() && ! button->getToggleState(); }));
    }

    TEST_F (BrowseTest, WhileTheDawPlaysAPreviewDoesNotStartAndTheRowSaysWhy)
    {
        openOnNightDrive();
        auto& drums = row (demo::nightDriveDrums);
        fetchWatchingStatus (drums);

        // Marks the transport as playing, so togglePreview refuses and the row gives the reason.
        processor().playing = true;
        drums.togglePreview();
        EXPECT_FALSE (drums.isPreviewing());
        EXPECT_EQ (drums.statusText(), "Stop your DAW to hear a preview.");

        processor().playing = false;
        drums.togglePreview();
        EXPECT_TRUE (drums.isPreviewing());
        // Once the preview can play, the refusal text gives way to the normal status.
        EXPECT_TRUE (runUntil ([&] { return drums.statusText() == "Drag into your DAW"; }));
    }

    TEST_F (BrowseTest, EnterFetchesARowAndSpacePreviewsAFetchedOne)
    {
        openOnNightDrive();
        auto& bass = row (demo::nightDriveBass);

        // Space on a row that is not on disk returns false, so the key is not used.
        EXPECT_FALSE (bass.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "nothing to hear yet";
        // Return starts the fetch at once: isGetting holds right after.
        EXPECT_TRUE (bass.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_TRUE (bass.isGetting());
        ASSERT_TRUE (runUntil ([&] { return bass.isOnDisk(); }));

        EXPECT_TRUE (bass.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_TRUE (bass.isPreviewing());
        EXPECT_TRUE (bass.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_FALSE (bass.isPreviewing());
    }

    TEST_F (BrowseTest, APreviewEndsWithItsRowAndAnUnplayableFileSaysSo)
    {
        openOnNightDrive();
        auto& vocals = row (demo::nightDriveVocals);
        fetchWatchingStatus (vocals);
        vocals.togglePreview();
        ASSERT_TRUE (vocals.isPreviewing());

        click ("mp3Button"); // the rows are rebuilt
        // Rebuilding the rows also ended the preview, so the player has no file.
        EXPECT_EQ (processor().previewPlayer.currentFile(), juce::File());

        click ("wavButton");
        // Back in WAV, the keys file is replaced with text. After the editor reopens, toggling the
        // preview reports an error in the background instead of playing.
        ASSERT_TRUE (target (demo::nightDriveKeys).replaceWithText ("not audio"));
        openOnNightDrive();
        auto& keys = row (demo::nightDriveKeys);
        keys.togglePreview();
        ASSERT_TRUE (runUntil ([&] { return keys.getError().isNotEmpty(); }));
        EXPECT_EQ (keys.statusText(), "This file can't be played.");
        EXPECT_FALSE (keys.isPreviewing());
    }

    TEST_F (BrowseTest, TheStandalonesPlayUsesTheFetchedMixAsBackingTrack)
    {
        auto& e = openOnNightDrive();
        // With no mix on disk there is nothing to play under, so the call returns false.
        EXPECT_FALSE (e.playBackingTrack (0.0)) << "the mix isn't fetched";

        fetchWatchingStatus (row (demo::nightDriveMix));
        processor().takeStart = 2.0;
        ASSERT_TRUE (e.playBackingTrack (5.0));
        EXPECT_TRUE (processor().previewPlayer.isBacking());
        EXPECT_EQ (processor().previewPlayer.currentFile(), row (demo::nightDriveMix).fetchedFile());

        // In the other format, the mix fetched before still serves.
        click ("mp3Button");
        // After switching to MP3, the take pane still points at the WAV mix fetched earlier.
        EXPECT_EQ (e.getTakePane().fetchedMix(), target (demo::nightDriveMix).withFileExtension ("wav"));
    }

    TEST_F (BrowseTest, TheStandalonesPlayPutsTheMixUnderTheSingerAndTheTakeKeepsOnlyTheSinger)
    {
        // The next processor is built as a standalone, then the type is reset so later processors
        // are unaffected. Because proc is assigned directly, processor() returns it without
        // installing the platform hooks.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        openOnNightDrive();
        auto& mixRow = row (demo::nightDriveMix);
        fetchWatchingStatus (mixRow);

        // Known content in place of the fetched mix, at the host's rate, so that every sample can be checked;
        // the take starts a quarter of a second into the transport.
        constexpr double rate = 48000.0;
        // 12000 samples at 48000 Hz is 0.25 s, the take's start in transport time.
        constexpr juce::int64 takeStartSamples = 12000;
        // Two seconds (96000 frames) of noise replace the fetched mix, and readWav reads it back
        // so the comparison uses the samples exactly as stored.
        ASSERT_TRUE (writeWav (mixRow.fetchedFile(), noise (2, 96000, 31, 0.25f), rate));
        const auto mix = readWav (mixRow.fetchedFile());
        processor().takeStart = (double) takeStartSamples / rate;

        // The host starts after the mix is in place and before any button is clicked.
        ListeningHost host (processor(), 2, rate);
        click ("recordButton");
        click ("transportButton");
        ASSERT_TRUE (processor().previewPlayer.isBacking());
        // Waits for more than 60000 recorded samples (1.25 s at 48 kHz) before pressing stop.
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getSamplesRecorded() > 60000; }));
        click ("transportButton");
        ASSERT_TRUE (runUntil ([&] { return processor().recorder.getState() == kalo::VocalRecorder::idle; }));
        EXPECT_TRUE (runUntil ([&] { return ! processor().previewPlayer.isBacking(); })) << "Stop ends it";

        // Heard: the singer (each block's input is the host's signal from 0) plus the mix at the transport's
        // place, after the take's start. A frame the read-ahead had not delivered may be missing, never moved.
        juce::int64 withMix = 0, afterTakeStart = 0, wrong = 0;

        for (const auto& block : host.heard())
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block.output.getNumSamples(); ++i)
                {
                    // Subtracting the input signal for this in-block index leaves only what the
                    // plug-in added.
                    const auto extra = block.output.getSample (ch, i) - HostAudioThread::signal (i, ch);
                    // This is the index into the mix. For example, a block at position 12512,
                    // sample 10, gives 12522 − 12000 = 522.
                    const auto at = block.position + i - takeStartSamples;
                    const auto inMix = at >= 0 && at < mix.getNumSamples();

                    // A sample matching the mix within 1e-5 counts as heard. Any other non-silent
                    // sample counts as wrong, so a frame may be silent but never carry a shifted
                    // or foreign signal.
                    if (inMix && std::abs (extra - mix.getSample (ch, (int) at)) < 1.0e-5f)
                        ++withMix;
                    else if (std::abs (extra) > 1.0e-5f)
                        ++wrong;

                    if (inMix)
                        ++afterTakeStart;
                }
            }
        }

        EXPECT_EQ (wrong, 0);
        ASSERT_GT (afterTakeStart, 0);
        // More than 90% of the samples within the mix's span must carry the mix.
        EXPECT_GT ((double) withMix / (double) afterTakeStart, 0.9);

        // Recorded: the singer alone, block after block, with nothing of the mix in it.
        const auto vocals = service->storedVocals();
        // Exactly one vocal was uploaded to the service.
        ASSERT_EQ (vocals.size(), 1u);
        const auto& bytes = vocals[0].bytes;
        juce::WavAudioFormat format;
        // The stream reads the bytes in place without copying them, and the reader deletes the
        // stream even if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> vocal ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&vocal, 0, vocal.getNumSamples(), 0, true, true);
        ASSERT_EQ (vocal.getNumChannels(), 2);
        ASSERT_GT (vocal.getNumSamples(), 48000);

        // Each recorded sample must equal the input signal at its place within its 512-sample
        // block (i % 512), with nothing of the mix added.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < vocal.getNumSamples(); ++i)
                ASSERT_NEAR (vocal.getSample (ch, i), HostAudioThread::signal (i % 512, ch), 1.0e-5f)
                    << "channel " << ch << ", sample " << i;
    }
} // namespace kalo::test
