#pragma once

#include "service/CheckedFileStream.h"

#include <juce_core/juce_core.h>

namespace kalo
{
    /** The file a download is written into before it takes its final name.

        Each download gets a file of its own next to the target, created exclusively under a fresh
        random name: never an existing file, never through a link planted at that name. Nothing else
        writes into it, and it is removed again unless commit() moved it onto the target.
    */
    class PartFile final
    {
    public:
        explicit PartFile (const juce::File& target);
        ~PartFile();

        /** False when no file could be created (the folder is missing or not writable). */
        bool isOpen() const noexcept { return handle >= 0; }

        const juce::File& getFile() const noexcept { return file; }

        /** Writes all the bytes, or returns false. */
        bool write (const void* data, size_t size);

        /** A checked, seekable stream into the file, for a writer that goes back to finish a header; null
            when the file is not open. It must be gone before commit(). Its first failure is kept
            (getFailure); it stops short of the largest plain WAV and of the system's limit on file sizes. */
        std::unique_ptr<juce::OutputStream> createStream();

        /** The first failure of a stream made by createStream. */
        WriteFailure getFailure() const noexcept { return failure->load(); }

        /** Closes the file (reporting any failure to write it out) and renames it onto the target,
            replacing whatever is there in one step. Returns false and removes the file on failure. */
        bool commit();

        /** Creates the file only if nothing (not even a dangling link) is at its name; -1 on failure. */
        static int createExclusively (const juce::File& file);

    private:
        bool close();

        juce::File target, file;
        int handle = -1;
        std::shared_ptr<std::atomic<WriteFailure>> failure =
            std::make_shared<std::atomic<WriteFailure>> (WriteFailure::none);

        JUCE_DECLARE_NON_COPYABLE (PartFile)
    };
} // namespace kalo
