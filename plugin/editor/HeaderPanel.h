#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/PanelLinks.h"

namespace kalo
{
    class StandaloneTransport;

    namespace test
    {
        struct TimerProbe;
    }

    /** The strip across the top of the window: the logo and word mark, the DAW's status (or, in the standalone
        app, its own Play and position), the account line and the folder and disconnect buttons. */
    class HeaderPanel final : public juce::Component, private juce::Timer
    {
    public:
        /** standalone is the app's own transport, or null inside a DAW. */
        HeaderPanel (ReadTransport, StandaloneTransport* standalone);

        /** Where the buttons of the header row go in a header of this size, right to left. */
        struct ButtonRow
        {
            explicit ButtonRow (juce::Rectangle<int> header);
            juce::Rectangle<int> disconnect, refresh, folder;
        };

        /** The account's name and tracks, shown only while the window is ready; the buttons show then too. */
        void setAccountLine (const juce::String&, bool ready);

        /** The DAW status line as drawn: tempo, transport and position. */
        juce::String dawStatusText() const;

        /** Where the DAW status is drawn; empty in the standalone app. */
        juce::Rectangle<int> getDawStatusArea() const noexcept { return dawArea; }

        std::function<void()> onOpenFolder, onDisconnect;

        /** The transport changed from elsewhere (the standalone app's tempo follows the take): shown again. */
        void transportChanged();

        /** The DAW's tempo changed, or the musician typed one in the standalone app. */
        std::function<void()> onTempoChanged;

        /** Play was pressed in the standalone app; the backing track starts here. */
        std::function<void()> onPlay;

        juce::TextButton folderButton { "Open KALO folder" };
        juce::TextButton disconnectButton { "Disconnect" };
        juce::TextButton transportButton { "Play" };
        juce::Label transportPosition;
        juce::Label tempoField; // the standalone app's tempo, which its play head reports

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        // Tests see which timers run while nothing moves.
        friend struct test::TimerProbe;

        void timerCallback() override;

        /** The timer runs while the standalone app plays; in a DAW, which says nothing when it starts to play,
            it looks at the DAW's status, slowly while the DAW is stopped. */
        void keepTicking();
        void showDawStatus();
        void updateStandaloneTransport();
        void playOrStop();
        void tempoTyped();

        ReadTransport readTransport;
        StandaloneTransport* standalone;
        juce::String accountLine;
        double tempoSeen = 0.0; // the DAW's tempo when the header last looked
        bool ready = false;
        juce::Rectangle<int> dawArea;
        juce::String dawStatusShown;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
    };
} // namespace kalo
