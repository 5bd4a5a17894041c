/*
 * Checks the editor as keyboard and screen-reader users meet it. It covers the order Tab visits
 * controls in, that real Tab presses follow that order, and that a row reached by Tab scrolls into
 * view. It also checks that every showing control a screen reader would offer has a title, and
 * what song and file rows say. tabOrder walks the editor's own focus traverser from its default
 * component, and untitledControls walks the showing component tree through each accessibility
 * handler. Tests choose the processor's song and take before opening the editor, so it opens on
 * them. The titles test runs once per screen case.
 */
#include "editor/EditorFixture.h"
#include "support/DesktopWindows.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    /** The window as a keyboard or a screen reader meets it. */
    class AccessTest : public EditorTest
    {
    protected:
        /** A readable name for a focusable component: its ID, or the file a row shows. */
        static juce::String nameOf (juce::Component* c)
        {
            // File rows are named by their file's key, such as "row nd-1-mix" in the expected
            // order; any other component goes by its ID.
            if (auto* row = dynamic_cast<FileRow*> (c))
                return "row " + row->getFileInfo().key();

            return c->getComponentID();
        }

        /** Every component Tab reaches, in the order it reaches them, from the first. */
        juce::StringArray tabOrder()
        {
            juce::StringArray order;
            // Uses the editor's own traverser, so the list is the path the Tab key takes, as the
            // next test checks by pressing it.
            const auto traverser = editor->createKeyboardFocusTraverser();
            auto* c = traverser->getDefaultComponent (editor.get());

            // The cap of 100 ends the walk if the traverser keeps returning components; the
            // expected orders are far shorter.
            while (c != nullptr && order.size() < 100)
            {
                order.add (nameOf (c));
                c = traverser->getNextComponent (c);
            }

            return order;
        }

        /** Showing controls a screen reader would offer whose accessible title is empty. */
        juce::StringArray untitledControls()
        {
            using Role = juce::AccessibilityRole;
            juce::StringArray untitled;

            // Wrapped in std::function so the lambda can call itself for each child.
            std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
            {
                // A component that isn't showing is skipped together with its children, which
                // cannot be showing either.
                if (! c.isShowing())
                    return;

                if (auto* handler = c.getAccessibilityHandler())
                {
                    const auto role = handler->getRole();
                    // Only roles that present something to read or act on count; containers and
                    // other roles may stay untitled.
                    const auto isControl = role == Role::button || role == Role::toggleButton || role == Role::comboBox
                                           || role == Role::editableText || role == Role::list || role == Role::listItem
                                           || role == Role::hyperlink || role == Role::label
                                           || role == Role::staticText;

                    // A title of only whitespace counts as empty. Each entry gives the component's
                    // ID and its typeid name, so a failure shows which control it is.
                    if (isControl && handler->getTitle().trim().isEmpty())
                        untitled.add (c.getComponentID() + " (" + typeid (c).name() + ")");
                }

                for (auto* child : c.getChildren())
                    visit (*child);
            };

            visit (*editor);
            return untitled;
        }
    };

    //==============================================================================
    TEST_F (AccessTest, TabVisitsTheControlsInReadingOrder)
    {
        // The take is chosen before openReady, so its five file rows are in the tab order.
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        openReady();

        // Expects 30 stops in order: the frame, the takes pane's controls, the take's five rows,
        // the recording controls, and the source link last.
        EXPECT_EQ (tabOrder(),
                   juce::StringArray (
                       { "folderButton",    "refreshButton",  "disconnectButton",  "searchField",     "songList",
                         "takesTab",        "lyricsTab",      "studioButton",      "keyBox",          "wavButton",
                         "mp3Button",       "takeBox",        "allChannelsButton", "energyBox",       "tempoBox",
                         "voiceBox",        "notesEditor",    "newTakeButton",     "playAlongButton", "row nd-1-mix",
                         "row nd-1-vocals", "row nd-1-drums", "row nd-1-bass",     "row nd-1-keys",   "recordButton",
                         "whenStoppedBox",  "startField",     "delayField",        "measureButton",   "sourceLink" }));

        // The lyrics pane: the same frame, then whichever of its controls can be used now, as they read.
        click ("lyricsTab");
        // Lets the pane switch settle before the order is read.
        pump (200);
        const auto order = tabOrder();
        const juce::StringArray frame ({ "folderButton", "refreshButton", "disconnectButton", "searchField", "songList",
                                         "takesTab", "lyricsTab", "studioButton" });
        const juce::StringArray pane (
            { "saveButton", "scoreButton", "rewriteButton", "lyricsEditor", "scoreViewport" });

        // Which lyrics controls are usable can vary, so only the frame prefix, the final link and
        // the relative order of the pane's controls are checked.
        ASSERT_GT (order.size(), frame.size());

        for (int i = 0; i < frame.size(); ++i)
            EXPECT_EQ (order[i], frame[i]);

        EXPECT_EQ (order[order.size() - 1], "sourceLink");
        int last = -1;

        // Every stop between the frame and the link must be a pane control that comes after the
        // previous one. indexOf gives -1 for anything else, which fails against last, since last
        // starts at -1.
        for (int i = frame.size(); i < order.size() - 1; ++i)
        {
            const auto at = pane.indexOf (order[i]);
            EXPECT_GT (at, last) << order.joinIntoString (", ");
            last = at;
        }
    }

    TEST_F (AccessTest, TheTabKeyMovesTheFocusAlongThatOrder)
    {
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        auto& e = openReady();
        // A real window gives the editor a peer to send key presses through and lets it take
        // focus.
        DesktopWindow window (e);

        auto& search = child (e, "searchField");
        search.grabKeyboardFocus();
        // Waits up to 2000 ms for the focus to land before pressing Tab.
        ASSERT_TRUE (runUntil ([&] { return search.hasKeyboardFocus (false); }, 2000));

        // Sends Tab with the given modifiers through the window's peer, as the keyboard would, and
        // returns the name of whatever holds focus afterwards.
        auto press = [&] (juce::ModifierKeys mods)
        {
            e.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, mods, 0));
            return nameOf (juce::Component::getCurrentlyFocusedComponent());
        };

        // From searchField, Tab moves forward through the neighbours in tabOrder's list and
        // Shift+Tab moves back.
        EXPECT_EQ (press ({}), "songList");
        EXPECT_EQ (press ({}), "takesTab");
        EXPECT_EQ (press (juce::ModifierKeys::shiftModifier), "songList");
    }

    TEST_F (AccessTest, AFileRowReachedWithTabScrollsIntoView)
    {
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        // At 720x560 the file list must scroll to show its last row.
        openReady (720, 560);

        auto& viewport = child<juce::Viewport> (*editor, "filesViewport");
        auto& keys = row (demo::nightDriveKeys);
        ASSERT_GT (keys.getBottom(), viewport.getViewArea().getBottom()) << "the last row starts out of view";

        // Calls the row's focus handler directly with the tab-key cause, the way a Tab into the
        // row arrives.
        keys.focusGained (juce::Component::focusChangedByTabKey);
        EXPECT_TRUE (viewport.getViewArea().contains (keys.getBoundsInParent()));
    }

    //==============================================================================
    struct ScreenCase
    {
        // The name identifies the case. signedIn chooses between a ready editor and the signed-out
        // screen; lyricsPane and fetchAll apply only when signed in.
        const char* name;
        bool signedIn;
        bool lyricsPane;
        bool fetchAll;
    };

    // GoogleTest prints the parameter with this, so failure messages show the case's name instead
    // of raw bytes.
    inline void PrintTo (const ScreenCase& c, std::ostream* os) { *os << c.name; }

    class TitledControlsTest : public AccessTest, public ::testing::WithParamInterface<ScreenCase>
    {
    };

    TEST_P (TitledControlsTest, EveryShowingControlHasAnAccessibleTitle)
    {
        const auto c = GetParam();
        processor().song = demo::loveHateId;

        if (c.signedIn)
        {
            openReady();
            pump (100);

            if (c.fetchAll)
            {
                // The drag-all label shows once every channel is fetched.
                click ("allChannelsButton");
                ASSERT_TRUE (runUntil ([&] { return isShown ("dragAllLabel"); }));
            }

            if (c.lyricsPane)
                click ("lyricsTab");
        }
        else
        {
            // Without signing in, the editor must reach the signed-out phase before its tree is
            // checked.
            openEditor();
            ASSERT_TRUE (waitForPhase (KaloEditor::signedOut));
        }

        // The window makes the editor's components showing, since untitledControls skips anything
        // that isn't.
        DesktopWindow window (*editor);
        ASSERT_NE (editor->getAccessibilityHandler(), nullptr) << "screen readers reach the window";
        const auto untitled = untitledControls();
        EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString (", ");
    }

    INSTANTIATE_TEST_SUITE_P (Screens, TitledControlsTest,
                              ::testing::Values (ScreenCase { "signedOut", false, false, false },
                                                 ScreenCase { "takes", true, false, false },
                                                 ScreenCase { "takesFetched", true, false, true },
                                                 ScreenCase { "lyrics", true, true, false }));

    //==============================================================================
    TEST_F (AccessTest, SongRowsSayTitleGenreAndTakeCount)
    {
        auto& e = openReady();
        DesktopWindow window (e);
        // Names join title, genre and take count with commas. A song with no genre leaves that
        // part out, and a shared song adds a note at the end.
        EXPECT_EQ (e.getSongColumn().songList.getModel()->getNameForRow (0), "Night Drive, Synthwave, 2 takes");
        EXPECT_EQ (e.getSongColumn().songList.getModel()->getNameForRow (1), "Love:/Hate? <Live>, 1 take")
            << "no genre";
        EXPECT_EQ (e.getSongColumn().songList.getModel()->getNameForRow (2),
                   "Summer Rain, Pop, 1 take, shared with you");
        EXPECT_EQ (e.getSongColumn().songList.getModel()->getNameForRow (4), "Blank Page, Lo-fi, 0 takes");

        // The list's own rows carry the names to the screen reader.
        auto& list = child<juce::ListBox> (e, "songList");
        juce::Component* firstRow = nullptr;

        // The first row is found by asking which of the list's row components shows row 0.
        for (auto* c : list.getViewport()->getViewedComponent()->getChildren())
            if (list.getRowNumberOfComponent (c) == 0)
                firstRow = c;

        ASSERT_NE (firstRow, nullptr);
        ASSERT_NE (firstRow->getAccessibilityHandler(), nullptr);
        EXPECT_EQ (firstRow->getAccessibilityHandler()->getTitle(), "Night Drive, Synthwave, 2 takes");
    }

    TEST_F (AccessTest, FileRowsSayTheirChannelStateAndWhatAClickOrDragDoes)
    {
        processor().song = demo::bSideId;
        openReady();
        DesktopWindow window (*editor);
        auto& vocals = row (demo::bSideVocals);
        auto* handler = vocals.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);

        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_EQ (handler->getTitle(), "Vocals");
        EXPECT_EQ (handler->getDescription(), "Channel. Not fetched yet. Click or press Enter to get the WAV.");
        EXPECT_TRUE (row (demo::bSideMix).accessibleDescription().startsWith ("Full mix."));

        // Pressing it, as a screen reader does, fetches it.
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        // The press starts the fetch at once, so the row reports getting before the download ends.
        EXPECT_TRUE (vocals.isGetting());
        EXPECT_TRUE (handler->getDescription().startsWith ("Channel. Getting the WAV"));
        ASSERT_TRUE (runUntil ([&] { return vocals.isOnDisk(); }));

        EXPECT_EQ (handler->getDescription(), "Channel. Fetched as WAV. Drag it onto a track in your DAW to copy it "
                                              "there. Shift+F10 opens its menu: show it in its folder, or copy its "
                                              "path. Press Space or the play button to hear it.");

        // Once the row is fetched, the same press action plays it instead of fetching again.
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_TRUE (vocals.isPreviewing()) << "pressing a fetched row plays it";
        EXPECT_TRUE (handler->getDescription().endsWith ("Playing: press Space or the stop button to stop."));
        // The row's first child is its play button, whose title changes to the stop text while
        // previewing.
        EXPECT_TRUE (runUntil ([&] { return vocals.getChildComponent (0)->getTitle() == "Stop hearing Vocals"; }));
    }
} // namespace kalo::test
