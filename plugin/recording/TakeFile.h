#pragma once

#include "service/CheckedFileStream.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kalo
{
    /** KALO's own folder for takes while they are recorded: in the user's data folder (never the shared
        temporary folder), made accessible to its owner only. A folder that is not a plain folder of this
        user's (a link planted in its place, say) is refused: an invalid File comes back. */
    juce::File recordingsFolder();

    /** The file of one take, from its creation until it is sent, kept or deleted.

        It is created exclusively (never an existing file, never through a link), readable by its owner
        only, and locked for as long as this object lives, so that no other plug-in instance, in this
        process or another, takes it for a leftover while it is written, sent or kept. Moving the file keeps
        the lock.
    */
    class TakeFile final
    {
    public:
        /** Creates stem + ".wav" in the folder, or stem + " (2).wav" and so on when that name is taken by
            anything at all; null when no file can be created there. */
        static std::unique_ptr<TakeFile> create (const juce::File& folder, const juce::String& stem);

        /** Takes over a file that was left behind: only a plain file of this user's that nobody holds.
            Null when it is held by a live take, is a link, belongs to someone else or is gone. */
        static std::unique_ptr<TakeFile> claim (const juce::File& file);

        /** Releases the lock; the file stays where it is unless it was removed. */
        ~TakeFile();

        const juce::File& getFile() const noexcept { return file; }

        /** A stream into the file for the WAV writer. Every write is checked: the first failure is kept
            (getFailure) and refuses every later write. The file never grows beyond the size a plain WAV
            can have, nor beyond the system's limit on file sizes, which would otherwise stop the host. */
        std::unique_ptr<juce::OutputStream> createStream();

        /** The first failure of a stream made by createStream; read from any thread. */
        WriteFailure getFailure() const noexcept { return failure->load(); }

        /** The audio a WAV file holds, as its header tells. */
        struct Audio
        {
            double sampleRate = 0.0;
            int channels = 0;
            int bitsPerSample = 0;
            juce::int64 frames = 0;
        };

        /** Makes the WAV header tell exactly the whole frames the file holds, cutting off a partial
            frame at its end; the file's streams must be closed. Empty when the file is no PCM WAV. */
        std::optional<Audio> repairHeader();

        /** Moves the file to the target, which must not exist; across disks it is copied (owner-only)
            and the original removed. Returns false, leaving everything as it was, when it cannot or when
            shouldStop (if given) says so during a copy. */
        bool moveTo (const juce::File& target, const std::function<bool()>& shouldStop = {});

        /** Deletes the file. */
        void remove();

    private:
        TakeFile (juce::File, int handle);

        juce::File file;
        int handle = -1;
        bool removed = false;
        std::shared_ptr<std::atomic<WriteFailure>> failure;

        JUCE_DECLARE_NON_COPYABLE (TakeFile)
    };
} // namespace kalo
