/*
 * Draws the card that stands in for the song view while the window is not connected, in three
 * modes: signed out, approving with a link code, and offline. layOut takes the window's size,
 * builds a CardLayout and places the three buttons. All the layout's rectangles are in window
 * coordinates and are moved into the card's own coordinates before use. show only records the mode
 * and texts and repaints. Because the layout depends on whether the mode is approving, layOut must
 * run again after a change into or out of that mode.
 */
#include "plugin/editor/SignInCard.h"

#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

namespace kalo
{
    namespace
    {
        const char* const invitationText = "Connect the plug-in to your KALO account. Your browser opens; you approve "
                                           "there. The plug-in never asks for your password.";
    } // namespace

    SignInCard::SignInCard()
    {
        primary (connectButton);

        // The bool passed to onConnect tells the connect button (false) apart from the
        // create-account button (true). Nothing happens while no handler is set.
        connectButton.onClick = [this]
        {
            if (onConnect)
                onConnect (false);
        };

        createAccountButton.onClick = [this]
        {
            if (onConnect)
                onConnect (true);
        };

        cancelButton.onClick = [this]
        {
            if (onCancel)
                onCancel();
        };

        // The buttons are added hidden, and nothing in this card makes them visible.
        addChildComponent (connectButton);
        addChildComponent (createAccountButton);
        addChildComponent (cancelButton);
        // The card lets clicks on its own area pass through while its child buttons still receive
        // theirs.
        setInterceptsMouseClicks (false, true);
    }

    void SignInCard::show (Mode newMode, const juce::String& newSentence, const juce::String& code)
    {
        mode = newMode;
        sentence = newSentence;
        linkCode = code;
        // Only a repaint happens here: the rectangles from the last layOut stay in place.
        repaint();
    }

    void SignInCard::layOut (int windowWidth, int windowHeight)
    {
        layout = CardLayout (windowWidth, windowHeight, mode == Mode::approving);
        // The card begins one pixel below the header, and its height is clamped at zero for
        // windows shorter than that.
        setBounds (0, headerHeight + 1, windowWidth, juce::jmax (0, windowHeight - headerHeight - 1));

        // The bounds must be set first, since local subtracts the card's current position.
        connectButton.setBounds (local (layout.connectButton));
        createAccountButton.setBounds (local (layout.createAccountButton));
        cancelButton.setBounds (local (layout.cancelButton));
    }

    void SignInCard::paint (juce::Graphics& g)
    {
        const auto title = mode == Mode::approving ? "Approve in your browser"
                           : mode == Mode::offline ? "Can't reach KALO"
                                                   : "Your KALO songs, inside your DAW";

        g.setColour (paper);
        g.setFont (boldFont (30.0f));
        // The title may wrap to two lines inside its rectangle.
        drawFittedText (g, title, local (layout.title), juce::Justification::topLeft, 2);

        if (mode == Mode::approving)
        {
            g.setColour (coal);
            g.fillRoundedRectangle (local (layout.codeBox).toFloat(), 12.0f);
            g.setColour (paper);
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 28.0f, juce::Font::bold));
            drawText (g, linkCode, local (layout.codeBox), juce::Justification::centred);
        }

        auto text = sentence;
        auto colour = dust;

        // When signed out, a sentence is drawn in ember and no sentence means the invitation in
        // dust. The other modes always show the sentence in dust.
        if (mode == Mode::signedOut)
        {
            if (sentence.isNotEmpty())
                colour = ember;
            else
                text = invitationText;
        }

        g.setColour (colour);
        g.setFont (juce::Font (14.0f, juce::Font::plain));
        // The sentence is fitted into at most four lines of its rectangle.
        g.drawFittedText (text, local (layout.text), juce::Justification::topLeft, 4);
    }
} // namespace kalo
