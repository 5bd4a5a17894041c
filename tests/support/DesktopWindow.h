#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalo::test
{
    /** Puts a component on the desktop in a window of its own, as a host shows the editor, so that it gets
        keyboard focus and screen-reader handlers; takes it off again when it goes.

        The tests' display runs no window manager, so some window properties JUCE sets name atoms that do
        not exist there. A JUCE app ignores such X errors; Xlib's default would end the program, so this
        ignores them as the app would. */
    class DesktopWindow
    {
    public:
        explicit DesktopWindow (juce::Component&);
        ~DesktopWindow();

    private:
        juce::Component& component;

        JUCE_DECLARE_NON_COPYABLE (DesktopWindow)
    };
} // namespace kalo::test
