#include "plugin/editor/ExternalDrag.h"

#if JUCE_LINUX || JUCE_BSD
    #include <X11/Xatom.h>
    #include <X11/Xlib.h>
    #include <dlfcn.h>
#endif

#include <memory>
#include <optional>
#include <vector>

namespace kalo
{
    namespace
    {
#if JUCE_LINUX || JUCE_BSD
        /** The few Xlib calls a drag needs, loaded at run time as the framework loads Xlib, so that the
            plug-in links to nothing a host without X11 lacks. */
        class Xlib final
        {
        public:
            static const Xlib& get()
            {
                static const Xlib instance;
                return instance;
            }

            bool isLoaded() const noexcept { return library != nullptr; }

            decltype (&::XOpenDisplay) openDisplay = nullptr;
            decltype (&::XCloseDisplay) closeDisplay = nullptr;
            decltype (&::XInternAtom) internAtom = nullptr;
            decltype (&::XGetWindowProperty) getWindowProperty = nullptr;
            decltype (&::XChangeProperty) changeProperty = nullptr;
            decltype (&::XDeleteProperty) deleteProperty = nullptr;
            decltype (&::XSync) sync = nullptr;
            decltype (&::XFree) free = nullptr;

        private:
            Xlib()
            {
                auto* handle = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

                if (handle == nullptr)
                    return;

                const auto load = [handle] (auto& function, const char* name)
                {
                    function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
                    return function != nullptr;
                };

                if (load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay")
                    && load (internAtom, "XInternAtom") && load (getWindowProperty, "XGetWindowProperty")
                    && load (changeProperty, "XChangeProperty") && load (deleteProperty, "XDeleteProperty")
                    && load (sync, "XSync") && load (free, "XFree"))
                    library = handle;
                else
                    dlclose (handle);
            }

            void* library = nullptr;
        };

        /** For the length of a drag, the source window offers the copy action alone, then what it offered
            before.

            The framework lists move, copy, link, ask and private on its windows, but completes a drop only
            when the target answers copy or private. Qt targets answer move when move is on offer and no key
            is held, and the drag then ends without a drop; with copy alone on offer, every toolkit answers
            copy, which is what a drag of fetched files means anyway. The property is changed through a
            connection of its own and synchronised before the drag starts, so the target reads the new list.
        */
        class CopyOnlyActions final
        {
        public:
            explicit CopyOnlyActions (::Window w)
                : window (w)
            {
                const auto& x = Xlib::get();

                if (! x.isLoaded() || window == 0 || (display = x.openDisplay (nullptr)) == nullptr)
                    return;

                actionList = x.internAtom (display, "XdndActionList", False);

                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;

                if (x.getWindowProperty (display, window, actionList, 0, 64, False, XA_ATOM, &type, &format, &count,
                                         &after, &data)
                        == Success
                    && type == XA_ATOM && format == 32 && data != nullptr)
                {
                    const auto* atoms = reinterpret_cast<const Atom*> (data);
                    before.assign (atoms, atoms + count);
                    hadList = true;
                }

                if (data != nullptr)
                    x.free (data);

                auto copy = x.internAtom (display, "XdndActionCopy", False);
                x.changeProperty (display, window, actionList, XA_ATOM, 32, PropModeReplace,
                                  reinterpret_cast<unsigned char*> (&copy), 1);
                x.sync (display, False);
            }

            ~CopyOnlyActions()
            {
                if (display == nullptr)
                    return;

                const auto& x = Xlib::get();

                if (hadList)
                    x.changeProperty (display, window, actionList, XA_ATOM, 32, PropModeReplace,
                                      reinterpret_cast<unsigned char*> (before.data()), (int) before.size());
                else
                    x.deleteProperty (display, window, actionList);

                x.sync (display, False);
                x.closeDisplay (display);
            }

        private:
            ::Window window;
            ::Display* display = nullptr;
            Atom actionList = None;
            std::vector<Atom> before;
            bool hadList = false;

            JUCE_DECLARE_NON_COPYABLE (CopyOnlyActions)
        };

        /** Follows one drag to its end, to tell a drop from a drag that nothing took.

            The framework ends a drag that nothing took while it handles the button's release, before the
            source component hears the mouse go up; after a drop it ends the drag only when the target says it
            has the files, which comes after the mouse went up. So a drag that has ended by the time of the
            mouse-up, or one released over the plug-in's own window, was taken by nobody.
        */
        class DragSession final : private juce::MouseListener, private juce::ComponentListener
        {
        public:
            /** Starts following a drag from `source`; the session keeps itself until the drag is over. */
            static std::shared_ptr<DragSession> start (juce::Component& source, std::function<void()> onNothingTook)
            {
                std::shared_ptr<DragSession> session (new DragSession (source, std::move (onNothingTook)));
                session->self = session;
                return session;
            }

            ~DragSession() override { stopListening(); }

            /** The framework's end of the drag: a drop was completed, or the drag was abandoned. */
            void ended()
            {
                if (hasEnded)
                    return;

                hasEnded = true;
                actions.reset();

                if (released)
                    finish (false); // the mouse went up first: a target took the files
            }

        private:
            DragSession (juce::Component& s, std::function<void()> onNothingTook)
                : source (&s)
                , nothingTook (std::move (onNothingTook))
            {
                actions.emplace (peerWindow (s));
                s.addMouseListener (this, false);
                s.addComponentListener (this);
            }

            static ::Window peerWindow (juce::Component& c)
            {
                auto* peer = c.getPeer();
                return peer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())
                                       : 0;
            }

            void mouseUp (const juce::MouseEvent& e) override
            {
                if (released)
                    return;

                released = true;

                // The plug-in's own window takes no files, although the framework's drop onto it completes.
                if (hasEnded || isOnOwnWindow (e.getScreenPosition()))
                    finish (true);

                // Otherwise a drop is under way, and the target ends it.
            }

            bool isOnOwnWindow (juce::Point<int> screenPosition) const
            {
                auto* c = source.getComponent();
                auto* peer = c != nullptr ? c->getPeer() : nullptr;
                return peer != nullptr && peer->contains (peer->globalToLocal (screenPosition), true);
            }

            // A source that goes mid-drag has nowhere left to say anything.
            void componentBeingDeleted (juce::Component&) override { finish (false); }

            void finish (bool tellNothingTook)
            {
                const auto keepUntilReturn = std::move (self);
                stopListening();

                if (tellNothingTook && nothingTook != nullptr)
                    nothingTook();
            }

            void stopListening()
            {
                if (auto* c = source.getComponent())
                {
                    c->removeMouseListener (this);
                    c->removeComponentListener (this);
                }

                source = nullptr;
            }

            juce::Component::SafePointer<juce::Component> source;
            std::function<void()> nothingTook;
            std::optional<CopyOnlyActions> actions;
            std::shared_ptr<DragSession> self;
            bool hasEnded = false, released = false;

            JUCE_DECLARE_NON_COPYABLE (DragSession)
        };
#endif
    } // namespace

    ExternalDragHandler& externalDragHandler()
    {
        static ExternalDragHandler handler;
        return handler;
    }

    juce::StringArray fileUris (const juce::StringArray& paths)
    {
        juce::StringArray uris;

        for (const auto& path : paths)
            uris.add (juce::URL (juce::File (path)).toString (false));

        return uris;
    }

    void dragFilesOut (const juce::StringArray& paths, juce::Component& source, std::function<void()> nothingTook)
    {
        if (auto& handler = externalDragHandler())
        {
            handler (paths, source);
            return;
        }

#if JUCE_LINUX || JUCE_BSD
        // The framework offers each string as it is when it already is a URI, and "file://" plus the raw path
        // otherwise, which GTK refuses for "#" or "%" and Qt cuts at "#".
        auto session = DragSession::start (source, std::move (nothingTook));

        if (! juce::DragAndDropContainer::performExternalDragDropOfFiles (fileUris (paths), false, &source,
                                                                          [session] { session->ended(); }))
            session->ended();
#else
        juce::ignoreUnused (nothingTook);
        juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, &source, nullptr);
#endif
    }
} // namespace kalo
