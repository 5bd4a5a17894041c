/*
 * Supplies the plug-in's dark look: a colour table set up once in the constructor, plus overrides
 * for button backgrounds, button text, label text and combo box fonts. A button counts as primary
 * through a property that primary() sets and isPrimary() reads, and drawButtonBackground() uses it
 * to choose the accent fill. Button and label text both go through kalo::drawFittedText.
 * paintSongTitle() draws a song's title as a single bold line.
 */
#include "plugin/editor/KaloLook.h"

#include "plugin/editor/Palette.h"

namespace
{
    // Key that primary() writes into a button's properties and isPrimary() reads back.
    const juce::Identifier primaryProperty ("primary");
    // Outline for unfilled buttons while the mouse is over them.
    const juce::Colour hoverOutline { 0xff5a4c40 };

} // namespace

KaloLook::KaloLook()
{
    // Components under this look use these colours unless they set their own.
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
    // Transparent, so the panel behind a list shows through.
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kalo::paper);
    setColour (juce::Label::backgroundWhenEditingColourId, kalo::coal);
    setColour (juce::Label::outlineWhenEditingColourId, kalo::flare);
    setColour (juce::TextEditor::backgroundColourId, kalo::coal);
    setColour (juce::TextEditor::textColourId, kalo::paper);
    // Partial alpha keeps selected text readable under the highlight.
    setColour (juce::TextEditor::highlightColourId, kalo::flare.withAlpha ((juce::uint8) 0x66));
    setColour (juce::ScrollBar::thumbColourId, kalo::line);
}

void KaloLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // reduced() never lets the width or height drop below 0.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // On hover, filled buttons swap to the other accent shade.
    const auto accent = shouldDrawButtonAsHighlighted ? kalo::ember : kalo::flare;
    // Toggled or primary buttons are filled with the accent. The rest use a dark fill, lighter
    // while pressed.
    const bool filled = button.getToggleState() || kalo::isPrimary (button);
    auto fill = filled ? accent : (shouldDrawButtonAsDown ? kalo::ash : kalo::coal);

    // isEnabled() is false as well when any parent is disabled.
    if (! button.isEnabled())
        fill = fill.withAlpha ((juce::uint8) 0x73);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 8.0f);

    // Only unfilled buttons get an outline, lighter on hover.
    if (! filled)
    {
        g.setColour (shouldDrawButtonAsHighlighted ? hoverOutline : kalo::line);
        g.drawRoundedRectangle (bounds, 8.0f, 1.0f);
    }
}

juce::Font KaloLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A 24 px button gets a 12 pt font, and anything from 28 px up is capped at 14.
    return kalo::boldFont (juce::jmin ((float) buttonHeight * 0.5f, 14.0f));
}

// Both as the framework draws them, with the text through the bold text's drawing.
void KaloLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // Primary buttons set their off-state text colour to ink, so this picks dark text on the
    // accent. Disabled text is drawn at half alpha.
    const auto colourId =
        button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // For a 100 × 28 button with a 14 pt font: yIndent is min(4, 8) = 4, cornerSize is 14 and
    // fontHeight is 8. Each side indent is min(8, 2 + 7) = 8, leaving 84 px of text width. An edge
    // joined to a neighbour uses a quarter of the corner instead of half.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // A button too narrow for any text draws none. Otherwise the text may wrap to two lines.
    if (textWidth > 0)
        kalo::drawFittedText (g, button.getButtonText(),
                              { leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2 },
                              juce::Justification::centred, 2);
}

juce::Font KaloLook::getComboBoxFont (juce::ComboBox& box)
{
    // 0.7 of the box leaves every box from 22 px up at the framework's 15 px.
    return juce::Font (juce::jmin (15.0f, (float) box.getHeight() * 0.7f));
}

void KaloLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited, its editor shows the text, so only the outline is drawn
    // here.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Allows as many lines as fit, but at least one: a 40 px area with a 15 pt font allows 2.
        kalo::drawFittedText (g, label.getText(), textArea, label.getJustificationType(),
                              juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

namespace kalo
{
    // Also makes the button's normal text dark, so it reads on the accent fill.
    void primary (juce::TextButton& button)
    {
        button.getProperties().set (primaryProperty, true);
        button.setColour (juce::TextButton::textColourOffId, ink);
    }

    // A button without the property reads as false.
    bool isPrimary (const juce::Button& button) { return (bool) button.getProperties()[primaryProperty]; }

    void paintSongTitle (juce::Graphics& g, const SongRecord& song, juce::Rectangle<int> area)
    {
        g.setColour (paper);
        g.setFont (boldFont (24.0f));
        drawText (g, song.title(), area, juce::Justification::centredLeft, true);
    }
} // namespace kalo
