/*
 * Implements the locked, case-insensitive map of unsaved lyrics and its round trip through the
 * saved state. toState writes one entry child per song, holding the id and the text; restoreFrom
 * reads them back, skips malformed entries and keeps any text already pending.
 */
#include "plugin/PendingLyrics.h"

namespace
{
    const juce::Identifier entryType ("lyrics");
    const juce::Identifier songProperty ("song");
    const juce::Identifier textProperty ("text");
} // namespace

const juce::Identifier PendingLyrics::stateType ("unsavedLyrics");

juce::String PendingLyrics::get (const juce::String& songId) const
{
    const juce::ScopedLock sl (lock);
    // A song with nothing pending gives an empty string.
    return texts[songId];
}

void PendingLyrics::set (const juce::String& songId, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    texts.set (songId, text);
}

void PendingLyrics::remove (const juce::String& songId)
{
    const juce::ScopedLock sl (lock);
    texts.remove (juce::StringRef (songId));
}

void PendingLyrics::removeIfUnchanged (const juce::String& songId, const juce::String& text)
{
    const juce::ScopedLock sl (lock);

    // The id must be present and the text must match exactly; the id lookup ignores case, like the
    // map.
    if (texts.getAllKeys().contains (songId, true) && texts[songId] == text)
        texts.remove (juce::StringRef (songId));
}

int PendingLyrics::size() const
{
    const juce::ScopedLock sl (lock);
    return texts.size();
}

juce::ValueTree PendingLyrics::toState() const
{
    const juce::ScopedLock sl (lock);

    // No entries give an invalid tree, so the caller adds no child to the state.
    if (texts.size() == 0)
        return {};

    juce::ValueTree child (stateType);

    for (int i = 0; i < texts.size(); ++i)
        child.appendChild (juce::ValueTree (entryType, { { songProperty, texts.getAllKeys()[i] },
                                                         { textProperty, texts.getAllValues()[i] } }),
                           nullptr);

    return child;
}

void PendingLyrics::restoreFrom (const juce::ValueTree& child)
{
    // The type is checked before the lock is taken, since it reads only the given tree.
    if (! child.hasType (stateType))
        return;

    const juce::ScopedLock sl (lock);

    for (const auto& entry : child)
    {
        const auto& song = entry.getProperty (songProperty);
        const auto& text = entry.getProperty (textProperty);

        // Only texts under a song id count; anything else in the child is not ours to guess at.
        if (! entry.hasType (entryType) || ! song.isString() || ! text.isString() || song.toString().isEmpty())
            continue;

        // A text already pending for the song wins over the project's copy.
        if (! texts.getAllKeys().contains (song.toString(), true))
            texts.set (song.toString(), text.toString());
    }
}
