#pragma once

#include <juce_core/juce_core.h>

namespace kalo
{
    /** The SHA-256 of the text's UTF-8 bytes, as lower-case hexadecimal digits. */
    juce::String sha256Hex (const juce::String& text);

    /** The bytes (UTF-8) a file or folder name may take on the desktop file systems. */
    inline constexpr int maxNameBytes = 255;

    /** Makes a service text safe as one file or folder name on every desktop system: no path separators
        or other characters those systems forbid, no line breaks or control characters, no doubled or
        outer spaces, no trailing dots, none of Windows' device names (CON, NUL, COM1 ...). Names made of
        nothing usable become "Untitled". At most 80 characters, and short enough in bytes to leave room
        for a folder suffix (see songFolderName).
    */
    juce::String cleanName (const juce::String& text);

    /** The text cut to at most maxBytes of UTF-8, between characters. */
    juce::String cutToBytes (const juce::String& text, int maxBytes);

    /** The folder of a song: its cleaned title, plus " (" + 8 hexadecimal digits of its id + ")" when
        another song of the account cleans to the same name, so that neither song's files count as the
        other's. */
    juce::String songFolderName (const juce::String& title, const juce::String& songId, bool titleIsShared);

    /** The folder-name key under which titles collide: file systems on macOS and Windows ignore case. */
    juce::String folderKey (const juce::String& title);

    /** The parts of a take's file name; texts come from the service as they are. */
    struct TakeFileParts
    {
        juce::String title, number, fileName, key;
        double bpm = 0.0;
        bool wav = true;
    };

    /** title - Take number - file name [- N BPM] [- key].wav or .mp3, every text cleaned, and cut (longest
        text first, between characters) so that the name stays within maxNameBytes. */
    juce::String takeFileName (const TakeFileParts& parts);
} // namespace kalo
