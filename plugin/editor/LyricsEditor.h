#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The multi-line text editor of the lyrics pane.

    It keeps the save shortcut for itself (Command-S on macOS, Ctrl+S elsewhere) so that a DAW never
    sees it while the user is writing; with Shift or any other modifier added the key goes on as usual,
    so host shortcuts such as Shift+Ctrl+S still reach the host.
*/
class LyricsEditor final : public juce::TextEditor
{
public:
    LyricsEditor() = default;

    /** Run by the save shortcut. */
    std::function<void()> onSave;

    bool keyPressed (const juce::KeyPress&) override;

    /** True for the save shortcut exactly: the command key alone with "s" or "S". */
    static bool isSaveShortcut (const juce::KeyPress&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsEditor)
};
