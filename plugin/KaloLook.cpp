/*
 * Sets the plug-in's colours for standard JUCE widgets from the palette and draws text buttons as
 * rounded rectangles. A button is filled with the accent when it is toggled on or marked primary
 * through a component property; otherwise it is drawn dark with an outline. primary() sets that
 * property together with the dark text colour that a filled button needs.
 */
#include "plugin/KaloLook.h"

#include "plugin/Palette.h"

namespace
{
    // The component property that marks a button as primary.
    const juce::Identifier primaryProperty ("primary");
    const juce::Colour hoverOutline { 0xff5a4c40 };
} // namespace

KaloLook::KaloLook()
{
    setColour (juce::ResizableWindow::backgroundColourId, kalo::ink);
    setColour (juce::TextButton::buttonColourId, kalo::coal);
    setColour (juce::TextButton::textColourOffId, kalo::paper);
    setColour (juce::TextButton::textColourOnId, kalo::ink);
    setColour (juce::TextButton::buttonOnColourId, kalo::flare);
    setColour (juce::ComboBox::backgroundColourId, kalo::coal);
    setColour (juce::ComboBox::outlineColourId, kalo::line);
    setColour (juce::ComboBox::textColourId, kalo::paper);
    setColour (juce::ComboBox::arrowColourId, kalo::dust);
    setColour (juce::PopupMenu::backgroundColourId, kalo::coal);
    setColour (juce::PopupMenu::textColourId, kalo::paper);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kalo::ash);
    setColour (juce::PopupMenu::highlightedTextColourId, kalo::paper);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kalo::paper);
    setColour (juce::Label::backgroundWhenEditingColourId, kalo::coal);
    setColour (juce::Label::outlineWhenEditingColourId, kalo::flare);
    setColour (juce::TextEditor::backgroundColourId, kalo::coal);
    setColour (juce::TextEditor::textColourId, kalo::paper);
    // 0x66 of 0xff is about 40 % opacity, so the selected text stays readable.
    setColour (juce::TextEditor::highlightColourId, kalo::flare.withAlpha ((juce::uint8) 0x66));
    setColour (juce::ScrollBar::thumbColourId, kalo::line);
}

void KaloLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // reduced() never lets the width or height drop below 0.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // On hover the accent turns from flare to ember.
    const auto accent = shouldDrawButtonAsHighlighted ? kalo::ember : kalo::flare;
    const bool filled = button.getToggleState() || kalo::isPrimary (button);
    // Disabled buttons then fade this fill to alpha 0x73, about 45 %.
    auto fill = filled ? accent : (shouldDrawButtonAsDown ? kalo::ash : kalo::coal);

    // isEnabled() is false as well when any parent is disabled.
    if (! button.isEnabled())
        fill = fill.withAlpha ((juce::uint8) 0x73);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 8.0f);

    // Filled buttons carry no outline; the outline also brightens on hover.
    if (! filled)
    {
        g.setColour (shouldDrawButtonAsHighlighted ? hoverOutline : kalo::line);
        g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
    }
}

juce::Font KaloLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped at 14: a 24-pixel button gets 12, and a 40-pixel one gets 14.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.5f, 14.0f), juce::Font::bold);
}

namespace kalo
{
    void primary (juce::TextButton& button)
    {
        button.getProperties().set (primaryProperty, true);
        // Primary buttons are filled with the accent, so their text is drawn in the dark ink
        // colour.
        button.setColour (juce::TextButton::textColourOffId, ink);
    }

    // A button without the property reads as a void var, which converts to false.
    bool isPrimary (const juce::Button& button) { return (bool) button.getProperties()[primaryProperty]; }
} // namespace kalo
