#include "service/FileNames.h"

#include <juce_cryptography/juce_cryptography.h>

namespace kalo
{
    namespace
    {
        constexpr int maxNameCharacters = 80;

        // " (" + 8 hexadecimal digits + ")"
        constexpr int folderSuffixBytes = 11;
        constexpr int maxCleanNameBytes = maxNameBytes - folderSuffixBytes;

        const juce::String untitled ("Untitled");
        const juce::String separator (" - ");

        bool isDeviceName (const juce::String& stem)
        {
            static const juce::StringArray fixed { "CON", "PRN", "AUX", "NUL" };
            const auto upper = stem.toUpperCase();

            if (fixed.contains (upper))
                return true;

            // COM0-COM9 and LPT0-LPT9, and the same with a superscript 1, 2 or 3.
            if (upper.length() != 4 || ! (upper.startsWith ("COM") || upper.startsWith ("LPT")))
                return false;

            const auto last = upper.getLastCharacter();
            return (last >= '0' && last <= '9') || last == 0xb9 || last == 0xb2 || last == 0xb3;
        }

        /** Windows drops trailing dots and spaces, so "Demo." and "Demo" would be one name there. */
        juce::String withoutTrailingDotsAndSpaces (const juce::String& name)
        {
            auto end = name.length();

            while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
                --end;

            return name.substring (0, end);
        }

        /** A name whose part before its first dot is a device name gets "_" after that part. */
        juce::String awayFromDeviceNames (const juce::String& name)
        {
            const auto dot = name.indexOfChar ('.');
            const auto stem = dot >= 0 ? name.substring (0, dot) : name;

            if (! isDeviceName (stem.trimEnd()))
                return name;

            return stem + "_" + (dot >= 0 ? name.substring (dot) : juce::String());
        }

        juce::String cutToCharacters (const juce::String& text, int characters)
        {
            return text.length() > characters ? text.substring (0, characters) : text;
        }
    } // namespace

    juce::String cutToBytes (const juce::String& text, int maxBytes)
    {
        if ((int) text.getNumBytesAsUTF8() <= maxBytes)
            return text;

        auto start = text.getCharPointer();
        auto end = start;
        int bytes = 0;

        while (! end.isEmpty())
        {
            const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*end);

            if (bytes + size > maxBytes)
                break;

            bytes += size;
            ++end;
        }

        return juce::String (start, end);
    }

    juce::String sha256Hex (const juce::String& text)
    {
        const auto utf8 = text.toUTF8();
        return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().toLowerCase();
    }

    juce::String cleanName (const juce::String& text)
    {
        auto name = text.removeCharacters ("\\/:*?\"<>|");

        // Line breaks, tabs and every other control character become spaces.
        juce::String spaced;
        spaced.preallocateBytes (name.getNumBytesAsUTF8());

        for (auto p = name.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            spaced += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;
        }

        name = spaced.trim();

        while (name.contains ("  "))
            name = name.replace ("  ", " ");

        name = withoutTrailingDotsAndSpaces (cutToBytes (cutToCharacters (name, maxNameCharacters), maxCleanNameBytes));

        // A name made only of dots would step out of (or stay in) its folder.
        if (name.isEmpty())
            return untitled;

        return awayFromDeviceNames (name);
    }

    juce::String folderKey (const juce::String& title) { return cleanName (title).toLowerCase(); }

    juce::String songFolderName (const juce::String& title, const juce::String& songId, bool titleIsShared)
    {
        const auto name = cleanName (title);

        if (! titleIsShared)
            return name;

        return name + " (" + sha256Hex (songId).substring (0, 8) + ")";
    }

    juce::String takeFileName (const TakeFileParts& parts)
    {
        // The texts that may be shortened; a number that is no text stays empty, as the service sent it.
        juce::String texts[] = { cleanName (parts.title),
                                 parts.number.isEmpty() ? juce::String() : cleanName (parts.number),
                                 cleanName (parts.fileName),
                                 parts.key.isEmpty() ? juce::String() : cleanName (parts.key) };

        const auto tempo = parts.bpm > 0.0 ? juce::String (juce::roundToInt (parts.bpm)) + " BPM" : juce::String();
        const auto extension = parts.wav ? ".wav" : ".mp3";

        const auto join = [&]
        {
            juce::StringArray pieces { texts[0], "Take " + texts[1], texts[2] };

            if (tempo.isNotEmpty())
                pieces.add (tempo);

            if (texts[3].isNotEmpty())
                pieces.add (texts[3]);

            return pieces.joinIntoString (separator) + extension;
        };

        auto name = join();

        // Each text is at most 80 characters, so this takes a few dozen rounds at most.
        while ((int) name.getNumBytesAsUTF8() > maxNameBytes)
        {
            auto* longest = &texts[0];

            for (auto& t : texts)
                if (t.getNumBytesAsUTF8() > longest->getNumBytesAsUTF8())
                    longest = &t;

            *longest = withoutTrailingDotsAndSpaces (longest->dropLastCharacters (1));
            name = join();
        }

        return name;
    }
} // namespace kalo
