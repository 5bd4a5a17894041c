#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/PanelLinks.h"

namespace kalo
{
    class StandaloneTransport;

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
        void timerCallback() override;
        void updateStandaloneTransport();
        void playOrStop();
        void tempoTyped();

        ReadTransport readTransport;
        StandaloneTransport* standalone;
        juce::String accountLine;
        bool ready = false;
        juce::Rectangle<int> dawArea;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
    };
} // namespace kalo
