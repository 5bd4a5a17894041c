#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalo
{
    /** The window's tooltips, there only while the mouse is over the window. The framework's tooltip window
        asks the display where the mouse is eight times a second for as long as it exists, which a window left
        alone behind a DAW's has no need of. */
    class HoverTooltips final : private juce::MouseListener
    {
    public:
        /** The window owns this, and its tooltips show after the mouse rests this long on a control. */
        HoverTooltips (juce::Component& windowToWatch, int delayMs)
            : window (windowToWatch)
            , delay (delayMs)
        {
            window.addMouseListener (this, true);
        }

        ~HoverTooltips() override { window.removeMouseListener (this); }

        bool areOn() const noexcept { return tooltips != nullptr; }

    private:
        void mouseEnter (const juce::MouseEvent&) override
        {
            if (tooltips == nullptr)
                tooltips = std::make_unique<juce::TooltipWindow> (nullptr, delay);
        }

        void mouseExit (const juce::MouseEvent&) override { dropOnceTheMouseHasLeft(); }

        void dropOnceTheMouseHasLeft()
        {
            // Going from one control to the next leaves one before it enters the other, and a drag onto another
            // window (a DAW's track) leaves while its button is held and the drag still needs the window as it
            // was: the tooltips go only once the mouse is outside with no button held, looked at again until then.
            juce::Timer::callAfterDelay (
                lookAgainMs,
                [safe = juce::Component::SafePointer<juce::Component> (&window), this]
                {
                    if (safe == nullptr || tooltips == nullptr)
                        return;

                    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

                    if (under == safe.getComponent() || safe->isParentOf (under))
                        return;

                    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
                        dropOnceTheMouseHasLeft();
                    else
                        tooltips.reset();
                });
        }

        static constexpr int lookAgainMs = 250;

        juce::Component& window;
        const int delay;
        std::unique_ptr<juce::TooltipWindow> tooltips;

        JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
    };
} // namespace kalo
