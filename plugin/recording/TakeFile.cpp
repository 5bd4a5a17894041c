#include "plugin/recording/TakeFile.h"

#include "service/KaloApi.h"

#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if JUCE_WINDOWS
    #include <io.h>
    #include <share.h>
#else
    #include <sys/file.h>
    #include <sys/resource.h>
    #include <unistd.h>
#endif

namespace kalo
{
    namespace
    {
        // More takes than anyone starts within one second.
        constexpr int maxNameAttempts = 1000;

        // Copying a take to another disk reads and writes this much at a time.
        constexpr size_t copyBlockBytes = 1 << 20;

        // A WAV header as this plug-in writes it is about a hundred bytes; one that is not found in the
        // first few kilobytes is not ours.
        constexpr size_t headerSearchBytes = 4096;

#if JUCE_WINDOWS
        int openFile (const juce::File& f, int flags, int share)
        {
            int fd = -1;
            ::_wsopen_s (&fd, f.getFullPathName().toWideCharPointer(), flags | _O_BINARY | _O_NOINHERIT, share,
                         _S_IREAD | _S_IWRITE);
            return fd;
        }

        juce::int64 readAt (int fd, void* data, size_t size, juce::int64 position)
        {
            if (::_lseeki64 (fd, position, SEEK_SET) < 0)
                return -1;

            return ::_read (fd, data, (unsigned int) size);
        }

        juce::int64 writeAt (int fd, const void* data, size_t size, juce::int64 position)
        {
            if (::_lseeki64 (fd, position, SEEK_SET) < 0)
                return -1;

            return ::_write (fd, data, (unsigned int) size);
        }

        juce::int64 fileSize (int fd) { return ::_filelengthi64 (fd); }
        bool truncateTo (int fd, juce::int64 size) { return ::_chsize_s (fd, size) == 0; }
        void closeFile (int fd) { ::_close (fd); }
        juce::int64 systemFileSizeLimit() { return std::numeric_limits<juce::int64>::max(); }
#else
        juce::int64 readAt (int fd, void* data, size_t size, juce::int64 position)
        {
            for (;;)
            {
                const auto n = ::pread (fd, data, size, (off_t) position);

                if (n >= 0 || errno != EINTR)
                    return n;
            }
        }

        juce::int64 writeAt (int fd, const void* data, size_t size, juce::int64 position)
        {
            for (;;)
            {
                const auto n = ::pwrite (fd, data, size, (off_t) position);

                if (n >= 0 || errno != EINTR)
                    return n;
            }
        }

        juce::int64 fileSize (int fd)
        {
            struct stat info = {};
            return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
        }

        bool truncateTo (int fd, juce::int64 size) { return ::ftruncate (fd, (off_t) size) == 0; }
        void closeFile (int fd) { ::close (fd); }

        // Writing past this limit would send the host a signal that ends it, so a take stops short of it.
        juce::int64 systemFileSizeLimit()
        {
            struct rlimit limit = {};

            if (::getrlimit (RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
                return std::numeric_limits<juce::int64>::max();

            return (juce::int64) juce::jmin<rlim_t> (limit.rlim_cur, (rlim_t) std::numeric_limits<juce::int64>::max());
        }

        /** A plain folder of this user's (not a link), or false. */
        bool isOwnFolder (const juce::File& folder)
        {
            struct stat info = {};
            return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
                   && info.st_uid == ::geteuid();
        }
#endif

        bool writeAll (int fd, const char* data, size_t size, juce::int64 position)
        {
            while (size > 0)
            {
                const auto n = writeAt (fd, data, size, position);

                if (n <= 0)
                    return false;

                data += n;
                size -= (size_t) n;
                position += n;
            }

            return true;
        }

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

        /** Creates a file that nothing was at before, owner-only, for reading and writing; -1 when taken. */
        int createExclusively (const juce::File& f)
        {
#if JUCE_WINDOWS
            // Nobody else may open it for writing while it is ours.
            return openFile (f, _O_CREAT | _O_EXCL | _O_RDWR, _SH_DENYWR);
#else
            // O_EXCL fails on any existing name, a link included, and never follows one.
            const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR);

            // Whatever the process's umask, the take is its owner's alone.
            if (fd >= 0)
                ::fchmod (fd, S_IRUSR | S_IWUSR);

            return fd;
#endif
        }

        juce::File candidate (const juce::File& folder, const juce::String& stem, int attempt)
        {
            return folder.getChildFile (attempt == 0 ? stem + ".wav"
                                                     : stem + " (" + juce::String (attempt + 1) + ").wav");
        }

        /** Unsigned little-endian numbers in a header. */
        juce::uint32 read32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
        juce::uint16 read16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }

        bool write32 (int fd, juce::int64 position, juce::uint32 value)
        {
            juce::uint8 bytes[4];

            for (int i = 0; i < 4; ++i)
                bytes[i] = (juce::uint8) (value >> (8 * i));

            return writeAll (fd, reinterpret_cast<const char*> (bytes), 4, position);
        }

        /** Writes into a take's file; shares the file's lock and keeps the first failure. */
        class TakeStream final : public juce::OutputStream
        {
        public:
            TakeStream (int fd, std::shared_ptr<std::atomic<WriteFailure>> failureToKeep, juce::int64 limit)
                : handle (fd)
                , failure (std::move (failureToKeep))
                , maxBytes (limit)
            {
            }

            ~TakeStream() override
            {
                if (handle >= 0)
                    closeFile (handle);
            }

            void flush() override {}

            juce::int64 getPosition() override { return position; }

            bool setPosition (juce::int64 newPosition) override
            {
                position = juce::jmax ((juce::int64) 0, newPosition);
                return true;
            }

            bool write (const void* data, size_t size) override
            {
                if (failure->load() != WriteFailure::none)
                    return false;

                // What fits below the limit is written, so the take ends exactly there.
                const auto room = (size_t) juce::jmax ((juce::int64) 0, maxBytes - position);
                const auto limited = size > room;
                const auto* bytes = static_cast<const char*> (data);
                auto remaining = juce::jmin (size, room);

                while (remaining > 0)
                {
                    const auto n = writeAt (handle, bytes, remaining, position);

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
                    fail (maxBytes >= plainWavMaxBytes ? WriteFailure::wavLimit : WriteFailure::fileTooLarge);
                    return false;
                }

                return true;
            }

        private:
            void fail (WriteFailure why)
            {
                auto none = WriteFailure::none;
                failure->compare_exchange_strong (none, why);
            }

            int handle;
            std::shared_ptr<std::atomic<WriteFailure>> failure;
            juce::int64 maxBytes;
            juce::int64 position = 0;
        };

        /** Makes the folder and whatever it lies in. A folder that another thread makes at the same moment
            (an instance's search for leftovers while the singer arms) is as good as made. */
        bool makeFolder (const juce::File& folder)
        {
            if (folder.isDirectory())
                return true;

            const auto parent = folder.getParentDirectory();

            if (parent == folder || ! makeFolder (parent))
                return false;

            return folder.createDirectory().wasOk() || folder.isDirectory();
        }
    } // namespace

    //==============================================================================
    juce::File recordingsFolder()
    {
#if JUCE_LINUX || JUCE_BSD
        // Audio is data, not configuration: it goes to the data folder, as XDG asks.
        auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        if (! juce::File::isAbsolutePath (dataHome))
            dataHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                           .getChildFile (".local/share")
                           .getFullPathName();

        const auto folder = juce::File (dataHome).getChildFile ("KALO").getChildFile ("Recordings");
#else
        const auto folder = KaloApi::appDir().getChildFile ("Recordings");
#endif

        if (! makeFolder (folder))
            return {};

#if ! JUCE_WINDOWS
        if (! isOwnFolder (folder) || ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
            return {};
#endif

        return folder;
    }

    //==============================================================================
    TakeFile::TakeFile (juce::File f, int fd)
        : file (std::move (f))
        , handle (fd)
        , failure (std::make_shared<std::atomic<WriteFailure>> (WriteFailure::none))
    {
    }

    TakeFile::~TakeFile()
    {
        if (handle >= 0)
            closeFile (handle);
    }

    std::unique_ptr<TakeFile> TakeFile::create (const juce::File& folder, const juce::String& stem)
    {
        if (folder == juce::File())
            return {};

#if JUCE_WINDOWS
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
        {
            const auto target = candidate (folder, stem, attempt);

            if (const auto fd = createExclusively (target); fd >= 0)
                return std::unique_ptr<TakeFile> (new TakeFile (target, fd));

            if (errno != EEXIST)
                return {};
        }

        return {};
#else
        // The file is made and locked under a hidden name first and only then given its take name, so
        // that no other instance looking for leftovers ever sees it unlocked.
        auto pattern = folder.getChildFile (".KALO take XXXXXX").getFullPathName().toStdString();

        // Closed on exec from the start: a program the host starts meanwhile must not hold the lock.
    #if JUCE_LINUX || JUCE_BSD
        const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    #else
        const auto fd = ::mkstemp (pattern.data());
    #endif

        if (fd < 0)
            return {};

        ::fchmod (fd, S_IRUSR | S_IWUSR);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);

        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::unlink (pattern.c_str());
            ::close (fd);
            return {};
        }

        for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
        {
            const auto target = candidate (folder, stem, attempt);

            // A link never replaces anything at its name, a planted file or link included.
            if (::link (pattern.c_str(), target.getFullPathName().toRawUTF8()) == 0)
            {
                ::unlink (pattern.c_str());
                return std::unique_ptr<TakeFile> (new TakeFile (target, fd));
            }

            if (errno != EEXIST)
                break;
        }

        ::unlink (pattern.c_str());
        ::close (fd);
        return {};
#endif
    }

    std::unique_ptr<TakeFile> TakeFile::claim (const juce::File& f)
    {
#if JUCE_WINDOWS
        // Opening it for ourselves alone fails while anybody else has it open.
        const auto fd = openFile (f, _O_RDWR, _SH_DENYRW);
        return fd >= 0 ? std::unique_ptr<TakeFile> (new TakeFile (f, fd)) : nullptr;
#else
        const auto path = f.getFullPathName().toRawUTF8();
        const auto fd = ::open (path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

        if (fd < 0)
            return {};

        struct stat opened = {}, named = {};

        // A plain file of this user's, that nobody holds, and still the one at that name: the take's owner
        // may have moved or deleted it a moment ago.
        const auto ours = ::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && opened.st_uid == ::geteuid()
                          && ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::lstat (path, &named) == 0
                          && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;

        if (! ours)
        {
            ::close (fd);
            return {};
        }

        return std::unique_ptr<TakeFile> (new TakeFile (f, fd));
#endif
    }

    std::unique_ptr<juce::OutputStream> TakeFile::createStream()
    {
#if JUCE_WINDOWS
        const auto fd = ::_dup (handle);
#else
        // The copy of the handle shares the lock, which stays with this object when the stream closes.
        const auto fd = ::fcntl (handle, F_DUPFD_CLOEXEC, 0);
#endif

        if (fd < 0)
            return {};

        return std::make_unique<TakeStream> (fd, failure, juce::jmin (plainWavMaxBytes, systemFileSizeLimit()));
    }

    std::optional<TakeFile::Audio> TakeFile::repairHeader()
    {
        juce::HeapBlock<juce::uint8> header (headerSearchBytes, true);
        const auto size = fileSize (handle);
        const auto got = readAt (handle, header.get(), headerSearchBytes, 0);

        if (size < 12 || got < 12 || std::memcmp (header.get(), "RIFF", 4) != 0
            || std::memcmp (header.get() + 8, "WAVE", 4) != 0)
            return {};

        Audio audio;
        int blockAlign = 0;
        juce::int64 chunk = 12;

        // The chunks up to the audio: the format, and padding the writer keeps for a larger header.
        while (chunk + 8 <= got)
        {
            const auto* p = header.get() + chunk;
            const auto chunkSize = (juce::int64) read32 (p + 4);

            if (std::memcmp (p, "fmt ", 4) == 0 && chunk + 24 <= got)
            {
                const auto formatTag = read16 (p + 8);
                audio.channels = (int) read16 (p + 10);
                audio.sampleRate = (double) read32 (p + 12);
                blockAlign = (int) read16 (p + 20);
                audio.bitsPerSample = (int) read16 (p + 22);

                if (formatTag != 1 && formatTag != 0xfffe)
                    return {};
            }
            else if (std::memcmp (p, "data", 4) == 0)
            {
                const auto dataStart = chunk + 8;

                if (audio.channels < 1 || audio.channels > 64 || audio.sampleRate <= 0.0 || audio.bitsPerSample % 8 != 0
                    || audio.bitsPerSample < 8 || blockAlign != audio.channels * audio.bitsPerSample / 8)
                    return {};

                // Everything after the header is audio: what was written before the writer stopped,
                // whether or not the header was told.
                audio.frames = juce::jmax ((juce::int64) 0, size - dataStart) / blockAlign;
                auto dataBytes = audio.frames * blockAlign;

                if (dataStart + dataBytes + (dataBytes & 1) > plainWavMaxBytes + 1)
                    return {};

                // Audio of an odd length ends with a pad byte; when the disk has no room even for that,
                // the last frame goes instead (a frame of odd length makes the length even).
                if (! truncateTo (handle, dataStart + dataBytes + (dataBytes & 1)))
                {
                    if ((dataBytes & 1) == 0 || audio.frames == 0
                        || ! truncateTo (handle, dataStart + dataBytes - blockAlign))
                        return {};

                    --audio.frames;
                    dataBytes -= blockAlign;
                }

                const auto total = dataStart + dataBytes + (dataBytes & 1);

                if (! write32 (handle, chunk + 4, (juce::uint32) dataBytes)
                    || ! write32 (handle, 4, (juce::uint32) (total - 8)))
                    return {};

                return audio;
            }

            chunk += 8 + chunkSize + (chunkSize & 1);
        }

        return {};
    }

    bool TakeFile::moveTo (const juce::File& target, const std::function<bool()>& shouldStop)
    {
        if (removed)
            return false;

#if JUCE_WINDOWS
        // An open file cannot be moved there; outside the recordings folder nobody looks for it any more.
        closeFile (handle);
        handle = -1;

        if (target.exists() || ! file.moveFileTo (target))
            return false;

        file = target;
        return true;
#else
        const auto from = file.getFullPathName().toRawUTF8();
        const auto to = target.getFullPathName().toRawUTF8();

        // A new name for the same file, never replacing anything at the target.
        if (::link (from, to) == 0)
        {
            ::unlink (from);
            file = target;
            return true;
        }

        if (errno == EEXIST)
            return false;

        if (errno != EXDEV)
        {
            // A file system without links: a rename, after making sure nothing is there.
            struct stat info = {};

            if (::lstat (to, &info) == 0 || errno != ENOENT || ::rename (from, to) != 0)
                return false;

            file = target;
            return true;
        }

        // Another disk: an owner-only copy, then the original goes.
        const auto fd = createExclusively (target);

        if (fd < 0)
            return false;

        juce::HeapBlock<char> block (copyBlockBytes);
        juce::int64 position = 0;
        bool ok = true;

        for (;;)
        {
            if (shouldStop && shouldStop())
            {
                ok = false;
                break;
            }

            const auto n = readAt (handle, block.get(), copyBlockBytes, position);

            if (n <= 0)
            {
                ok = n == 0;
                break;
            }

            if (! writeAll (fd, block.get(), (size_t) n, position))
            {
                ok = false;
                break;
            }

            position += n;
        }

        ok = ::close (fd) == 0 && ok;

        if (! ok)
        {
            ::unlink (to);
            return false;
        }

        ::unlink (from);
        file = target;
        return true;
#endif
    }

    void TakeFile::remove()
    {
#if JUCE_WINDOWS
        // An open file cannot be deleted there.
        closeFile (handle);
        handle = -1;
#endif

        if (! removed)
            file.deleteFile();

        removed = true;
    }
} // namespace kalo
