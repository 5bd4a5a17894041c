#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/EditorGeometry.h"

#include <functional>

namespace kalo
{
    /** The card shown while the window is not connected: the invitation to connect, the link code while the
        browser approves, or the note that KALO can't be reached. Its rectangles come from the window's size
        (CardLayout), so it covers the window below the header. */
    class SignInCard final : public juce::Component
    {
    public:
        enum class Mode
        {
            signedOut,
            approving,
            offline
        };

        SignInCard();

        /** What the card says: its mode, the sentence under the heading (none shows the invitation when signed
            out) and the link code while approving. */
        void show (Mode, const juce::String& sentence, const juce::String& code);

        /** Lays the card out for a window of this size; the card's own bounds start below the header. */
        void layOut (int windowWidth, int windowHeight);

        /** Where the card puts the retry button when offline, in the window's coordinates. */
        juce::Rectangle<int> retryButtonArea() const noexcept { return layout.retryButton; }

        std::function<void (bool createAccount)> onConnect;
        std::function<void()> onCancel;

        juce::TextButton connectButton { "Connect to KALO" };
        juce::TextButton createAccountButton { "New to KALO? Create an account" };
        juce::TextButton cancelButton { "Cancel" };

        void paint (juce::Graphics&) override;

    private:
        juce::Rectangle<int> local (juce::Rectangle<int> inWindow) const { return inWindow - getPosition(); }

        Mode mode = Mode::signedOut;
        juce::String sentence, linkCode;
        CardLayout layout;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignInCard)
    };
} // namespace kalo
