#include "plugin/audio/PreviewPlayer.h"

#include "plugin/audio/AudioFiles.h"
#include "plugin/fit/LiveFit.h"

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

    // A file played along with the DAW is read from a little ahead of where the host is when it jumps, so
    // that it is ready by the time the host gets there: sooner than that cannot be heard in time anyway.
    constexpr double alongLeadSeconds = 0.03;

    // The host's position may wobble by this much from block to block (some hosts count in whole
    // milliseconds) without its being a jump.
    constexpr double alongToleranceSeconds = 0.005;

    // A jump or a stop fades what was playing out, and the new place in, over this long: no click.
    constexpr double fadeSeconds = 0.003;

    // How often the message thread looks for voices that ended.
    constexpr int watchIntervalMs = 50;

    // Members written by one thread and read by another each get a cache line of their own, so that a write
    // on one side does not take the line away from the other side's unrelated reads.
    constexpr size_t cacheLine = 64;
} // namespace

//==============================================================================
/** One file being played: its reader (and rate converter, and live fit) on the background thread, the ring
    between that thread and the audio thread, and the audio thread's own place in it.

    The ring is a single-producer, single-consumer FIFO counted in frames: the background thread only
    advances `written`, the audio thread only advances `read`, and each side reads the other's count with
    acquire ordering before touching the samples it covers.

    A file played along with the DAW moves as the host does: the audio thread asks the reader for a new
    place (a request numbered in turn), and the reader answers with where in the ring the frames of that
    place begin. Frames written before it are skipped, never played.
*/
class PreviewPlayer::Voice final : public juce::TimeSliceClient
{
public:
    enum class Mode
    {
        preview,
        backing,
        along
    };

    Voice (const Source& s, Mode m, double rate, double startSeconds)
        : file (s.file)
        , mode (m)
        , deviceRate (rate)
        , readFrom (s.fitsLive() ? s.original : s.file)
        , liveFit (s.liveFit)
        , fromSeconds (startSeconds)
        , alongFrom (s.startsAt)
        , leadIn (startSeconds < 0.0 ? (juce::int64) std::llround (-startSeconds * rate) : 0)
        , alongLead ((juce::int64) std::llround (alongLeadSeconds * rate))
        , alongTolerance ((juce::int64) std::llround (alongToleranceSeconds * rate))
        , fadeFrames (juce::jmax (1, (int) std::lround (fadeSeconds * rate)))
    {
        for (int ch = 0; ch < 2; ++ch)
            ring[ch] = ringMemory.get() + ch * fifoFrames;
    }

    /** Frames read ahead and waiting; any thread. */
    int framesReady() const noexcept { return (int) (written.load() - read.load()); }

    /** Frames the audio thread has taken from the ring (played, or skipped to keep time); any thread. */
    juce::int64 framesPlayed() const noexcept { return read.load(); }

    /** How far into the file it has played, 0 to 1; any thread. */
    double playedFraction() const noexcept
    {
        const auto total = totalFrames.load();
        const auto at = mode == Mode::along ? alongAt.load() : framesPlayed();
        return total > 0 ? juce::jlimit (0.0, 1.0, (double) at / (double) total) : 0.0;
    }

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

        if (mode == Mode::along)
        {
            // Nothing is read until the audio thread says where the host is; then from each new place it asks.
            const auto wanted = seekWanted.load (std::memory_order_acquire);

            if (wanted == 0)
                return 5;

            if (wanted != seekDone.load (std::memory_order_relaxed))
                moveTo (wanted);
        }

        if (allQueued.load())
            return mode == Mode::along ? 5 : 50;

        const auto writeAt = written.load (std::memory_order_relaxed);
        const auto space = fifoFrames - (int) (writeAt - read.load (std::memory_order_acquire));

        if (space < readChunk)
            return 5;

        const auto count = (int) juce::jmin ((juce::int64) readChunk, queueEnd - writeAt);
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

        if (writeAt + count >= queueEnd)
            allQueued.store (true);

        return 0;
    }

    //==============================================================================
    // Audio thread

    void mix (juce::AudioBuffer<float>& buffer, int numChannels, const Clock& clock, double rateNow) noexcept
    {
        if (finished.load (std::memory_order_relaxed) || failed.load() || numChannels <= 0)
            return;

        // Played at another rate it would sound at the wrong pitch.
        if (rateNow != deviceRate)
        {
            finished.store (true);
            return;
        }

        if (mode == Mode::along)
        {
            mixAlong (buffer, numChannels, clock);
            return;
        }

        if (mode == Mode::preview && clock.playing)
        {
            finished.store (true);
            return;
        }

        if (mode == Mode::backing && ! clock.playing)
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
            addFromRing (buffer, numChannels, offset, readAt + taken, count);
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
        auto reader = kalo::openAudioFile (readFrom);

        if (reader == nullptr)
            return false;

        const auto fileRate = reader->sampleRate;
        const auto length = reader->lengthInSamples;

        if (liveFit && ! kalo::LiveFit::canFit (fileRate, *liveFit))
            return false;

        source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        juce::AudioSource* last = source.get();

        if (liveFit)
        {
            fit = std::make_unique<kalo::LiveFit> (*source, fileRate, *liveFit);
            last = fit.get();
        }

        fileFrames = fit != nullptr ? fit->fittedLength (length) : length;
        toDevice = deviceRate / fileRate;

        resampler = std::make_unique<juce::ResamplingAudioSource> (last, false, 2);
        resampler->setResamplingRatio (fileRate / deviceRate);
        resampler->prepareToPlay (readChunk, deviceRate);
        scratch.setSize (2, readChunk);

        totalFrames.store ((juce::int64) std::ceil ((double) fileFrames * toDevice));

        if (mode != Mode::along)
            startAt (fromSeconds > 0.0 ? (juce::int64) std::llround (fromSeconds * deviceRate) : 0);

        return true;
    }

    /** Reads on from this frame at the device's rate (in the fitted time when fitted live). */
    void startAt (juce::int64 frame)
    {
        frame = juce::jlimit ((juce::int64) 0, totalFrames.load(), frame);
        const auto fileFrame = juce::jmin (fileFrames, (juce::int64) std::llround ((double) frame / toDevice));

        if (fit != nullptr)
            fit->seek (fileFrame);
        else
            source->setNextReadPosition (fileFrame);

        resampler->flushBuffers();
        queueEnd = written.load (std::memory_order_relaxed) + (totalFrames.load() - frame);
        allQueued.store (queueEnd <= written.load (std::memory_order_relaxed));
    }

    /** Answers the audio thread's request for a new place: the frames from here on are the new place's. */
    void moveTo (int request)
    {
        const auto frame = juce::jmax ((juce::int64) 0, seekFrame.load (std::memory_order_relaxed));
        startAt (frame);
        segmentStart.store (written.load (std::memory_order_relaxed), std::memory_order_relaxed);
        segmentFrame.store (juce::jmin (frame, totalFrames.load()), std::memory_order_relaxed);
        seekDone.store (request, std::memory_order_release);
    }

    //==============================================================================
    /** A file played along with the DAW: the block covers the host's frames [now, now + n) past the take's
        start, and the ring's next frame is frame `position` of the file. */
    void mixAlong (juce::AudioBuffer<float>& buffer, int numChannels, const Clock& clock) noexcept
    {
        const auto n = buffer.getNumSamples();

        if (! clock.hasTime)
        {
            fadeOut (buffer, numChannels, 0);
            return;
        }

        const auto now = (juce::int64) std::llround ((clock.seconds - clock.takeStart - alongFrom) * deviceRate);

        if (awaiting != 0)
        {
            if (seekDone.load (std::memory_order_acquire) != awaiting)
            {
                // The host moved again while the reader looked for the last place: ask for the new one.
                if (clock.playing
                    && std::abs (juce::jmax ((juce::int64) 0, now) + alongLead - askedFor) > alongLead * 2)
                    ask (now + alongLead);

                return;
            }

            adopt();
        }

        if (! clock.playing)
        {
            fadeOut (buffer, numChannels, 0);

            // Ready where the host waits, so that pressing play sounds at once.
            if (! inPlace (now))
                ask (now);

            return;
        }

        if (! inPlace (now))
        {
            fadeOut (buffer, numChannels, 0);
            ask (now + alongLead);
            return;
        }

        const auto readAt = read.load (std::memory_order_relaxed);
        auto ready = written.load (std::memory_order_acquire) - readAt;
        auto taken = (juce::int64) 0;

        // Behind by less than a jump (the reader was late): skip to keep time.
        if (position < now)
        {
            taken = juce::jmin (now - position, ready);
            position += taken;
            ready -= taken;
        }

        const auto offset = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, position - now);
        const auto count = (int) juce::jmin ((juce::int64) (n - offset), ready);

        if (position >= now && count > 0)
        {
            if (! sounding)
                fadeIn = 0;

            addFromRing (buffer, numChannels, offset, readAt + taken, count, true);
            taken += count;
            position += count;
            sounding = true;
        }

        read.store (readAt + taken, std::memory_order_release);
        alongAt.store (position, std::memory_order_relaxed);
    }

    /** True when the ring's next frame can play at the host's frame now: at it, or (before anything of this
        place has played) a little ahead of it, or at the file's start while the host is before it. */
    bool inPlace (juce::int64 now) const noexcept
    {
        if (askedFor < 0)
            return false;

        if (sounding)
            return std::abs (position - now) <= alongTolerance || (position < now && position >= totalFrames.load());

        const auto from = juce::jmax ((juce::int64) 0, now);
        const auto readyTo =
            position + (written.load (std::memory_order_acquire) - read.load (std::memory_order_relaxed));

        if (position >= totalFrames.load() && from >= position)
            return true;

        return (position >= from && position <= from + alongLead + alongTolerance)
               || (position < from && readyTo > from);
    }

    void ask (juce::int64 frame) noexcept
    {
        askedFor = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, totalFrames.load()), frame);
        seekFrame.store (askedFor, std::memory_order_relaxed);
        awaiting = seekWanted.load (std::memory_order_relaxed) + 1;
        seekWanted.store (awaiting, std::memory_order_release);

        // What was written before the answer is never played: the reader may use the space at once.
        read.store (written.load (std::memory_order_acquire), std::memory_order_release);
        sounding = false;
    }

    void adopt() noexcept
    {
        const auto start = segmentStart.load (std::memory_order_relaxed);
        read.store (juce::jmax (read.load (std::memory_order_relaxed), start), std::memory_order_release);
        position = segmentFrame.load (std::memory_order_relaxed);
        awaiting = 0;
        fadeIn = 0;
    }

    /** Ends what sounded with a short fade from what is ready, so that stopping or jumping never clicks. */
    void fadeOut (juce::AudioBuffer<float>& buffer, int numChannels, int at) noexcept
    {
        if (! sounding)
            return;

        sounding = false;
        const auto readAt = read.load (std::memory_order_relaxed);
        const auto ready = written.load (std::memory_order_acquire) - readAt;
        const auto count = (int) juce::jmin ((juce::int64) juce::jmin (fadeFrames, buffer.getNumSamples() - at), ready);

        if (count <= 0)
            return;

        for (int i = 0; i < count; ++i)
        {
            const auto gainHere = 1.0f - (float) (i + 1) / (float) count;
            const auto frame = (int) ((readAt + i) & fifoMask);

            if (numChannels == 1)
            {
                buffer.addSample (0, at + i, gain * gainHere * 0.5f * (ring[0][frame] + ring[1][frame]));
                continue;
            }

            for (int ch = 0; ch < 2; ++ch)
                buffer.addSample (ch, at + i, gain * gainHere * ring[ch][frame]);
        }

        position += count;
        read.store (readAt + count, std::memory_order_release);
    }

    //==============================================================================
    /** Adds count frames from the ring's frame `from` on, at `at` in the block; a new place of a file played
        along fades in. */
    void addFromRing (juce::AudioBuffer<float>& buffer, int numChannels, int at, juce::int64 from, int count,
                      bool fadesIn = false) noexcept
    {
        const auto start = (int) (from & fifoMask);
        const auto first = juce::jmin (count, fifoFrames - start);
        const auto faded = fadesIn ? juce::jmin (count, fadeFrames - fadeIn) : 0;

        add (buffer, numChannels, at, start, first);
        add (buffer, numChannels, at + first, 0, count - first);

        // The fade is a gain below 1 over the first frames, taken off what was just added at full gain.
        for (int i = 0; i < faded; ++i)
        {
            const auto cut = 1.0f - (float) (fadeIn + i + 1) / (float) fadeFrames;
            const auto frame = (int) ((from + i) & fifoMask);

            if (numChannels == 1)
            {
                buffer.addSample (0, at + i, -gain * cut * 0.5f * (ring[0][frame] + ring[1][frame]));
                continue;
            }

            for (int ch = 0; ch < 2; ++ch)
                buffer.addSample (ch, at + i, -gain * cut * ring[ch][frame]);
        }

        if (fadesIn)
            fadeIn += faded;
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

    const juce::File readFrom;
    const std::optional<kalo::FitSettings> liveFit;
    const double fromSeconds;
    const double alongFrom; // played along: where the file starts, past the take's start

    // Two channels of fifoFrames each, handed from the background thread to the audio thread by the counts.
    juce::HeapBlock<float> ringMemory { 2 * fifoFrames, true };
    float* ring[2] {};

    // Frames written into the ring and taken from it since the start: each written by one side only.
    alignas (cacheLine) std::atomic<juce::int64> written { 0 };
    alignas (cacheLine) std::atomic<juce::int64> read { 0 };

    // A file played along: the audio thread's latest request for a place (numbered from 1) and the frame it
    // wants; the reader's answer, with where in the ring that place's frames begin. The reader publishes
    // segmentStart and segmentFrame before seekDone, the audio thread reads them after it.
    alignas (cacheLine) std::atomic<int> seekWanted { 0 };
    std::atomic<juce::int64> seekFrame { 0 };
    alignas (cacheLine) std::atomic<int> seekDone { 0 };
    std::atomic<juce::int64> segmentStart { 0 }, segmentFrame { 0 };

    // Where a file played along has got to, for the row's playhead.
    alignas (cacheLine) std::atomic<juce::int64> alongAt { 0 };

    // Background thread only.
    alignas (cacheLine) std::unique_ptr<juce::AudioFormatReaderSource> source;
    std::unique_ptr<kalo::LiveFit> fit;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> scratch;
    juce::int64 fileFrames = 0; // the file's frames at its own rate (fitted when fitted live)
    juce::int64 queueEnd = 0;   // the ring count at which the file's last frame is written
    double toDevice = 1.0;      // the device's rate over the file's

    // Audio thread only.
    alignas (cacheLine) bool started = false;
    juce::int64 owed = 0;
    juce::int64 leadIn;
    const juce::int64 alongLead, alongTolerance;
    const int fadeFrames;
    juce::int64 position = 0;  // the file's frame (at the device's rate) that the ring's next frame is
    juce::int64 askedFor = -1; // the frame last asked for; below 0 before the first request
    int awaiting = 0;          // the request whose answer is awaited; 0 when none is
    bool sounding = false;     // this place has played, so the next stop or jump fades it out
    int fadeIn = 0;            // frames of the new place's fade-in played so far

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

void PreviewPlayer::play (const Source& source)
{
    start (std::make_unique<Voice> (source, Voice::Mode::preview, deviceRate.load(), 0.0));
}

void PreviewPlayer::playAlong (const Source& source)
{
    start (std::make_unique<Voice> (source, Voice::Mode::along, deviceRate.load(), 0.0));
}

void PreviewPlayer::startBacking (const juce::File& file, double fromSeconds)
{
    start (std::make_unique<Voice> (Source (file), Voice::Mode::backing, deviceRate.load(), fromSeconds));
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

bool PreviewPlayer::isPlayingAlong() const
{
    auto* voice = currentVoice();
    return voice != nullptr && voice->mode == Voice::Mode::along;
}

bool PreviewPlayer::couldNotRead (const juce::File& file) const { return file != juce::File() && unreadable == file; }

double PreviewPlayer::playedFraction() const
{
    auto* voice = currentVoice();
    return voice != nullptr ? voice->playedFraction() : 0.0;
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

void PreviewPlayer::mixInto (juce::AudioBuffer<float>& buffer, int numChannels, const Clock& clock) noexcept
{
    if (current.load() == nullptr)
        return;

    if (auto* voice = acquire())
        voice->mix (buffer, juce::jmin (numChannels, buffer.getNumChannels()), clock, deviceRate.load());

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
