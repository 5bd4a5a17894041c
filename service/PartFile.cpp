/*
 * Gives a download its own exclusively created file next to the target, under a random name, and
 * tries up to eight names before giving up. Bytes reach it either through write() on the raw
 * handle or through the stream from createStream(), which shares the failure flag with this
 * object. commit() closes the file and renames it onto the target. The destructor closes the file
 * and deletes it unless commit() has moved it.
 */
#include "service/PartFile.h"

#include "service/FileNames.h"

#if JUCE_WINDOWS
    #include <fcntl.h>
    #include <io.h>
    #include <sys/stat.h>
#else
    #include <cerrno>
    #include <cstdio>
    #include <fcntl.h>
    #include <unistd.h>
#endif

namespace kalo
{
    namespace
    {
        constexpr int attempts = 8;

        /** target name + "." + 8 random hexadecimal digits + ".part", the target's name cut to keep it a
            valid name. */
        juce::File partFileFor (const juce::File& target, juce::Random& random)
        {
            // nextInt() may give a small value, so padding keeps the tag at eight digits: 0x1a2b
            // becomes "00001a2b", and the suffix is always 14 bytes.
            const auto suffix = "." + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8) + ".part";
            // The target's name is cut to maxNameBytes minus the suffix's 14 bytes, so the part
            // name never exceeds the limit, however long the target's name.
            const auto stem = cutToBytes (target.getFileName(), maxNameBytes - (int) suffix.getNumBytesAsUTF8());
            return target.getSiblingFile (stem + suffix);
        }
    } // namespace

    int PartFile::createExclusively (const juce::File& f)
    {
#if JUCE_WINDOWS
        return ::_wopen (f.getFullPathName().toWideCharPointer(),
                         _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
        // O_EXCL with O_CREAT fails on any existing name, a symbolic link included, and never follows one.
        return ::open (f.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
    }

    PartFile::PartFile (const juce::File& t)
        : target (t)
    {
        juce::Random random;

        // The loop stops at the first name that opens. A name already taken, or any other open
        // failure, costs one of the eight tries.
        for (int i = 0; i < attempts && handle < 0; ++i)
        {
            file = partFileFor (target, random);
            handle = createExclusively (file);
        }

        // The last tried name may belong to someone else's file, so it is forgotten and the
        // destructor cannot delete it.
        if (handle < 0)
            file = juce::File();
    }

    PartFile::~PartFile()
    {
        if (handle >= 0)
            close();

        if (file != juce::File())
            file.deleteFile();
    }

    bool PartFile::write (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (handle >= 0 && size > 0)
        {
#if JUCE_WINDOWS
            // _write takes an unsigned int count, so each call is capped at 1 GiB and the loop
            // writes the rest.
            const auto written = ::_write (handle, bytes, (unsigned int) juce::jmin (size, (size_t) 1 << 30));
#else
            const auto written = ::write (handle, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;
#endif
            // A zero-byte write counts as a failure so the loop cannot spin forever.
            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        // This is false when no file was ever opened, even for zero bytes.
        return handle >= 0;
    }

    std::unique_ptr<juce::OutputStream> PartFile::createStream()
    {
        return handle >= 0 ? createWavStream (handle, failure) : nullptr;
    }

    bool PartFile::close()
    {
#if JUCE_WINDOWS
        const auto ok = ::_close (handle) == 0;
#else
        const auto ok = ::close (handle) == 0;
#endif
        // The handle is cleared even when closing failed, so the destructor never closes it twice.
        handle = -1;
        return ok;
    }

    bool PartFile::commit()
    {
        // If closing fails, the file stays named and the destructor removes it.
        if (handle < 0 || ! close())
            return false;

#if JUCE_WINDOWS
        const auto moved = file.moveFileTo (target);
#else
        const auto moved = ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif

        // After the rename nothing remains at the part name for the destructor to delete.
        if (moved)
            file = juce::File();

        return moved;
    }
} // namespace kalo
