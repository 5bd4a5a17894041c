// The vocal recorder: arming, capture on the audio thread, finishing and sending, disarming.

#include "plugin/PluginProcessor.h"

namespace
{
    const juce::String armedText ("Armed. Press play in your DAW and sing; stop the DAW to finish.");
    const juce::String cantStartText ("Couldn't start a recording file.");
    const juce::String tooShortText ("That was shorter than a second, so nothing was sent.");
    const juce::String ellipsis (juce::String::fromUTF8 ("\xe2\x80\xa6"));
    const char* const unsentFolderName = "Unsent vocals";
    const char* const timeFormat = "%Y-%m-%d %H.%M.%S";

    constexpr int fileBufferBytes = 32768;
    constexpr int fifoSamples = 32768;
    constexpr int bitsPerSample = 24;

    // Closing a take waits at most this long for the FIFO to take the silence that keeps its length.
    constexpr int settleTimeoutMs = 2000;

    // Whole milliseconds that fit an int, however far apart the two positions are.
    int toMilliseconds (double seconds) { return juce::roundToInt (juce::jlimit (-2.0e9, 2.0e9, seconds * 1000.0)); }

    juce::String secondsText (double seconds, int decimals) { return juce::String (seconds, decimals); }
} // namespace

//==============================================================================
void KaloProcessor::arm (const juce::var& songRecord, const juce::var& takeRecord)
{
    if (! songRecord.isObject() || ! takeRecord.isObject())
        return;

    const auto songId = songRecord["id"].toString();
    const auto takeId = takeRecord["id"].toString();
    const auto takeNumber = (int) takeRecord["number"];
    const auto start = takeStart;

    // A take that is being recorded, closed or sent is left alone; a stopped one is closed and sent
    // by the timer within 100 ms instead of being abandoned.
    if (const auto state = recordState.load(); state == recording || state == sending || state == stopped)
        return;

    disarm();

    // Cancelling lost the race with the host starting to play: that take goes on.
    if (recordState.load() != idle)
        return;

    armedAt = juce::Time::getCurrentTime();
    recordingFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("KALO vocal " + armedAt.formatted (timeFormat) + ".wav");
    recordingFile.deleteFile();

    const auto channels = juce::jlimit (1, kalo::RecordingFeed::maxChannels, getTotalNumInputChannels());

    if (auto stream = std::make_unique<juce::FileOutputStream> (recordingFile, fileBufferBytes); stream->openedOk())
    {
        juce::WavAudioFormat wavFormat;

        // The format takes the stream only when it makes a writer.
        if (std::unique_ptr<juce::AudioFormatWriter> fileWriter {
                wavFormat.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0) })
        {
            stream.release();
            writer = std::make_unique<kalo::RecordingWriter> (std::move (fileWriter), recorderThread, fifoSamples);
            recordingFeed.reset (channels);

            const juce::SpinLock::ScopedLockType sl (writerLock);
            activeWriter = writer.get();
        }
    }

    if (writer == nullptr)
    {
        recordingFile.deleteFile();
        setRecordState (failed, cantStartText);
        return;
    }

    armedSong = songId;
    armedTrack = takeId;
    armedTakeNumber = takeNumber;
    armedTakeStart = start;
    armedSampleRate = sampleRate;
    armedSongFolder = api.songFolder (songRecord);
    setRecordState (armed, armedText);
}

void KaloProcessor::disarm()
{
    auto state = recordState.load();

    if (state == recording || state == sending || state == stopped)
        return;

    // The audio thread may have started the take a moment ago; then it carries on.
    if (! recordState.compare_exchange_strong (state, idle))
        return;

    {
        const juce::SpinLock::ScopedLockType sl (writerLock);
        activeWriter = nullptr;
    }

    writer.reset();

    if (state == armed)
        recordingFile.deleteFile();

    setRecordState (idle, {});
}

//==============================================================================
void KaloProcessor::captureBlock (const juce::AudioBuffer<float>& buffer, bool isPlaying, double seconds) noexcept
{
    auto state = recordState.load();

    if (state == armed && isPlaying)
    {
        recordStart = seconds > 0.0 ? seconds : 0.0;
        samplesRecorded = 0;

        if (recordState.compare_exchange_strong (state, recording))
            state = recording;
    }

    if (state != recording)
        return;

    if (! isPlaying)
    {
        recordState.compare_exchange_strong (state, stopped);
        return;
    }

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const juce::SpinLock::ScopedTryLockType sl (writerLock);

    if (sl.isLocked() && activeWriter != nullptr)
        recordingFeed.write (*activeWriter, buffer.getArrayOfReadPointers(),
                             juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels()), numSamples);
    else
        recordingFeed.skip (numSamples);

    samplesRecorded += numSamples;
}

//==============================================================================
void KaloProcessor::updateRecorder()
{
    const auto state = recordState.load();

    if (state == stopped)
    {
        finishRecording();
        return;
    }

    if (state == recording)
    {
        // The audio thread cannot write the sentence itself; the armed one must not stay up while singing.
        const juce::ScopedLock sl (recordStatusLock);

        if (recordStatus == armedText)
            recordStatus = "Recording onto take " + juce::String (armedTakeNumber) + ". Stop your DAW to finish.";

        return;
    }

    if (state == sending && uploadProgress != nullptr)
    {
        const auto percent = juce::roundToInt (uploadProgress->load() * 100.0);
        const auto text = percent > 0 ? sendingStatus + " " + juce::String (percent) + "%" : sendingStatus;
        const juce::ScopedLock sl (recordStatusLock);

        if (recordStatus != text)
            recordStatus = text;
    }
}

void KaloProcessor::finishRecording()
{
    if (recordState.load() != stopped)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (writerLock);
        activeWriter = nullptr;
    }

    // Blocks lost at the very end still count in the take's length, so the file gets their silence.
    if (writer != nullptr)
        recordingFeed.settle (*writer, settleTimeoutMs);

    writer.reset();

    const auto rate = armedSampleRate;
    const auto measured = samplesRecorded.load();

    if (rate <= 0.0 || (double) measured / rate < 1.0)
    {
        recordingFile.deleteFile();
        setRecordState (idle, tooShortText);
        return;
    }

    const auto seconds = (double) measured / rate;
    const auto offsetMs = toMilliseconds (recordStart.load() - armedTakeStart);
    const auto lostSeconds = (double) recordingFeed.getSamplesDropped() / rate;

    sendingStatus =
        "Sending " + secondsText (seconds, 1) + " s of vocal to take " + juce::String (armedTakeNumber) + ellipsis;
    uploadProgress = std::make_shared<std::atomic<double>> (0.0);
    setRecordState (sending, sendingStatus);

    api.uploadVocal (
        armedSong, armedTrack, recordingFile, offsetMs,
        [this, file = recordingFile, takeNumber = armedTakeNumber, offsetMs, lostSeconds] (KaloApi::Result r)
        { onVocalSent (r, file, takeNumber, offsetMs, lostSeconds); },
        [progress = uploadProgress] (double sent) { progress->store (sent); });
}

void KaloProcessor::onVocalSent (const KaloApi::Result& r, const juce::File& file, int takeNumber, int offsetMs,
                                 double lostSeconds)
{
    uploadProgress.reset();

    if (! r.succeeded())
    {
        // The singer's take is never thrown away because the network failed: it waits in the song's folder.
        const auto kept = keepUnsentVocal (file, takeNumber, offsetMs);

        if (! kept.existsAsFile())
        {
            setRecordState (failed, r.error);
            return;
        }

        const auto place = kept.isAChildOf (armedSongFolder)
                               ? "Music/KALO/" + armedSongFolder.getFileName() + "/" + unsentFolderName
                               : kept.getParentDirectory().getFullPathName();
        setRecordState (failed, r.error + " It is kept in " + place + ".");
        return;
    }

    file.deleteFile();

    auto text = "Your vocal is on take " + juce::String (takeNumber) + " in KALO, starting at "
                + secondsText (offsetMs / 1000.0, 2) + " s. Open the studio to mix it.";

    if (lostSeconds > 0.0)
        text << " " << secondsText (juce::jmax (0.1, lostSeconds), 1) << " s were lost to a slow disk.";

    setRecordState (idle, text);
}

//==============================================================================
juce::File KaloProcessor::keepUnsentVocal (const juce::File& file, int takeNumber, int offsetMs) const
{
    if (! file.existsAsFile())
        return file;

    const auto folder = armedSongFolder.getChildFile (unsentFolderName);
    const auto name = "Take " + juce::String (takeNumber) + " from " + secondsText (offsetMs / 1000.0, 2) + " s - "
                      + armedAt.formatted (timeFormat) + ".wav";

    if (! folder.createDirectory())
        return file;

    const auto target = folder.getChildFile (name).getNonexistentSibling (false);
    return file.moveFileTo (target) ? target : file;
}

void KaloProcessor::keepInterruptedTake()
{
    const auto state = recordState.load();

    if (state != recording && state != stopped && state != sending)
        return;

    // A take long enough to be sent is kept where the singer finds it, not left in the temporary folder.
    if (armedSampleRate > 0.0 && (double) samplesRecorded.load() / armedSampleRate >= 1.0)
        keepUnsentVocal (recordingFile, armedTakeNumber, toMilliseconds (recordStart.load() - armedTakeStart));
}

void KaloProcessor::setRecordState (RecordState state, const juce::String& status)
{
    {
        const juce::ScopedLock sl (recordStatusLock);
        recordStatus = status;
    }

    recordState = state;
}
