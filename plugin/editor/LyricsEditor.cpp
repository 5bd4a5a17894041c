#include "plugin/editor/LyricsEditor.h"

bool LyricsEditor::isSaveShortcut (const juce::KeyPress& key)
{
    return key.getModifiers().getRawFlags() == juce::ModifierKeys::commandModifier
           && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == 'S';
}

bool LyricsEditor::keyPressed (const juce::KeyPress& key)
{
    if (! isSaveShortcut (key))
        return juce::TextEditor::keyPressed (key);

    // Consumed even with nothing to run, so the shortcut never types an "s" or reaches the host.
    if (onSave)
        onSave();

    return true;
}
