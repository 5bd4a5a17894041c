/*
 * Shows a component in a desktop window of its own for a test, first silencing Xlib errors, then
 * pumping the message loop after adding and after removing the window so each change is carried
 * out.
 */
#include "support/DesktopWindow.h"

#include "support/MessageLoop.h"

#include <dlfcn.h>

namespace kalo::test
{
    namespace
    {
        int ignoreError (void*, void*) { return 0; }

        void ignoreXErrors()
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            // Xlib is looked up at run time, so the program needs no link against it; if the
            // library or the symbol is missing, no handler is installed.
            if (auto* xlib = dlopen ("libX11.so.6", RTLD_NOW))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (xlib, "XSetErrorHandler")))
                    set (ignoreError);
        }
    } // namespace

    DesktopWindow::DesktopWindow (juce::Component& c)
        : component (c)
    {
        ignoreXErrors();
        component.addToDesktop (0);
        component.setVisible (true);
        pump (50);
    }

    DesktopWindow::~DesktopWindow()
    {
        component.removeFromDesktop();
        pump (10);
    }
} // namespace kalo::test
