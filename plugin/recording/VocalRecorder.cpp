// The vocal recorder: arming, capture on the audio thread, finishing and sending, disarming; and the kept
// takes that wait in a song's Unsent vocals folder to be sent again.

#include "plugin/recording/VocalRecorder.h"

#include "plugin/audio/AudioFiles.h"
#include "plugin/text/TextMarks.h"
#include "service/PoolRoster.h"

namespace kalo
{
    namespace
    {
        const juce::String armedText ("Armed. Press play in your DAW and sing; stop the DAW to finish.");
        const juce::String cantStartText ("Couldn't start a recording file.");
        const juce::String tooShortText ("That was shorter than a second, so nothing was sent.");
        const juce::String passTooShortText ("That pass was shorter than a second, so it was not kept.");
        const juce::String silentPassText ("Nothing was heard in that pass. Turn on your track's input monitoring, or "
                                           "check its input.");
        const juce::String silentText ("Nothing was heard in that take, so it was not sent. Turn on your track's "
                                       "input monitoring, or check its input.");

        constexpr int fifoSamples = 32768;
        constexpr int bitsPerSample = 24;

        // Closing a take waits at most this long for the FIFO to take the silence that keeps its length.
        constexpr int settleTimeoutMs = 2000;

        // A position that moves this much more or less than the samples since is a jump: a DAW loops back by
        // seconds, while a host that works out its position less exactly is off by far less.
        constexpr double jumpToleranceSeconds = 0.01;

        juce::String secondsText (double seconds, int decimals) { return juce::String (seconds, decimals); }

        /** What happened to the disk, as the first half of "…: the take stopped at 12.3 s." */
        juce::String failureText (WriteFailure failure)
        {
            switch (failure)
            {
                case WriteFailure::diskFull:
                    return "The disk is full";
                case WriteFailure::quotaFull:
                    return "Your disk quota is used up";
                case WriteFailure::fileTooLarge:
                    return "The recording reached the largest file this computer allows";
                case WriteFailure::wavLimit:
                    return "The recording reached the largest size a WAV file can have";
                case WriteFailure::otherError:
                    return "The recording couldn't be written to the disk";
                case WriteFailure::none:
                    break;
            }

            return {};
        }

        /** Sentences of one status line. */
        juce::String joined (const juce::String& first, const juce::String& second)
        {
            return first.isEmpty() ? second : second.isEmpty() ? first : first + " " + second;
        }

        juce::String sentText (int takeNumber, int offsetMs)
        {
            return "Your vocal is on take " + juce::String (takeNumber) + " in KALO, starting at "
                   + secondsText (offsetMs / 1000.0, 2) + " s. Open the studio to mix it.";
        }

        /** Where a kept take is, as the status names it: from Music/KALO when it is there. */
        juce::String keptText (const juce::File& kept)
        {
            const auto folder = kept.getParentDirectory();
            const auto music = KaloApi::musicFolder();

            const auto name = folder.getFileName();

            if ((name == unsentFolderName || name == passesFolderName) && folder.isAChildOf (music))
                return "It is kept in Music/KALO/" + folder.getRelativePathFrom (music).replaceCharacter ('\\', '/')
                       + ".";

            return "It is kept in " + folder.getFullPathName() + ".";
        }
    } // namespace

    /** Takes that a crash left behind are kept where they can be sent again: looked for once by the first
        instance of a process, not again by every instance that joins it while it lives. */
    struct VocalRecorder::LeftoverSearch
    {
        // Every instance's windows listen here; the recovery, going first, is done before this goes.
        juce::ChangeBroadcaster keptTakesMoved;

        LeftoverTakeRecovery recovery { KaloApi::musicFolder(), [this]
                                        {
                                            ++keptVersion;
                                            keptTakesMoved.sendChangeMessage();
                                        } };
    };

    VocalRecorder::VocalRecorder (KaloApi& client, const SharedValue<double>& start, std::function<int()> channelCount,
                                  std::function<DelayInUse()> delay)
        : api (client)
        , takeStart (start)
        , inputChannels (std::move (channelCount))
        , delayInUse (std::move (delay))
    {
        preparedRate = sampleRate;
        preparedChannels = juce::jlimit (1, RecordingFeed::maxChannels, inputChannels());
    }

    VocalRecorder::~VocalRecorder()
    {
        stopTimer();

        {
            const juce::SpinLock::ScopedLockType sl (writerLock);
            activeWriter = nullptr;
        }

        writer.reset();
        keepInterruptedTake();

        // Woken and watched closely: stopThread alone polls every couple of milliseconds for a thread that ends
        // within microseconds. A thread no take ever started is not running and costs nothing here.
        recorderThread.signalThreadShouldExit();
        recorderThread.notify();
        waitBrieflyForExit (recorderThread);
        recorderThread.stopThread (2000);
    }

    bool VocalRecorder::leftoverTakesRecovered() const noexcept { return leftoverSearch->recovery.isDone(); }

    void VocalRecorder::addChangeListener (juce::ChangeListener* listener)
    {
        changes.addChangeListener (listener);
        leftoverSearch->keptTakesMoved.addChangeListener (listener);
    }

    void VocalRecorder::removeChangeListener (juce::ChangeListener* listener)
    {
        changes.removeChangeListener (listener);
        leftoverSearch->keptTakesMoved.removeChangeListener (listener);
    }

    void VocalRecorder::keptTakesChanged()
    {
        ++keptVersion;
        leftoverSearch->keptTakesMoved.sendChangeMessage();
    }

    void VocalRecorder::prepare (double newSampleRate, int numInputChannels)
    {
        // The generation moves after the values, so whoever reads it first sees them at least as new.
        const auto channels = juce::jlimit (1, RecordingFeed::maxChannels, numInputChannels);

        if (newSampleRate != preparedRate || channels != preparedChannels)
        {
            sampleRate = newSampleRate;
            preparedRate = newSampleRate;
            preparedChannels = channels;
            ++formatGeneration;
        }
    }

    VocalRecorder::Status VocalRecorder::getStatus() const
    {
        Status status;
        status.state = getState();
        status.samplesRecorded = samplesRecorded.load();
        status.sampleRate = sampleRate.get();
        status.secondsRecorded = status.sampleRate > 0.0 ? (double) status.samplesRecorded / status.sampleRate : 0.0;
        status.start = recordStart.load();
        status.file = recordingFile;

        const juce::ScopedLock sl (recordStatusLock);
        status.sentence = recordStatus;
        return status;
    }

    //==============================================================================
    void VocalRecorder::arm (const SongRecord& song, const SongTake& take)
    {
        if (! song.isValid() || ! take.isValid())
            return;

        const auto songId = song.id();
        const auto takeId = take.id();
        const auto takeNumber = take.number().getIntValue();
        const auto start = takeStart.get();

        // A take that is being recorded, closed or sent is left alone; a stopped one is closed and sent
        // by the timer within 100 ms instead of being abandoned.
        if (const auto state = recordState.load(); state == recording || state == sending || state == stopped)
            return;

        disarm();

        // Cancelling lost the race with the host starting to play: that take goes on.
        if (recordState.load() != idle)
            return;

        armedSong = songId;
        armedTrack = takeId;
        armedTakeNumber = takeNumber;
        armedSongFolder = api.songFolder (song.json());

        // The delay is read once per take: a device or a measurement changed meanwhile counts from the next.
        const auto delay = delayInUse != nullptr ? delayInUse() : DelayInUse();
        armedTakeStartSeconds = start;
        armedDelaySeconds = delay.seconds();
        armedHint = joined (armedText, delay.isKnown()         ? RecordingDelay::placedText (delay)
                                       : delayInUse != nullptr ? RecordingDelay::measureHintText()
                                                               : juce::String());
        armedStatus = armedHint;
        openTake();
    }

    void VocalRecorder::openTake()
    {
        // The format is read after its generation: a host preparing again meanwhile leaves the take stale
        // (and opened again by the timer), never recording under the wrong rate.
        const auto generation = formatGeneration.load();
        const auto rate = sampleRate.get();
        const auto channels = juce::jlimit (1, RecordingFeed::maxChannels, inputChannels());

        armedAt = juce::Time::getCurrentTime();
        armedSampleRate = rate;
        transportGapLimit = juce::roundToInt (longestTransportGapSeconds * rate);
        armedRecord = {};
        armedRecord.songId = armedSong;
        armedRecord.takeId = armedTrack;
        armedRecord.takeNumber = armedTakeNumber;
        armedRecord.sampleRate = rate;
        armedRecord.channels = channels;
        armedRecord.recordedAt = armedAt;
        armedRecord.songFolder = armedSongFolder.getFileName();

        // Numbered as it is armed, so that a pass a crash interrupts is recovered as the pass it was.
        if (keepPasses.load())
            armedRecord.pass = nextPassNumber (armedSongFolder, armedSong);

        offsetWritten = false;
        endedByFormatChange = false;
        endNote.clear();

        takeFile = TakeFile::create (recordingsFolder(), recordingStem (armedAt));

        // The record goes beside the file first, so that a crash from here on leaves a take that can be kept.
        if (takeFile != nullptr && armedRecord.write (TakeRecord::fileFor (takeFile->getFile())))
        {
            if (auto stream = takeFile->createStream())
            {
                juce::WavAudioFormat wavFormat;

                // The format takes the stream only when it makes a writer.
                std::unique_ptr<juce::AudioFormatWriter> fileWriter { wavFormat.createWriterFor (
                    stream.get(), rate, (unsigned int) channels, bitsPerSample, {}, 0) };

                if (fileWriter != nullptr)
                    stream.release();

                // A disk that is already full fails on the header.
                if (fileWriter != nullptr && takeFile->getFailure() == WriteFailure::none)
                {
                    // Started by the first take, not with the instance: most instances in a project never record.
                    if (! recorderThread.isThreadRunning())
                        recorderThread.startThread (juce::Thread::Priority::normal);

                    writer = std::make_unique<RecordingWriter> (std::move (fileWriter), recorderThread, fifoSamples);
                    recordingFeed.reset (channels);
                    takeGeneration = generation;

                    const juce::SpinLock::ScopedLockType sl (writerLock);
                    activeWriter = writer.get();
                }
            }
        }

        if (writer == nullptr)
        {
            discardTake();
            setRecordState (failed, cantStartText);
            return;
        }

        recordingFile = takeFile->getFile();
        setRecordState (armed, armedStatus);
    }

    void VocalRecorder::discardTake()
    {
        {
            const juce::SpinLock::ScopedLockType sl (writerLock);
            activeWriter = nullptr;
        }

        writer.reset();

        if (takeFile != nullptr)
        {
            TakeRecord::fileFor (takeFile->getFile()).deleteFile();
            takeFile->remove();
            takeFile.reset();
        }
    }

    void VocalRecorder::disarm()
    {
        auto state = recordState.load();

        if (state == recording || state == sending || state == stopped)
            return;

        // The audio thread may have started the take a moment ago; then it carries on.
        if (! recordState.compare_exchange_strong (state, idle))
            return;

        // An armed take has no audio yet: nothing of it stays behind.
        if (state == armed)
            discardTake();

        setRecordState (idle, {});
    }

    void VocalRecorder::reopenStaleTake()
    {
        // The host changed its rate or channel count before the take began: it begins in the new format.
        auto state = recordState.load();

        if (state != armed || ! recordState.compare_exchange_strong (state, idle))
            return;

        discardTake();
        openTake();
    }

    //==============================================================================
    InputLevel VocalRecorder::readInputLevel() noexcept
    {
        InputLevel level;
        level.channels = inputChannelCount.load();

        for (size_t ch = 0; ch < inputPeaks.size(); ++ch)
            level.peaks[ch] = inputPeaks[ch].exchange (0.0f);

        level.clipped = inputClipped.exchange (false);

        const auto rate = sampleRate.get();
        level.silentSeconds = rate > 0.0 ? (double) silentSamples.load() / rate : 0.0;
        return level;
    }

    float VocalRecorder::measureInput (const juce::AudioBuffer<float>& buffer, int numInputChannels,
                                       bool isRecording) noexcept
    {
        const auto channels =
            juce::jlimit (0, InputLevel::maxChannels, juce::jmin (numInputChannels, buffer.getNumChannels()));
        const auto numSamples = buffer.getNumSamples();
        auto loudest = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), numSamples);
            const auto peak = juce::jmax (-range.getStart(), range.getEnd());
            auto& shown = inputPeaks[(size_t) ch];

            if (peak > shown.load())
                shown.store (peak);

            loudest = juce::jmax (loudest, peak);
        }

        inputChannelCount.store (channels);

        if (loudest >= InputLevel::clipLevel)
            inputClipped.store (true);

        if (isRecording)
            silentSamples.store (loudest < InputLevel::soundLevel ? silentSamples.load() + numSamples : 0);

        return loudest;
    }

    void VocalRecorder::startTake (const BlockTransport& transport) noexcept
    {
        // The host hears the singer one round trip late: the take lands where it was sung once it is moved
        // earlier by the delay. A count-in's negative position is as real as any; with none given, the take is
        // placed from 0 s, where no delay can be told apart.
        const auto start = transport.hasTime ? transport.seconds : 0.0;
        const auto placement = TakePlacement::at (start - armedTakeStartSeconds.load()
                                                      - (transport.hasTime ? armedDelaySeconds.load() : 0.0),
                                                  armedSampleRate);

        recordStart = start;
        takeOffsetMs = placement.offsetMs;
        firstPlacement = placement;
        samplesRecorded = 0;
        silentSamples = 0;
        samplesWithoutTransport = 0;
        takeHasTime = false;
        takePeak = 0.0f;
        passStarts[0] = { 0, start };
        passesNoted = 1;
        lastPosition = start;
        samplesSincePosition = 0;

        // The service places takes to the millisecond; the file starts earlier or later by what is left.
        recordingFeed.shiftStart (placement.shift);
    }

    void VocalRecorder::followPosition (const BlockTransport& transport, int numSamples) noexcept
    {
        if (transport.hasTime)
        {
            if (takeHasTime)
            {
                const auto rate = armedSampleRate;
                const auto expected = lastPosition + (double) samplesSincePosition / rate;
                const auto jumped = transport.seconds < expected - jumpToleranceSeconds
                                    || transport.seconds > expected + (double) numSamples / rate + jumpToleranceSeconds;

                if (const auto noted = passesNoted.load(); jumped && noted < maxPasses)
                {
                    passStarts[(size_t) noted] = { samplesRecorded.load(), transport.seconds };
                    passesNoted = noted + 1;
                }
            }

            lastPosition = transport.seconds;
            samplesSincePosition = 0;
            takeHasTime = true;
        }

        samplesSincePosition += juce::jmax (0, numSamples);
    }

    void VocalRecorder::capture (const juce::AudioBuffer<float>& buffer, int numInputChannels,
                                 const BlockTransport& transport) noexcept
    {
        auto state = recordState.load();
        const auto sameFormat = formatGeneration.load() == takeGeneration.load();
        const auto numSamples = buffer.getNumSamples();

        // Some hosts leave the transport out of a block now and then (a plug-in format's wrapper may then give
        // no position at all, or a bare "not playing" without one): within a take that is no stop. A host that
        // never gives a position says it stopped that way, though.
        const auto saysNothing = ! transport.known || (! transport.playing && ! transport.hasTime && takeHasTime);
        auto isPlaying = transport.known && transport.playing;

        if (state == armed && isPlaying)
        {
            // A take opened for another format waits for the timer to open it again.
            if (! sameFormat)
                return;

            startTake (transport);

            if (recordState.compare_exchange_strong (state, recording))
                state = recording;
        }

        if (state == recording)
        {
            samplesWithoutTransport = saysNothing ? samplesWithoutTransport + juce::jmax (0, numSamples) : 0;
            isPlaying = isPlaying || (saysNothing && samplesWithoutTransport <= transportGapLimit);
        }

        // The meter shows the input while the singer gets ready as well as while the take runs.
        if (state == armed || (state == recording && isPlaying))
        {
            const auto peak = measureInput (buffer, numInputChannels, state == recording);

            if (state == recording && peak > takePeak.load())
                takePeak.store (peak);
        }

        if (state != recording)
            return;

        if (! isPlaying)
        {
            recordState.compare_exchange_strong (state, stopped);
            return;
        }

        // The host prepared another rate or channel count while playing: the take ends before this block, so
        // that everything in it plays at the rate it was sung at.
        if (! sameFormat)
        {
            endedByFormatChange = true;
            recordState.compare_exchange_strong (state, stopped);
            return;
        }

        if (numSamples <= 0)
            return;

        followPosition (transport, numSamples);

        const juce::SpinLock::ScopedTryLockType sl (writerLock);

        if (sl.isLocked() && activeWriter != nullptr)
            recordingFeed.write (*activeWriter, buffer.getArrayOfReadPointers(),
                                 juce::jmin (numInputChannels, buffer.getNumChannels()), numSamples);
        else
            recordingFeed.skip (numSamples);

        samplesRecorded += numSamples;
    }

    //==============================================================================
    void VocalRecorder::timerCallback()
    {
        auto state = recordState.load();

        // The audio thread starts and stops takes without a word: they are told from here.
        if (state != std::exchange (stateTold, (State) state))
            changes.sendChangeMessage();

        if (state == armed && formatGeneration.load() != takeGeneration.load())
        {
            reopenStaleTake();
            return;
        }

        // A disk that refused the audio ends the take where the file ends.
        if (state == recording && takeFile != nullptr && takeFile->getFailure() != WriteFailure::none)
            if (recordState.compare_exchange_strong (state, stopped))
                state = stopped;

        if (state == stopped)
        {
            finishRecording();
            return;
        }

        if (state == recording)
        {
            // Where the take starts is known once the host plays; a take interrupted by a crash needs it.
            if (! offsetWritten && takeFile != nullptr)
            {
                armedRecord.offsetMs = takeOffsetMs.load();
                armedRecord.write (TakeRecord::fileFor (takeFile->getFile()));
                offsetWritten = true;

                // The audio thread cannot write the sentence itself; the armed one (or what a pass sent while
                // armed said) must not stay up while singing.
                setRecordStatus ("Recording onto take " + juce::String (armedTakeNumber)
                                 + ". Stop your DAW to finish.");
            }

            return;
        }

        if (state == sending && uploadProgress != nullptr)
        {
            const auto percent = juce::roundToInt (uploadProgress->load() * 100.0);
            const auto text = percent > 0 ? sendingStatus + " " + juce::String (percent) + "%" : sendingStatus;

            if (getStatus().sentence != text)
                setRecordStatus (text);
        }
    }

    juce::String VocalRecorder::takeEndNote (juce::int64 frames, double rate) const
    {
        const auto failure = takeFile != nullptr ? takeFile->getFailure() : WriteFailure::none;
        juce::String what;

        if (failure != WriteFailure::none)
            what = failureText (failure);
        else if (endedByFormatChange.load())
            what = sampleRate.get() != rate ? "Your DAW changed its sample rate"
                                            : "Your DAW changed its number of channels";
        else
            return {};

        return what + ": the take stopped at " + secondsText (rate > 0.0 ? (double) frames / rate : 0.0, 1) + " s.";
    }

    void VocalRecorder::finishRecording()
    {
        if (recordState.load() != stopped)
            return;

        {
            const juce::SpinLock::ScopedLockType sl (writerLock);
            activeWriter = nullptr;
        }

        // Blocks lost at the very end still count in the take's length, so the file gets their silence;
        // a disk that refused the audio takes nothing more.
        const auto failedBefore = takeFile != nullptr && takeFile->getFailure() != WriteFailure::none;

        if (writer != nullptr && ! failedBefore)
            recordingFeed.settle (*writer, settleTimeoutMs);

        writer.reset();

        const auto rate = armedSampleRate;
        const auto audio = takeFile != nullptr ? takeFile->repairHeader() : std::nullopt;
        const auto writeFailed = takeFile != nullptr && takeFile->getFailure() != WriteFailure::none;

        // After a failed write the take is what reached the file, and nothing after it.
        const auto measured = writeFailed && audio.has_value() ? audio->frames : samplesRecorded.load();
        endNote = takeEndNote (measured, rate);

        if (rate <= 0.0 || (double) measured / rate < 1.0)
        {
            discardTake();

            if (keepPasses.load() && ! writeFailed)
                armForNextPass (joined (endNote, passTooShortText));
            else
                setRecordState (idle, joined (endNote, tooShortText));

            return;
        }

        auto seconds = (double) measured / rate;
        const auto lostSeconds = (double) recordingFeed.getSamplesDropped() / rate;
        armedRecord.offsetMs = takeOffsetMs.load();

        if (keepPasses.load())
        {
            keepAsPasses (writeFailed);
            return;
        }

        // Sent, or kept with the unsent vocals should sending fail: no longer a pass, whatever it was armed as.
        armedRecord.pass.reset();

        // Silence from start to end is no vocal: the track's monitoring was off or its input wrong. It is kept,
        // as a very quiet take is still the singer's, but reported as success it would hide the fault.
        if (takePeak.load() < silentTakeLevel)
        {
            keepCurrentTake();
            setRecordState (idle, joined (endNote, silentText));
            return;
        }

        // Sent whole, a take the DAW looped over would place every pass after the first in the wrong place.
        earlierPassesKept = 0;

        if (passesNoted.load() > 1 && ! writeFailed && cutIntoPasses (false))
        {
            if (takeFile == nullptr)
            {
                setRecordState (idle, joined (endNote, tooShortText));
                return;
            }

            if (const auto pass = openAudioFile (recordingFile); pass != nullptr)
                seconds = (double) pass->lengthInSamples / rate;
        }

        const auto offsetMs = *armedRecord.offsetMs;

        sendingStatus = joined (endNote, "Sending " + secondsText (seconds, 1) + " s of vocal to take "
                                             + juce::String (armedTakeNumber) + ellipsis);
        uploadProgress = std::make_shared<std::atomic<double>> (0.0);
        setRecordState (sending, sendingStatus);

        api.uploadVocal (
            armedSong, armedTrack, recordingFile, offsetMs,
            [this, takeNumber = armedTakeNumber, offsetMs, lostSeconds] (KaloApi::Result r)
            { onVocalSent (r, takeNumber, offsetMs, lostSeconds); },
            [progress = uploadProgress] (double sent) { progress->store (sent); });
    }

    void VocalRecorder::onVocalSent (const KaloApi::Result& r, int takeNumber, int offsetMs, double lostSeconds)
    {
        uploadProgress.reset();

        if (! r.succeeded())
        {
            // The singer's take is never thrown away because the network failed: it waits in the song's folder.
            const auto kept = keepCurrentTake();

            if (! kept.existsAsFile())
            {
                setRecordState (failed, joined (endNote, r.error));
                return;
            }

            setRecordState (failed, joined (endNote, r.error + " " + keptText (kept)));
            return;
        }

        discardTake();
        auto text = sentText (takeNumber, offsetMs);

        if (earlierPassesKept > 0)
            text << " "
                 << (earlierPassesKept == 1 ? juce::String ("The loop's earlier pass is")
                                            : "The loop's " + juce::String (earlierPassesKept) + " earlier passes are")
                 << " kept below, to send if you like.";

        if (lostSeconds > 0.0)
            text << " " << secondsText (juce::jmax (0.1, lostSeconds), 1) << " s were lost to a slow disk.";

        setRecordState (idle, joined (endNote, text));
    }

    bool VocalRecorder::cutIntoPasses (bool keepEvery)
    {
        const auto noted = juce::jmin (passesNoted.load(), maxPasses);
        const std::vector<PassStart> starts (passStarts.begin(), passStarts.begin() + noted);
        auto passes =
            cutPasses (recordingFile, starts, firstPlacement, armedTakeStartSeconds.load() + armedDelaySeconds.load(),
                       1.0, recordingsFolder(), recordingFile.getFileNameWithoutExtension());

        if (! passes.has_value())
            return false;

        // The whole take goes; each earlier pass is kept as any unsent take is, the last is the one to send.
        // Passes kept to choose from are every one of them, numbered on from the one armed.
        discardTake();
        const auto kept = keepEvery ? passes->size() : passes->size() - juce::jmin<size_t> (1, passes->size());

        for (size_t i = 0; i < kept; ++i)
        {
            auto& pass = (*passes)[i];
            auto record = armedRecord;
            record.offsetMs = pass.placement.offsetMs;

            if (keepEvery)
                record.pass = armedRecord.pass.value_or (1) + (int) i;
            else
                record.pass.reset();

            // Written beside it first: a pass that cannot be moved yet is still found, whole, at the next start.
            record.write (TakeRecord::fileFor (pass.file->getFile()));
            keepTake (*pass.file, record, armedSongFolder.getParentDirectory());
            ++earlierPassesKept;
        }

        if (earlierPassesKept > 0)
            keptTakesChanged();

        if (keepEvery || passes->empty())
            return true;

        auto& last = passes->back();
        takeFile = std::move (last.file);
        recordingFile = takeFile->getFile();
        armedRecord.offsetMs = last.placement.offsetMs;
        armedRecord.write (TakeRecord::fileFor (recordingFile));
        return true;
    }

    void VocalRecorder::keepAsPasses (bool writeFailed)
    {
        if (! armedRecord.pass.has_value())
            armedRecord.pass = nextPassNumber (armedSongFolder, armedSong);

        const auto first = *armedRecord.pass;
        const auto silent = takePeak.load() < silentTakeLevel;
        auto count = 1;
        earlierPassesKept = 0;

        if (passesNoted.load() > 1 && ! writeFailed && cutIntoPasses (true))
        {
            count = earlierPassesKept;
        }
        else
        {
            const auto kept = keepCurrentTake();

            // A pass that could not reach its song's folder waits where it is, and is said to.
            if (kept.getParentDirectory().getFileName() != passesFolderName)
            {
                setRecordState (
                    failed, joined (endNote, "That pass couldn't be moved to its song's folder. " + keptText (kept)));
                return;
            }
        }

        auto note = count == 0   ? passTooShortText
                    : count == 1 ? "Pass " + juce::String (first) + " is kept below."
                                 : "Passes " + juce::String (first) + " to " + juce::String (first + count - 1)
                                       + " are kept below.";

        if (silent)
            note = joined (note, silentPassText);

        // A disk that refused the audio would refuse the next pass too.
        if (writeFailed)
            setRecordState (idle, joined (endNote, note));
        else
            armForNextPass (joined (endNote, note));
    }

    void VocalRecorder::armForNextPass (const juce::String& note)
    {
        armedStatus = joined (note, armedHint);
        openTake();
    }

    void VocalRecorder::keepPassesToChoose (bool keep) { keepPasses = keep; }

    juce::Array<KeptTake> VocalRecorder::passesOf (const SongRecord& song) const
    {
        if (! song.isValid())
            return {};

        return findPasses (api.songFolder (song.json()), song.id());
    }

    bool VocalRecorder::deletePass (const KeptTake& pass)
    {
        // Only a pass in a Passes folder, and never while it is on its way to KALO.
        if (pass.file.getParentDirectory().getFileName() != passesFolderName || isSendingKeptTake (pass.file))
            return false;

        auto held = TakeFile::claim (pass.file);

        if (held == nullptr)
            return false;

        TakeRecord::fileFor (pass.file).deleteFile();
        held->remove();
        keptTakesChanged();
        return true;
    }

    //==============================================================================
    juce::File VocalRecorder::keepCurrentTake()
    {
        if (takeFile == nullptr)
            return {};

        const auto kept = keepTake (*takeFile, armedRecord, armedSongFolder.getParentDirectory());
        takeFile.reset();
        keptTakesChanged();
        return kept;
    }

    void VocalRecorder::keepInterruptedTake()
    {
        const auto state = recordState.load();

        if (state == armed)
        {
            discardTake();
            return;
        }

        if (takeFile == nullptr || (state != recording && state != stopped && state != sending))
            return;

        // A take long enough to be sent is kept where the singer finds it, with what it takes to send it.
        const auto audio = takeFile->repairHeader();

        if (audio.has_value() && (double) audio->frames >= audio->sampleRate)
        {
            armedRecord.offsetMs = takeOffsetMs.load();
            keepCurrentTake();
        }
        else
        {
            discardTake();
        }
    }

    void VocalRecorder::setRecordState (State state, const juce::String& status)
    {
        setRecordStatus (status);
        recordState = state;
        stateTold = state;

        // The timer runs only while a take is under way: armed, recorded, finished or sent.
        if (state == idle || state == failed)
            stopTimer();
        else if (! isTimerRunning())
            startTimer (100);
    }

    void VocalRecorder::setRecordStatus (const juce::String& status)
    {
        {
            const juce::ScopedLock sl (recordStatusLock);
            recordStatus = status;
        }

        changes.sendChangeMessage();
    }

    //==============================================================================
    juce::Array<KeptTake> VocalRecorder::keptTakesOf (const SongRecord& song) const
    {
        if (! song.isValid())
            return {};

        return findKeptTakes (api.songFolder (song.json()), song.id());
    }

    bool VocalRecorder::isSendingKeptTake (const juce::File& file) const
    {
        for (const auto& held : keptTakesSending)
            if (held->getFile() == file)
                return true;

        return false;
    }

    void VocalRecorder::sendKeptTake (const KeptTake& kept)
    {
        if (isSendingKeptTake (kept.file))
            return;

        // Held while it is sent, so that another instance showing the same song cannot send it twice.
        auto held = TakeFile::claim (kept.file);
        const auto record = TakeRecord::read (TakeRecord::fileFor (kept.file));
        const auto reader = held != nullptr ? openAudioFile (kept.file) : nullptr;
        // Passes are sent while the recorder waits armed for the next one: that counts as free.
        const auto recorderFree =
            recordState.load() == idle || recordState.load() == failed || recordState.load() == armed;
        keptTakesChanged();

        if (held == nullptr)
        {
            if (recorderFree)
                setRecordStatus (kept.file.existsAsFile() ? "That take is being sent from another KALO window."
                                                          : "That take is no longer in its folder.");
            return;
        }

        // What is sent is what the record says, checked again now: never audio under another rate.
        if (! record.has_value() || ! record->isComplete() || reader == nullptr
            || reader->sampleRate != record->sampleRate)
        {
            if (recorderFree)
                setRecordStatus ("That take's record doesn't match its file, so it can't be sent.");

            return;
        }

        const auto file = kept.file;
        keptTakesSending.push_back (std::move (held));

        if (recorderFree)
            setRecordStatus ("Sending " + secondsText ((double) reader->lengthInSamples / reader->sampleRate, 1)
                             + " s of vocal to take " + juce::String (record->takeNumber) + ellipsis);

        api.uploadVocal (record->songId, record->takeId, file, *record->offsetMs,
                         [this, file, sentRecord = *record] (KaloApi::Result r)
                         { onKeptTakeSent (r, file, sentRecord); });
    }

    void VocalRecorder::onKeptTakeSent (const KaloApi::Result& r, const juce::File& file, const TakeRecord& record)
    {
        const auto held = std::find_if (keptTakesSending.begin(), keptTakesSending.end(),
                                        [&] (const auto& take) { return take->getFile() == file; });

        if (held != keptTakesSending.end())
        {
            if (r.succeeded())
            {
                TakeRecord::fileFor (file).deleteFile();
                (*held)->remove();
            }

            keptTakesSending.erase (held);
        }

        keptTakesChanged();

        // The recorder's own sentences come first while it is busy with a take.
        if (const auto state = recordState.load(); state != idle && state != failed && state != armed)
            return;

        setRecordStatus (r.succeeded() ? sentText (record.takeNumber, *record.offsetMs)
                                       : r.error + " " + keptText (file));
    }
} // namespace kalo
