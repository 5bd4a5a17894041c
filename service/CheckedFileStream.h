#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kalo
{
    /** Why a file stopped taking bytes. */
    enum class WriteFailure : int
    {
        none = 0,
        diskFull,     // no space left on the disk
        quotaFull,    // the user's disk quota is used up
        fileTooLarge, // the system's (or the file system's) limit on a file's size
        wavLimit,     // the largest size a plain WAV file can have
        otherError    // any other failure of the disk
    };

    /** The largest plain WAV file: its sizes are 32-bit, and the service takes no RF64. One byte is kept
        back for the pad byte that ends audio of an odd length. */
    inline constexpr juce::int64 plainWavMaxBytes = 0xffffffffLL - 1;

    /** The largest file this process may write. Writing past the system's limit would send the process
        (the host) a signal that ends it, so writers stop short of it. */
    juce::int64 systemFileSizeLimit();

    /** Writes at a position of an open file, again after an interruption; the bytes written, or -1. */
    juce::int64 writeAt (int handle, const void* data, size_t size, juce::int64 position);

    /** A seekable stream into an open file for the WAV writer, which goes back to finish its header.

        It owns the handle and closes it. Every write is checked: the first failure is kept in the shared
        flag (which the file's owner reads from any thread) and refuses every later write. The file never
        grows beyond maxBytes: what fits below it is written, then atLimit is kept as the failure.
    */
    class CheckedFileStream final : public juce::OutputStream
    {
    public:
        CheckedFileStream (int handle, std::shared_ptr<std::atomic<WriteFailure>> failure, juce::int64 maxBytes,
                           WriteFailure atLimit);
        ~CheckedFileStream() override;

        void flush() override {}
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override;
        bool write (const void* data, size_t size) override;

    private:
        void fail (WriteFailure why);

        int handle;
        std::shared_ptr<std::atomic<WriteFailure>> failure;
        juce::int64 maxBytes;
        WriteFailure atLimit;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
    };

    /** A CheckedFileStream for a WAV file on a copy of the handle (which stays open, with its locks, for
        its owner): it stops short of the largest plain WAV and of the system's limit on file sizes. Null
        when the handle can't be copied. */
    std::unique_ptr<juce::OutputStream> createWavStream (int handle,
                                                         std::shared_ptr<std::atomic<WriteFailure>> failure);
} // namespace kalo
