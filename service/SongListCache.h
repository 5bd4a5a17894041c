#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kalo
{
    /** A song list kept on disk, and when it was loaded from KALO. */
    struct KeptSongList
    {
        juce::var songs; // an array of song records, as the service sent it
        juce::Time loadedAt;
    };

    /** The last song list of each sign-in, kept in the client's cache folder so that the window can show it
        while KALO can't be reached.

        A file is named after a key made from the sign-in's token (a hash: neither the token nor anything the
        service sent reaches a path) and carries that key inside, so that a file copied or renamed from another
        sign-in is not taken for this one's. It holds the songs and the time they were loaded, nothing secret.
        Its bytes are read as strictly as any answer: a file that is too big, nests too deep, is no song list
        or belongs to another sign-in reads as none.
    */
    namespace songListCache
    {
        /** The file of the sign-in with this token, in the folder given; none for an empty token. */
        juce::File fileFor (const juce::File& folder, const juce::String& token);

        /** Replaces the file at once (temporary file, then rename), readable by its owner only. */
        bool write (const juce::File& file, const juce::String& token, const juce::var& songs, juce::Time loadedAt);

        /** The list kept for the sign-in with this token, or none when the file is missing or not its own. */
        std::optional<KeptSongList> read (const juce::File& file, const juce::String& token);
    } // namespace songListCache
} // namespace kalo
