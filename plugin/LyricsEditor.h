#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The multi-line text editor of the lyrics pane. */
class LyricsEditor : public juce::TextEditor
{
public:
    LyricsEditor() = default;

    /** Run by the save shortcut. */
    std::function<void()> onSave;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsEditor)
};
