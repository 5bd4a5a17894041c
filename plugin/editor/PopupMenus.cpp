#include "plugin/editor/PopupMenus.h"

namespace kalo
{
    MenuHandler& menuHandler()
    {
        static MenuHandler handler;
        return handler;
    }

    bool isPopupGesture (const juce::MouseEvent& e)
    {
        return e.mods.isPopupMenu() || (e.mods.isCtrlDown() && e.mods.isLeftButtonDown());
    }

    bool isMenuKey (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
            return true;

#if JUCE_LINUX || JUCE_BSD
        // The framework reports X keysyms of the 0xff00 page as their low byte plus its extended-key flag, as
        // for the function keys; the menu key is XK_Menu (0xff67).
        const int extendedKeyFlag = juce::KeyPress::F1Key & ~0xff;
        return key.getKeyCode() == (extendedKeyFlag | 0x67) && ! key.getModifiers().isAnyModifierKeyDown();
#else
        return false;
#endif
    }

    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
    {
        if (auto& handler = menuHandler())
        {
            handler (menu, std::move (onResult));
            return;
        }

        menu.showMenuAsync (options, std::move (onResult));
    }
} // namespace kalo
