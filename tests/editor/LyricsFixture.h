#pragma once

#include "editor/EditorFixture.h"
#include "plugin/editor/PopupMenus.h"
#include "plugin/lyrics/LyricsFormat.h"

#include <vector>

namespace kalo::test
{
    /** A menu the editor opened, held instead of a menu window so that a test can read and answer it. */
    struct OpenedMenu
    {
        juce::PopupMenu menu;
        std::function<void (int)> answer;
    };

    /** One item of a pop-up menu, as a user reads it. */
    struct MenuLine
    {
        juce::String text;
        int id = 0;
        bool header = false, separator = false, enabled = false;
    };

    /** The editor on the lyrics pane of a song, with the service's lyrics at hand. */
    class LyricsTest : public EditorTest
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** Opens the window signed in, selects the song, shows the lyrics pane and waits for the lyrics. */
        KaloEditor& openLyrics (const juce::String& songId, int width = 920, int height = 620);

        /** Shows the lyrics pane of another song and waits for its lyrics. */
        void switchTo (const juce::String& songId);

        bool waitForLoad();

        LyricsEditor& text();

        /** Replaces the whole text as typing would, and lets the change notification arrive. */
        void type (const juce::String& newText);

        /** The lyrics the service stores, read with a client of its own. */
        juce::var stored (const juce::String& songId);

        /** Changes the stored lyrics behind the editor's back, as the browser would. */
        void changeElsewhere (const juce::String& songId, const juce::String& lyricsText);

        /** Delays every answer to a lyrics path of the song (tail: "lyrics", "score" or "rewrite"). */
        void delay (const char* method, const juce::String& songId, const char* tail, int ms = 1500);

        /** Answers the next request to that path with this status and body. */
        void answer (const char* method, const juce::String& songId, const char* tail, int status,
                     const std::string& body);

        std::vector<kalo::local::RecordedRequest> requestsTo (const char* method, const juce::String& songId,
                                                              const char* tail) const;

        /** The conflict dialog on the desktop, or null. */
        static juce::AlertWindow* conflictDialog();

        /** A dialog's buttons in order, and its message as assistive tools read it. */
        static std::vector<juce::Button*> buttonsOf (juce::AlertWindow&);
        static juce::String messageOf (juce::AlertWindow&);

        static std::vector<MenuLine> linesOf (const juce::PopupMenu&);

        juce::String statusText() { return editor->getLyricsPane().lyricsStatusText(); }
        juce::String buttonText (const juce::String& id) { return child<juce::Button> (*editor, id).getButtonText(); }
        bool buttonEnabled (const juce::String& id) { return child<juce::Button> (*editor, id).isEnabled(); }

        static juce::String pathOf (const juce::String& songId, const char* tail);

        std::vector<OpenedMenu> menus;
    };

    /** The body of a recorded request as JSON. */
    juce::var bodyOf (const kalo::local::RecordedRequest&);
} // namespace kalo::test
