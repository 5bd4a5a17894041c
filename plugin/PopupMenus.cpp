/*
 * Shows popup menus through a process-wide handler when one is set, and otherwise as the
 * framework's asynchronous menu with the given options.
 */
#include "plugin/PopupMenus.h"

namespace kalo
{
    MenuHandler& menuHandler()
    {
        static MenuHandler handler;
        return handler;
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
