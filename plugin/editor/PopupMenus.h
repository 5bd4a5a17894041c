#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kalo
{
    /** Who shows the plug-in's pop-up menus.

        Normally empty, and a menu opens on screen. Tests set it to read the menu the plug-in built and to
        answer it with an item id (0 for a dismissed menu), without a menu window that needs a real mouse.
    */
    using MenuHandler = std::function<void (const juce::PopupMenu&, std::function<void (int)> onResult)>;
    MenuHandler& menuHandler();

    /** A press that asks for a pop-up menu (the right button, or control with the left), which never drags or
        clicks. */
    bool isPopupGesture (const juce::MouseEvent&);

    /** Shift+F10, or the keyboard's menu key where the system reports it. */
    bool isMenuKey (const juce::KeyPress&);

    /** Shows a menu without blocking; onResult later receives the chosen item's id, or 0 when dismissed. */
    void showMenu (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)> onResult);
} // namespace kalo
