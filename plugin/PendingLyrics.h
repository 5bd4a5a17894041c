#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Lyrics texts typed in the editor and not yet confirmed as saved by the service, one per song id.

    They belong to the plug-in instance rather than to an editor window, so they outlive closing the
    window and switching songs, and they travel in the host's project so that lyrics typed while offline
    are still there when the project is opened again. Song ids are compared without case.

    The editor uses them on the message thread while the host may save its project from any thread,
    so every access takes the lock.
*/
class PendingLyrics final
{
public:
    PendingLyrics() = default;

    /** The pending text of a song, or an empty text when there is none. */
    juce::String get (const juce::String& songId) const;

    /** Stores a song's pending text, replacing an older one. */
    void set (const juce::String& songId, const juce::String& text);

    void remove (const juce::String& songId);

    /** Removes a song's pending text only when it is still this text: a newer one typed meanwhile stays. */
    void removeIfUnchanged (const juce::String& songId, const juce::String& text);

    int size() const;

    /** The texts as a child of the saved state; an invalid tree when there are none, so that the state of
        a plug-in without pending lyrics stays exactly what older versions wrote. */
    juce::ValueTree toState() const;

    /** Takes the texts of a saved state's child. A text already pending here for the same song is newer
        than the project's copy and stays; malformed entries are skipped. */
    void restoreFrom (const juce::ValueTree& child);

    /** The type of the child in the saved state. */
    static const juce::Identifier stateType;

private:
    mutable juce::CriticalSection lock;
    juce::StringPairArray texts { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingLyrics)
};
