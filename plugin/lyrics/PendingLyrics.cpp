/*
 * Keeps one pending lyrics text per song in a vector, in first-stored order, with a hash map from
 * the case-folded song id to that vector's index, both guarded by one lock. set, remove and
 * removeIfUnchanged change them under the lock and call onChange after releasing it, and only when
 * something really changed. eraseAt keeps the map's indices in step with the vector after a
 * removal. toState and restoreFrom turn the entries into a child of the host's saved state and
 * back.
 */
#include "plugin/lyrics/PendingLyrics.h"

namespace
{
    const juce::Identifier entryType ("lyrics");
    const juce::Identifier songProperty ("song");
    const juce::Identifier textProperty ("text");
} // namespace

const juce::Identifier PendingLyrics::stateType ("unsavedLyrics");

PendingLyrics::PendingLyrics (std::function<void()> whenChanged)
    : onChange (std::move (whenChanged))
{
}

juce::String PendingLyrics::keyOf (const juce::String& songId)
{
    // The framework compares without case by upper-casing each character; folding the same way makes
    // equal keys exactly the ids it calls equal.
    return songId.toUpperCase();
}

juce::String PendingLyrics::get (const juce::String& songId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = indexByKey.find (keyOf (songId));
    return found != indexByKey.end() ? entries[found->second].text : juce::String();
}

void PendingLyrics::set (const juce::String& songId, const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        // try_emplace inserts the key with the index the new entry is about to get,
        // entries.size(), so with two entries a new song maps to 2; for a known key added is false
        // and found points at its slot.
        const auto [found, added] = indexByKey.try_emplace (keyOf (songId), entries.size());

        // An equal text returns from inside the locked block, so onChange is skipped when nothing
        // changed.
        if (added)
            entries.push_back ({ songId, text });
        else if (entries[found->second].text != text)
            entries[found->second].text = text;
        else
            return;
    }

    if (onChange)
        onChange();
}

void PendingLyrics::eraseAt (size_t index)
{
    // The key is erased first because it is computed from the entry that is about to go.
    indexByKey.erase (keyOf (entries[index].songId));
    entries.erase (entries.begin() + (std::ptrdiff_t) index);

    // Every index above the removed one shifts down by one: with entries 0, 1 and 2, erasing 1
    // turns the map's 2 into 1.
    for (auto& slot : indexByKey)
        if (slot.second > index)
            --slot.second;
}

void PendingLyrics::remove (const juce::String& songId)
{
    {
        const juce::ScopedLock sl (lock);
        const auto found = indexByKey.find (keyOf (songId));

        if (found == indexByKey.end())
            return;

        eraseAt (found->second);
    }

    if (onChange)
        onChange();
}

void PendingLyrics::removeIfUnchanged (const juce::String& songId, const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        const auto found = indexByKey.find (keyOf (songId));

        // A text typed since this one was sent differs from it and so stays pending.
        if (found == indexByKey.end() || entries[found->second].text != text)
            return;

        eraseAt (found->second);
    }

    if (onChange)
        onChange();
}

int PendingLyrics::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

juce::ValueTree PendingLyrics::toState() const
{
    const juce::ScopedLock sl (lock);

    if (entries.empty())
        return {};

    juce::ValueTree child (stateType);

    for (const auto& entry : entries)
        child.appendChild (
            juce::ValueTree (entryType, { { songProperty, entry.songId }, { textProperty, entry.text } }), nullptr);

    return child;
}

void PendingLyrics::restoreFrom (const juce::ValueTree& child)
{
    if (! child.hasType (stateType))
        return;

    const juce::ScopedLock sl (lock);

    for (const auto& entry : child)
    {
        // The cap counts texts already pending here as well as restored ones.
        if (entries.size() >= (size_t) maxRestored)
            break;

        const auto& song = entry.getProperty (songProperty);
        const auto& text = entry.getProperty (textProperty);

        // Only texts under a song id count; anything else in the child is not ours to guess at.
        if (! entry.hasType (entryType) || ! song.isString() || ! text.isString() || song.toString().isEmpty())
            continue;

        // try_emplace leaves an existing key alone, so a text already pending, or the first of
        // several entries for one song, wins.
        if (indexByKey.try_emplace (keyOf (song.toString()), entries.size()).second)
            entries.push_back ({ song.toString(), text.toString() });
    }
}
