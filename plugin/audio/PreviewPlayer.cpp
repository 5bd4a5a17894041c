#include "plugin/audio/PreviewPlayer.h"

#include "plugin/audio/AudioFiles.h"

namespace
{
    // About 1.4 s at 48 kHz read ahead: a slow disk or a busy machine never starves the audio thread. A power
    // of two, so that a frame count becomes a place in the ring with a mask.
    constexpr int fifoFrames = 65536;
    constexpr juce::int64 fifoMask = fifoFrames - 1;

    // Frames read from the file per turn of the background thread.
    constexpr int readChunk = 4096;

    // A preview starts sounding once this much is ready (or the whole file), so it does not stutter at once.
    constexpr int prefillFrames = 8192;

    // How often the message thread looks for voices that ended.
    constexpr int watchIntervalMs = 50;

    // Members written by one thread and read by another each get a cache line of their own, so that a write
    // on one side does not take the line away from the other side's unrelated reads.
    constexpr size_t cacheLine = 64;
} // namespace

//==============================================================================
/** One file being played: its reader and rate converter on the background thread, the ring between that
    thread and the audio thread, and the audio thread's own place in it.

    The ring is a single-producer, single-consumer FIFO counted in frames: the background thread only
    advances `written`, the audio thread only advances `read`, and each side reads the other's count with
    acquire ordering before touching the samples it covers.
*/
class PreviewPlayer::Voice final : public juce::TimeSliceClient
{
public:
    enum class Mode
    {
        preview,
        backing
    };

    Voice (juce::File f, Mode m, double rate, double startSeconds)
        : file (std::move (f))
        , mode (m)
        , deviceRate (rate)
        , fromSeconds (startSeconds)
        , leadIn (startSeconds < 0.0 ? (juce::int64) std::llround (-startSeconds * rate) : 0)
    {
        for (int ch = 0; ch < 2; ++ch)
            ring[ch] = ringMemory.get() + ch * fifoFrames;
    }

    /** Frames read ahead and waiting; any thread. */
    int framesReady() const noexcept { return (int) (written.load() - read.load()); }

    /** Frames the audio thread has taken from the ring (played, or skipped to keep time); any thread. */
    juce::int64 framesPlayed() const noexcept { return read.load(); }

    //==============================================================================
    // Background thread

    int useTimeSlice() override
    {
        if (finished.load() || failed.load())
            return 100;

        if (! opened.load())
        {
            if (! open())
            {
                failed.store (true);
                return 100;
            }

            opened.store (true);
        }

        if (allQueued.load())
            return 50;

        const auto writeAt = written.load (std::memory_order_relaxed);
        const auto space = fifoFrames - (int) (writeAt - read.load (std::memory_order_acquire));

        if (space < readChunk)
            return 5;

        const auto count = (int) juce::jmin ((juce::int64) readChunk, totalFrames.load() - writeAt);
        resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, count));

        const auto start = (int) (writeAt & fifoMask);
        const auto first = juce::jmin (count, fifoFrames - start);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* from = scratch.getReadPointer (ch);
            juce::FloatVectorOperations::copy (ring[ch] + start, from, first);
            juce::FloatVectorOperations::copy (ring[ch], from + first, count - first);
        }

        written.store (writeAt + count, std::memory_order_release);

        if (writeAt + count >= totalFrames.load())
            allQueued.store (true);

        return 0;
    }

    //==============================================================================
    // Audio thread

    void mix (juce::AudioBuffer<float>& buffer, int numChannels, bool transportPlaying, double rateNow) noexcept
    {
        if (finished.load (std::memory_order_relaxed) || failed.load() || numChannels <= 0)
            return;

        // Played at another rate it would sound at the wrong pitch.
        if (rateNow != deviceRate)
        {
            finished.store (true);
            return;
        }

        if (mode == Mode::preview && transportPlaying)
        {
            finished.store (true);
            return;
        }

        if (mode == Mode::backing && ! transportPlaying)
        {
            if (started)
                finished.store (true);

            return;
        }

        const auto readAt = read.load (std::memory_order_relaxed);
        auto ready = (int) (written.load (std::memory_order_acquire) - readAt);

        if (! started)
        {
            // A backing track keeps time with the transport from its first block; a preview waits for a
            // little read-ahead so that its start is clean.
            if (mode == Mode::preview)
            {
                if (! opened.load())
                    return;

                const auto wanted = juce::jmin ((juce::int64) prefillFrames, totalFrames.load());

                if (ready < wanted && ! allQueued.load())
                    return;
            }

            started = true;
        }

        const auto numSamples = buffer.getNumSamples();
        auto offset = 0;
        auto taken = 0;

        if (leadIn > 0)
        {
            offset = (int) juce::jmin (leadIn, (juce::int64) numSamples);
            leadIn -= offset;
        }

        // Frames a backing track missed while the reader was behind are skipped, so it stays in time.
        if (owed > 0)
        {
            const auto skipped = (int) juce::jmin (owed, (juce::int64) ready);
            owed -= skipped;
            ready -= skipped;
            taken += skipped;
        }

        const auto wanted = numSamples - offset;
        const auto count = juce::jmin (wanted, ready);

        if (count > 0)
        {
            const auto start = (int) ((readAt + taken) & fifoMask);
            const auto first = juce::jmin (count, fifoFrames - start);
            add (buffer, numChannels, offset, start, first);
            add (buffer, numChannels, offset + first, 0, count - first);
            taken += count;
        }

        if (mode == Mode::backing && count < wanted)
            owed += wanted - count;

        read.store (readAt + taken, std::memory_order_release);

        // The reader publishes its last frames before it says it has queued them all, so the count read after
        // that flag is the final one.
        if (allQueued.load() && written.load (std::memory_order_acquire) == readAt + taken)
            finished.store (true);
    }

    //==============================================================================
    const juce::File file;
    const Mode mode;
    const double deviceRate;

    // Written once by the background thread as it opens and finishes reading the file.
    std::atomic<bool> opened { false }, failed { false }, allQueued { false };
    std::atomic<juce::int64> totalFrames { 0 };

    // Written by the audio thread when the voice has played out or must stop; the message thread then
    // lets it go.
    alignas (cacheLine) std::atomic<bool> finished { false };

private:
    bool open()
    {
        auto reader = kalo::openAudioFile (file);

        if (reader == nullptr)
            return false;

        const auto fileRate = reader->sampleRate;
        const auto length = reader->lengthInSamples;
        auto startSample = (juce::int64) 0;

        if (fromSeconds > 0.0)
            startSample = juce::jmin (length, (juce::int64) std::llround (fromSeconds * fileRate));

        source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        source->setNextReadPosition (startSample);
        resampler = std::make_unique<juce::ResamplingAudioSource> (source.get(), false, 2);
        resampler->setResamplingRatio (fileRate / deviceRate);
        resampler->prepareToPlay (readChunk, deviceRate);
        scratch.setSize (2, readChunk);

        totalFrames.store ((juce::int64) std::ceil ((double) (length - startSample) * deviceRate / fileRate));

        if (totalFrames.load() <= 0)
            allQueued.store (true);

        return true;
    }

    void add (juce::AudioBuffer<float>& buffer, int numChannels, int at, int ringStart, int count) const noexcept
    {
        if (count <= 0)
            return;

        if (numChannels == 1)
        {
            auto* out = buffer.getWritePointer (0, at);
            juce::FloatVectorOperations::addWithMultiply (out, ring[0] + ringStart, gain * 0.5f, count);
            juce::FloatVectorOperations::addWithMultiply (out, ring[1] + ringStart, gain * 0.5f, count);
            return;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            if constexpr (gain == 1.0f)
                juce::FloatVectorOperations::add (buffer.getWritePointer (ch, at), ring[ch] + ringStart, count);
            else
                juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (ch, at), ring[ch] + ringStart,
                                                              gain, count);
        }
    }

    const double fromSeconds;

    // Two channels of fifoFrames each, handed from the background thread to the audio thread by the counts.
    juce::HeapBlock<float> ringMemory { 2 * fifoFrames, true };
    float* ring[2] {};

    // Frames written into the ring and taken from it since the start: each written by one side only.
    alignas (cacheLine) std::atomic<juce::int64> written { 0 };
    alignas (cacheLine) std::atomic<juce::int64> read { 0 };

    // Background thread only.
    alignas (cacheLine) std::unique_ptr<juce::AudioFormatReaderSource> source;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> scratch;

    // Audio thread only.
    alignas (cacheLine) bool started = false;
    juce::int64 owed = 0;
    juce::int64 leadIn;

    JUCE_DECLARE_NON_COPYABLE (Voice)
};

//==============================================================================
PreviewPlayer::PreviewPlayer() = default;

PreviewPlayer::~PreviewPlayer()
{
    stopTimer();
    current.store (nullptr);

    // The host no longer calls the audio callback once it destroys the plug-in, so every voice can go.
    readAhead.stopThread (2000);
    voices.clear();
}

void PreviewPlayer::prepare (double sampleRate) { deviceRate.store (sampleRate); }

void PreviewPlayer::play (const juce::File& file)
{
    start (std::make_unique<Voice> (file, Voice::Mode::preview, deviceRate.load(), 0.0));
}

void PreviewPlayer::startBacking (const juce::File& file, double fromSeconds)
{
    start (std::make_unique<Voice> (file, Voice::Mode::backing, deviceRate.load(), fromSeconds));
}

void PreviewPlayer::start (std::unique_ptr<Voice> voice)
{
    if (! readAhead.isThreadRunning())
        readAhead.startThread (juce::Thread::Priority::high);

    unreadable = juce::File();
    auto* raw = voice.get();
    voices.push_back (std::move (voice));
    readAhead.addTimeSliceClient (raw);
    current.store (raw);

    releaseUnused();
    startTimer (watchIntervalMs);
    sendChangeMessage();
}

void PreviewPlayer::stop()
{
    if (current.exchange (nullptr) == nullptr)
        return;

    releaseUnused();
    sendChangeMessage();
}

PreviewPlayer::Voice* PreviewPlayer::currentVoice() const
{
    auto* voice = current.load();
    return voice != nullptr && ! voice->finished.load() && ! voice->failed.load() ? voice : nullptr;
}

juce::File PreviewPlayer::currentFile() const
{
    auto* voice = currentVoice();
    return voice != nullptr ? voice->file : juce::File();
}

bool PreviewPlayer::isPlaying (const juce::File& file) const { return file != juce::File() && currentFile() == file; }

bool PreviewPlayer::isBacking() const
{
    auto* voice = currentVoice();
    return voice != nullptr && voice->mode == Voice::Mode::backing;
}

bool PreviewPlayer::couldNotRead (const juce::File& file) const { return file != juce::File() && unreadable == file; }

double PreviewPlayer::playedFraction() const
{
    auto* voice = currentVoice();

    if (voice == nullptr || voice->totalFrames.load() <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, (double) voice->framesPlayed() / (double) voice->totalFrames.load());
}

int PreviewPlayer::framesReady() const
{
    auto* voice = current.load();
    return voice != nullptr ? voice->framesReady() : 0;
}

juce::int64 PreviewPlayer::framesPlayed() const
{
    auto* voice = current.load();
    return voice != nullptr ? voice->framesPlayed() : 0;
}

//==============================================================================
PreviewPlayer::Voice* PreviewPlayer::acquire() noexcept
{
    // Publish the voice before using it, then check it is still the current one: the message thread only
    // deletes a voice that is neither current nor published.
    auto* voice = current.load();

    for (;;)
    {
        inUse.store (voice);
        auto* again = current.load();

        if (again == voice)
            return voice;

        voice = again;
    }
}

void PreviewPlayer::mixInto (juce::AudioBuffer<float>& buffer, int numChannels, bool transportPlaying) noexcept
{
    if (current.load() == nullptr)
        return;

    if (auto* voice = acquire())
        voice->mix (buffer, juce::jmin (numChannels, buffer.getNumChannels()), transportPlaying, deviceRate.load());

    inUse.store (nullptr);
}

//==============================================================================
void PreviewPlayer::releaseUnused()
{
    for (auto it = voices.begin(); it != voices.end();)
    {
        auto* voice = it->get();

        if (voice == current.load() || voice == inUse.load())
        {
            ++it;
            continue;
        }

        readAhead.removeTimeSliceClient (voice);
        it = voices.erase (it);
    }

    if (voices.empty())
        stopTimer();
}

void PreviewPlayer::timerCallback()
{
    auto* voice = current.load();

    if (voice != nullptr && (voice->finished.load() || voice->failed.load()))
    {
        if (voice->failed.load())
            unreadable = voice->file;

        // Only replace it if nothing newer was started meanwhile (everything here runs on this thread).
        current.compare_exchange_strong (voice, nullptr);
        sendChangeMessage();
    }

    releaseUnused();
}
