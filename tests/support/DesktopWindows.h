#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalo::test
{
    /** Lets windows of their own (a dialog, a menu) open on a bare test display.

        A host, and the framework in a standalone app, catch the X server's complaints about window hints that
        a display without a window manager does not know; without a handler Xlib ends the process. Tests and
        tools that open such windows catch them the same way. Does nothing where there is no X11.
    */
    void ignoreXErrorsLikeAHost();

    /** Puts a component on the desktop in a window of its own, as a host shows the editor, so that it gets
        keyboard focus and screen-reader handlers; takes it off again when it goes. */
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
