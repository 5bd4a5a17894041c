#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <unordered_map>
#include <vector>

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
    /** onChange runs (outside the lock, on the caller's thread) after set or remove changed what is
        pending; restoring a saved state does not call it, as the host handed that state over itself. */
    explicit PendingLyrics (std::function<void()> onChange = {});

    /** The pending text of a song, or an empty text when there is none. */
    juce::String get (const juce::String& songId) const;

    /** Stores a song's pending text, replacing an older one. */
    void set (const juce::String& songId, const juce::String& text);

    void remove (const juce::String& songId);

    /** Removes a song's pending text only when it is still this text: a newer one typed meanwhile stays. */
    void removeIfUnchanged (const juce::String& songId, const juce::String& text);

    int size() const;

    /** The texts as a child of the saved state, in the order they were first stored; an invalid tree when
        there are none, so that the state of a plug-in without pending lyrics stays exactly what older
        versions wrote. */
    juce::ValueTree toState() const;

    /** Takes the texts of a saved state's child, in their order, up to maxRestored texts in all. A text
        already pending here for the same song is newer than the project's copy and stays; so does the
        first of several entries for one song. Malformed entries are skipped. */
    void restoreFrom (const juce::ValueTree& child);

    /** The type of the child in the saved state. */
    static const juce::Identifier stateType;

    /** How many texts a saved state can bring back. One text per song typed in and never saved: a
        project that really holds more than a few dozen is unheard of, while a damaged or hostile one
        may list tens of thousands, each of them a text the editor would offer back. */
    static constexpr int maxRestored = 1000;

private:
    struct Entry
    {
        juce::String songId, text;
    };

    /** The key under which a song id is found: ids that differ only in case share one. */
    static juce::String keyOf (const juce::String& songId);

    /** Removes the entry at this index; the caller holds the lock. */
    void eraseAt (size_t index);

    const std::function<void()> onChange;

    mutable juce::CriticalSection lock;
    std::vector<Entry> entries;                          // in the order first stored
    std::unordered_map<juce::String, size_t> indexByKey; // keyOf (song id) -> index into entries

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingLyrics)
};
