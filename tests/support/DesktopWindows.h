#pragma once

namespace kalo::test
{
    /** Lets windows of their own (a dialog, a menu) open on a bare test display.

        A host, and the framework in a standalone app, catch the X server's complaints about window hints that
        a display without a window manager does not know; without a handler Xlib ends the process. Tests and
        tools that open such windows catch them the same way. Does nothing where there is no X11.
    */
    void ignoreXErrorsLikeAHost();
} // namespace kalo::test
