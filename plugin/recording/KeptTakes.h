#pragma once

#include "plugin/recording/TakeFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace kalo
{
    /** The folder in each song's folder where takes that are not in KALO yet wait to be sent. */
    inline constexpr const char* unsentFolderName = "Unsent vocals";

    /** The folder in each song's folder where the passes a singer keeps to choose from wait, beside the
        unsent vocals: a pass is a take that is not in KALO yet, which is only sent when the singer says so. */
    inline constexpr const char* passesFolderName = "Passes";

    /** What it takes to send a take, written beside its file as a small JSON record: while it is
        recorded, and when it is kept. Nothing of it is ever read back out of a file name. */
    struct TakeRecord
    {
        juce::String songId, takeId;
        int takeNumber = 0;
        std::optional<int> offsetMs; // known once the host started playing
        double sampleRate = 0.0;
        int channels = 0;
        juce::Time recordedAt;
        juce::String songFolder; // the song's folder name in Music/KALO
        std::optional<int> pass; // a pass kept to choose from, numbered within its song; none for a take

        /** The record beside a take's file: the same name, ending in .json. */
        static juce::File fileFor (const juce::File& takeFile);

        /** Reads a record through the reader for untrusted bytes; anything malformed, oversized or out of
            range reads as no record. */
        static std::optional<TakeRecord> read (const juce::File& recordFile);

        /** Writes the record, owner-only, replacing whatever is at that name in one step. */
        bool write (const juce::File& recordFile) const;

        /** Has all it takes to be sent. */
        bool isComplete() const { return offsetMs.has_value(); }
    };

    /** A kept take as the record panel lists it. */
    struct KeptTake
    {
        juce::File file;
        TakeRecord record;
        double seconds = 0.0;
    };

    /** Moves a take into its song's Unsent vocals folder, or its Passes folder when the record numbers a pass
        (in Music/KALO itself when the record names no usable song folder), and writes its record beside it when it is
       complete. The take's record in the recordings folder is removed. Returns where the file is now: its old place
       when it could not be moved (or shouldStop, if given, stopped a copy to another disk). */
    juce::File keepTake (TakeFile&, const std::optional<TakeRecord>&, const juce::File& musicFolder,
                         const std::function<bool()>& shouldStop = {});

    /** The song's kept takes that can be sent, oldest first: a complete record for this song beside a WAV
        file of the record's sample rate. */
    juce::Array<KeptTake> findKeptTakes (const juce::File& songFolder, const juce::String& songId);

    /** The song's passes kept to choose from, newest first, as findKeptTakes finds takes. */
    juce::Array<KeptTake> findPasses (const juce::File& songFolder, const juce::String& songId);

    /** The number the song's next pass gets: one past the highest of its passes kept. */
    int nextPassNumber (const juce::File& songFolder, const juce::String& songId);

    /** At start-up: the takes that a crashed host left in the recordings folder get a header that tells
        the audio they hold and are kept as keepTake keeps them; those with less than a second of audio
        go. Only files of the recordings folder's own naming that nobody holds are touched, so a take
        that another instance is still recording stays as it is. Returns the number of takes kept. */
    int recoverLeftoverTakes (const juce::File& recordings, const juce::File& musicFolder,
                              const std::function<bool()>& shouldStop);

    /** The name stem of a take's file while it is recorded. */
    juce::String recordingStem (juce::Time armedAt);
} // namespace kalo

namespace kalo
{
    /** Looks for leftover takes once, on a thread of its own, as soon as it is made; copying a long take
        to another disk must not hold up the host's start. */
    class LeftoverTakeRecovery final : private juce::Thread
    {
    public:
        /** onDone runs on this object's thread once the leftovers are dealt with. */
        LeftoverTakeRecovery (juce::File musicFolder, std::function<void()> onDone);

        /** Stops the search (a copy under way is abandoned, the take left where it was) and waits. */
        ~LeftoverTakeRecovery() override;

        bool isDone() const noexcept { return done.load(); }

    private:
        void run() override;

        const juce::File music;
        const std::function<void()> finished;
        std::atomic<bool> done { false };
    };
} // namespace kalo
