/*
 * Installs an Xlib error handler that returns 0 so that X errors do not end the program, and shows
 * a component in a desktop window of its own, pumping the message loop after adding and after
 * removing it.
 */
#include "support/DesktopWindows.h"

#include "support/MessageLoop.h"

#if defined(__linux__)
    #include <dlfcn.h>
#endif

namespace kalo::test
{
    void ignoreXErrorsLikeAHost()
    {
#if defined(__linux__)
        // The static initializer runs the lookup only on the first call, so the handler is
        // installed at most once per process.
        static const bool installed = []
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });

            return true;
        }();

        (void) installed;
#endif
    }

    DesktopWindow::DesktopWindow (juce::Component& c)
        : component (c)
    {
        ignoreXErrorsLikeAHost();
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
