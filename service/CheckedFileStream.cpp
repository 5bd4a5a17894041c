/*
 * Writes bytes to an already open file descriptor with positioned writes, stopping at a byte limit
 * and recording why writing failed. createWavStream duplicates the caller's handle, so the stream
 * owns and closes its own descriptor, and caps it at the smaller of plainWavMaxBytes and the
 * process's file size limit. Each stream keeps its own write position, moved only by setPosition
 * and by writes. The failure reason lives in an atomic shared with the caller: the first reason
 * sticks, and once any is set, every later write refuses.
 */
#include "service/CheckedFileStream.h"

#include <cerrno>
#include <limits>

#if JUCE_WINDOWS
    #include <io.h>
#else
    #include <fcntl.h>
    #include <sys/resource.h>
    #include <unistd.h>
#endif

namespace kalo
{
    namespace
    {
        // Maps the errno of a failed write to the reason reported; EDQUOT is only checked where
        // the platform defines it.
        WriteFailure failureFor (int error)
        {
            switch (error)
            {
                case ENOSPC:
                    return WriteFailure::diskFull;
#ifdef EDQUOT
                case EDQUOT:
                    return WriteFailure::quotaFull;
#endif
                case EFBIG:
                    return WriteFailure::fileTooLarge;
                default:
                    return WriteFailure::otherError;
            }
        }
    } // namespace

#if JUCE_WINDOWS
    juce::int64 systemFileSizeLimit() { return std::numeric_limits<juce::int64>::max(); }

    // Seeks, then writes; the result is the count written, or -1 with errno set.
    juce::int64 writeAt (int handle, const void* data, size_t size, juce::int64 position)
    {
        if (::_lseeki64 (handle, position, SEEK_SET) < 0)
            return -1;

        return ::_write (handle, data, (unsigned int) size);
    }
#else
    // The process's RLIMIT_FSIZE soft limit, or the largest int64 when it is unlimited or cannot
    // be read; rlim_t is unsigned, hence the clamp before the cast.
    juce::int64 systemFileSizeLimit()
    {
        struct rlimit limit = {};

        if (::getrlimit (RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::numeric_limits<juce::int64>::max();

        return (juce::int64) juce::jmin<rlim_t> (limit.rlim_cur, (rlim_t) std::numeric_limits<juce::int64>::max());
    }

    juce::int64 writeAt (int handle, const void* data, size_t size, juce::int64 position)
    {
        // A write interrupted by a signal is retried; any other error returns -1 with errno set.
        for (;;)
        {
            const auto n = ::pwrite (handle, data, size, (off_t) position);

            if (n >= 0 || errno != EINTR)
                return n;
        }
    }
#endif

    CheckedFileStream::CheckedFileStream (int fd, std::shared_ptr<std::atomic<WriteFailure>> failureToKeep,
                                          juce::int64 limit, WriteFailure failureAtLimit)
        : handle (fd)
        , failure (std::move (failureToKeep))
        , maxBytes (limit)
        , atLimit (failureAtLimit)
    {
    }

    CheckedFileStream::~CheckedFileStream()
    {
        if (handle >= 0)
        {
#if JUCE_WINDOWS
            ::_close (handle);
#else
            ::close (handle);
#endif
        }
    }

    bool CheckedFileStream::setPosition (juce::int64 newPosition)
    {
        // Nothing seeks here: each write passes the position itself, and a negative position
        // becomes 0.
        position = juce::jmax ((juce::int64) 0, newPosition);
        return true;
    }

    bool CheckedFileStream::write (const void* data, size_t size)
    {
        if (failure->load() != WriteFailure::none)
            return false;

        // What fits below the limit is written, so the file ends exactly there.
        const auto room = (size_t) juce::jmax ((juce::int64) 0, maxBytes - position);
        // With maxBytes 100, position 90 and size 20, room is 10: those 10 bytes are written, then
        // the limit failure is recorded and write returns false.
        const auto limited = size > room;
        const auto* bytes = static_cast<const char*> (data);
        auto remaining = juce::jmin (size, room);

        while (remaining > 0)
        {
            const auto n = writeAt (handle, bytes, remaining, position);

            // A write of zero bytes counts as a failure too, so the loop cannot spin forever.
            if (n <= 0)
            {
                fail (n < 0 ? failureFor (errno) : WriteFailure::otherError);
                return false;
            }

            bytes += n;
            remaining -= (size_t) n;
            position += n;
        }

        if (limited)
        {
            fail (atLimit);
            return false;
        }

        return true;
    }

    void CheckedFileStream::fail (WriteFailure why)
    {
        auto none = WriteFailure::none;
        // Only the first reason is kept: the exchange succeeds only while the value is still none.
        failure->compare_exchange_strong (none, why);
    }

    std::unique_ptr<juce::OutputStream> createWavStream (int handle, std::shared_ptr<std::atomic<WriteFailure>> failure)
    {
#if JUCE_WINDOWS
        const auto fd = ::_dup (handle);
#else
        // Close-on-exec copy, so the stream closes its own descriptor and the caller's stays open.
        const auto fd = ::fcntl (handle, F_DUPFD_CLOEXEC, 0);
#endif

        if (fd < 0)
            return {};

        // When the plain WAV cap is the lower limit, reaching it reports wavLimit; when the system
        // limit is lower, fileTooLarge.
        const auto maxBytes = juce::jmin (plainWavMaxBytes, systemFileSizeLimit());
        return std::make_unique<CheckedFileStream> (fd, std::move (failure), maxBytes,
                                                    maxBytes >= plainWavMaxBytes ? WriteFailure::wavLimit
                                                                                 : WriteFailure::fileTooLarge);
    }
} // namespace kalo
