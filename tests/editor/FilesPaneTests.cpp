/*
 * Tests the take pane's file rows through the real editor. Each row stands for one file of the
 * selected take: a click fetches it from the local service into the KALO folder under the user's
 * Music folder, and once it is on disk the row becomes a drag source with a context menu. The
 * FilesTest fixture opens the window by setting the processor's song and track before openReady,
 * and every test starts that way. Other tests cover the swap from "Get all channels" to "Drag all
 * channels", failure and retry, the format switch that rebuilds the rows, drag thresholds and file
 * URIs. MenuWatch stands in for the plug-in's popup menus so that tests can read them and pick an
 * item.
 */
#include "editor/EditorFixture.h"
#include "plugin/editor/PopupMenus.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    class FilesTest : public EditorTest
    {
    protected:
        /** What hears the mouse of "Drag all channels": the take pane holding it. */
        static juce::MouseListener& dragAllListener (KaloEditor& e) { return e.getTakePane(); }

        /** Opens the window on a song and take, ready. */
        KaloEditor& openOn (const char* songId, const char* takeId)
        {
            // Set before openReady, so the rows built as the window opens belong to this take.
            processor().song = songId;
            processor().track = takeId;
            return openReady();
        }

        // The path the processor's api gives for this row's song, take and file at the current WAV
        // or MP3 choice, which is where a fetch must land.
        juce::File target (FileRow& r)
        {
            return processor().api.targetFor (r.getSong().json(), r.getTake().json(), r.getFileInfo().json(),
                                              processor().wav);
        }
    };

    TEST_F (FilesTest, OneRowPerFileOfTheTakeInTheTakesOrder)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        const auto r = rows();
        // Five rows: the take's mix first, then its four channels.
        ASSERT_EQ (r.size(), 5u);

        juce::StringArray keys;

        for (auto* row : r)
        {
            keys.add (row->getFileInfo().key());
            // Nothing is on disk when a test begins, and the default format is WAV, so every row
            // offers the WAV.
            EXPECT_FALSE (row->isOnDisk());
            EXPECT_EQ (row->statusText(), "Click to get WAV");
        }

        // Rows follow the take's own order, not sorted by key.
        EXPECT_EQ (keys, juce::StringArray (demo::nightDriveMix, demo::nightDriveVocals, demo::nightDriveDrums,
                                            demo::nightDriveBass, demo::nightDriveKeys));
        // Only the first row, the mix, counts as the mix; "Get all channels" relies on this to
        // skip it.
        EXPECT_TRUE (r[0]->isMix());
        EXPECT_FALSE (r[1]->isMix());
    }

    TEST_F (FilesTest, ClickFetchesIntoTheMusicFolderAndTheRowTurnsIntoADragSource)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        auto& vocals = row (demo::nightDriveVocals);

        // The press and release points are the same, so this mouseUp counts as a click, and the
        // fetch starts within the call.
        vocals.mouseUp (mouseEvent (vocals, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
        EXPECT_TRUE (vocals.isGetting());
        EXPECT_EQ (vocals.statusText(), juce::String::fromUTF8 ("Getting it\xe2\x80\xa6"));

        // runUntil pumps messages until the fetch ends. ASSERT stops the test if it times out,
        // because the later checks read the fetched file.
        ASSERT_TRUE (runUntil ([&] { return ! vocals.isGetting(); }));
        EXPECT_TRUE (vocals.isOnDisk());
        // The file lands at the api's target path, which lies inside Music/KALO.
        EXPECT_EQ (vocals.fetchedFile(), target (vocals));
        EXPECT_TRUE (vocals.fetchedFile().isAChildOf (
            juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("KALO")));
        EXPECT_EQ (vocals.statusText(), "Drag into your DAW");
        EXPECT_EQ (vocals.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

        // On disk, a click fetches nothing more.
        vocals.mouseUp (mouseEvent (vocals, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
        // Gives a stray second fetch time to reach the service before the download count is read.
        pump (50);
        EXPECT_EQ (downloadsOf (demo::nightDriveVocals), 1u);

        // A window opened later finds the file on disk.
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        EXPECT_TRUE (row (demo::nightDriveVocals).isOnDisk());
        EXPECT_FALSE (row (demo::nightDriveDrums).isOnDisk());
    }

    TEST_F (FilesTest, FailedFetchShowsTheServicesSentenceAndAClickRetries)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        // The file endpoint now answers 503 with a JSON error, and the row shows that error
        // sentence as both its error and its status.
        service->setFault ("GET", "/api/desktop/file", { 503, R"({"error":"The file is still being made."})" });

        auto& drums = row (demo::nightDriveDrums);
        fetch (drums);
        EXPECT_FALSE (drums.isOnDisk());
        EXPECT_EQ (drums.getError(), "The file is still being made.");
        EXPECT_EQ (drums.statusText(), "The file is still being made.");

        // With the fault cleared, a plain click retries. The count of 2 shows that the failed
        // request also reached the service.
        service->clearFaults();
        fetch (drums);
        EXPECT_TRUE (drums.isOnDisk());
        EXPECT_TRUE (drums.getError().isEmpty());
        EXPECT_EQ (downloadsOf (demo::nightDriveDrums), 2u);
    }

    TEST_F (FilesTest, GetAllChannelsSkipsTheMixAndNeverFetchesTwice)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        // When the window opens, the button shows and the label does not.
        ASSERT_TRUE (isShown ("allChannelsButton"));
        EXPECT_FALSE (isShown ("dragAllLabel"));

        // A second click while the first batch runs must not start a second batch. The per-channel
        // count of 1 at the end checks this.
        click ("allChannelsButton");
        click ("allChannelsButton");

        // The label takes the button's place only once every channel is on disk.
        ASSERT_TRUE (runUntil ([&] { return isShown ("dragAllLabel"); }));
        EXPECT_FALSE (isShown ("allChannelsButton"));
        // Leaves time for any duplicate fetch to show up in the counts.
        pump (100);

        // "Get all channels" fetches channels only, so the mix is never downloaded.
        EXPECT_EQ (downloadsOf (demo::nightDriveMix), 0u);
        EXPECT_FALSE (row (demo::nightDriveMix).isOnDisk());

        for (auto* key : { demo::nightDriveVocals, demo::nightDriveDrums, demo::nightDriveBass, demo::nightDriveKeys })
        {
            EXPECT_EQ (downloadsOf (key), 1u) << key;
            EXPECT_TRUE (row (key).isOnDisk()) << key;
        }
    }

    TEST_F (FilesTest, LastChannelOnDiskSwapsGetAllForDragAll)
    {
        // This take has a mix and three channels (four rows in the later test), so the third
        // channel fetched is the last.
        openOn (demo::loveHateId, demo::loveHateTake1);
        fetch (row (demo::loveHateVocals));
        fetch (row (demo::loveHateGuitar));
        // With two of the three channels on disk, the button still shows.
        EXPECT_TRUE (isShown ("allChannelsButton"));
        EXPECT_FALSE (isShown ("dragAllLabel"));

        fetch (row (demo::loveHateDrums));
        EXPECT_FALSE (isShown ("allChannelsButton"));
        EXPECT_TRUE (isShown ("dragAllLabel"));
    }

    //==============================================================================
    struct AllChannelCase
    {
        const char* song;
        const char* take;
        // Whether this take should show "Get all channels"; the drag label is expected hidden in
        // every case.
        bool controlsShown;
    };

    // Gives gtest a readable name for each case in failure output.
    inline void PrintTo (const AllChannelCase& c, std::ostream* os) { *os << c.song << " / " << c.take; }

    class AllChannelVisibilityTest : public FilesTest, public ::testing::WithParamInterface<AllChannelCase>
    {
    };

    TEST_P (AllChannelVisibilityTest, AllChannelControlsNeedTwoChannels)
    {
        const auto c = GetParam();
        openOn (c.song, c.take);
        EXPECT_EQ (isShown ("allChannelsButton"), c.controlsShown);
        EXPECT_FALSE (isShown ("dragAllLabel"));
    }

    // Only the first take is expected to show the button; the last case opens a song with an empty
    // take id.
    INSTANTIATE_TEST_SUITE_P (Takes, AllChannelVisibilityTest,
                              ::testing::Values (AllChannelCase { demo::nightDriveId, demo::nightDriveTake1, true },
                                                 AllChannelCase { demo::openRoadId, demo::openRoadTake2, false },
                                                 AllChannelCase { demo::bSideId, demo::bSideTake1, false },
                                                 AllChannelCase { demo::blankPageId, "", false }));

    TEST_F (FilesTest, AllChannelControlsStayHiddenOutsideTheTakesPaneAndWhenSignedOut)
    {
        openOn (demo::loveHateId, demo::loveHateTake1);
        service->setFault ("GET", "/api/desktop/file", { 0, {}, 300 });

        // Fetches one channel, then starts "Get all channels" for the rest just before the tab
        // switch.
        fetch (row (demo::loveHateVocals));
        child<juce::Button> (*editor, "allChannelsButton").triggerClick();
        click ("lyricsTab");
        // Waits until the last channel, drums, is on disk while the lyrics tab is shown, with all
        // four rows of the take still there.
        ASSERT_TRUE (runUntil (
            [&] {
                return rows().size() == 4 && ! row (demo::loveHateDrums).isGetting()
                       && row (demo::loveHateDrums).isOnDisk();
            }));
        pump (50);
        // On the lyrics tab neither control shows, even though every channel is now on disk.
        EXPECT_FALSE (isShown ("allChannelsButton"));
        EXPECT_FALSE (isShown ("dragAllLabel"));

        // Back on the takes tab, the label shows because all channels are on disk.
        click ("takesTab");
        EXPECT_TRUE (isShown ("dragAllLabel"));

        // Signing out hides both controls.
        click ("disconnectButton");
        EXPECT_FALSE (isShown ("dragAllLabel"));
        EXPECT_FALSE (isShown ("allChannelsButton"));
    }

    TEST_F (FilesTest, SwitchingFormatRebuildsTheRowsForThatFormat)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        fetch (row (demo::nightDriveVocals));
        // SafePointer turns null when the row component is deleted, which proves the format switch
        // built new rows.
        juce::Component::SafePointer<FileRow> oldRow (&row (demo::nightDriveVocals));
        const auto wavFile = row (demo::nightDriveVocals).fetchedFile();

        click ("mp3Button");
        EXPECT_FALSE (processor().wav);
        EXPECT_TRUE (child<juce::Button> (*editor, "mp3Button").getToggleState());
        EXPECT_FALSE (child<juce::Button> (*editor, "wavButton").getToggleState());
        EXPECT_EQ (oldRow.getComponent(), nullptr) << "rows are built anew";

        auto& mp3Row = row (demo::nightDriveVocals);
        // The new row looks for the MP3 of the file, so the WAV fetched before does not count.
        EXPECT_FALSE (mp3Row.isOnDisk()) << "only the WAV is on disk";
        EXPECT_EQ (mp3Row.statusText(), "Click to get MP3");
        fetch (mp3Row);
        EXPECT_TRUE (mp3Row.fetchedFile().hasFileExtension ("mp3"));
        // Fetching the MP3 leaves the WAV in place.
        EXPECT_TRUE (wavFile.existsAsFile());

        // Switching back builds WAV rows again, and the vocals row finds the earlier WAV at the
        // same path.
        click ("wavButton");
        EXPECT_TRUE (processor().wav);
        EXPECT_TRUE (row (demo::nightDriveVocals).isOnDisk());
        EXPECT_EQ (row (demo::nightDriveVocals).fetchedFile(), wavFile);
    }

    TEST_F (FilesTest, ARowDeletedDuringItsFetchIsLeftAlone)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        service->setFault ("GET", "/api/desktop/file", { 0, {}, 300 });
        auto& bass = row (demo::nightDriveBass);
        // Starts the bass fetch under the fault set just above, before the rows are rebuilt.
        bass.mouseUp (mouseEvent (bass, { 20.0f, 20.0f }, { 20.0f, 20.0f }));

        click ("mp3Button"); // rebuilds: the fetching row is gone
        // Waits until the service has counted the bass download started by the deleted row.
        ASSERT_TRUE (runUntil ([&] { return downloadsOf (demo::nightDriveBass) == 1; }));
        // Leaves time for that download's answer to come back after its row is gone.
        pump (800);
        // The new MP3 row gets nothing from the old row's WAV fetch: it is neither fetching nor on
        // disk.
        EXPECT_FALSE (row (demo::nightDriveBass).isGetting());
        EXPECT_FALSE (row (demo::nightDriveBass).isOnDisk());
    }

    //==============================================================================
    TEST_F (FilesTest, DraggingARowStartsOneDragPerGestureFromFourPixelsOn)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        auto& keys = row (demo::nightDriveKeys);
        const juce::Point<float> down { 30.0f, 20.0f };

        // Not on disk: dragging does nothing, and a drag gesture does not fetch either.
        keys.mouseDrag (mouseEvent (keys, down, { 60.0f, 20.0f }));
        keys.mouseUp (mouseEvent (keys, down, { 60.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, true));
        pump (50);
        EXPECT_TRUE (drags.empty());
        EXPECT_FALSE (keys.isGetting());
        EXPECT_EQ (downloadsOf (demo::nightDriveKeys), 0u);

        fetch (keys);
        ASSERT_TRUE (keys.isOnDisk());

        // sqrt(2*2 + 2*2) is about 2.83 px, which rounds to 3 and stays under the 4 px start.
        keys.mouseDrag (mouseEvent (keys, down, { 32.0f, 22.0f })); // 2.8 px
        // sqrt(3*3 + 2*2) is about 3.61 px, which rounds to 4, so the drag starts here.
        keys.mouseDrag (mouseEvent (keys, down, { 33.0f, 22.0f })); // 3.6 px rounds to 4
        ASSERT_EQ (drags.size(), 1u);
        // The drag carries the one fetched path, with the row as its source.
        EXPECT_EQ (drags[0].paths, juce::StringArray (keys.fetchedFile().getFullPathName()));
        EXPECT_EQ (drags[0].source, &keys);

        // Further moves within the same gesture add no drag.
        keys.mouseDrag (mouseEvent (keys, down, { 80.0f, 30.0f }));
        EXPECT_EQ (drags.size(), 1u) << "one drag per gesture";

        // The release ends the gesture, so the next move 6 px from the press starts a second drag.
        keys.mouseUp (mouseEvent (keys, down, { 80.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier, true));
        keys.mouseDrag (mouseEvent (keys, down, { 30.0f, 26.0f }));
        EXPECT_EQ (drags.size(), 2u) << "the next gesture drags again";
        // Dragging never fetches again.
        EXPECT_EQ (downloadsOf (demo::nightDriveKeys), 1u);
    }

    TEST_F (FilesTest, DragAllChannelsDragsEveryFetchedChannelAtOnce)
    {
        auto& e = openOn (demo::loveHateId, demo::loveHateTake1);
        auto& label = child (e, "dragAllLabel");
        const juce::Point<float> down { 50.0f, 10.0f };

        // No channel on disk: nothing to drag.
        dragAllListener (e).mouseDrag (mouseEvent (label, down, { 70.0f, 10.0f }));
        EXPECT_TRUE (drags.empty());

        // The mix is fetched too, which shows later that "Drag all channels" leaves it out even
        // when it is on disk.
        fetch (row (demo::loveHateMix));
        click ("allChannelsButton");
        ASSERT_TRUE (runUntil ([&] { return isShown ("dragAllLabel"); }));

        // sqrt(2*2 + 1*1) is about 2.24 px, under 4.
        dragAllListener (e).mouseDrag (mouseEvent (label, down, { 52.0f, 11.0f }));
        EXPECT_TRUE (drags.empty()) << "under 4 px";
        dragAllListener (e).mouseDrag (
            mouseEvent (label, down, { 70.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
        EXPECT_TRUE (drags.empty()) << "right button";
        // Left button with control held counts as no drag either.
        dragAllListener (e).mouseDrag (mouseEvent (
            label, down, { 70.0f, 10.0f },
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
        EXPECT_TRUE (drags.empty()) << "control-click";

        // The same move with the song list as the event's component is ignored by the pane.
        dragAllListener (e).mouseDrag (mouseEvent (child (e, "songList"), down, { 70.0f, 10.0f }));
        EXPECT_TRUE (drags.empty()) << "drags elsewhere in the window";

        dragAllListener (e).mouseDrag (mouseEvent (label, down, { 70.0f, 10.0f }));
        ASSERT_EQ (drags.size(), 1u);
        EXPECT_EQ (drags[0].source, &label);
        // Only the three channels' paths, in row order. The mix, though fetched, is left out.
        EXPECT_EQ (drags[0].paths, juce::StringArray (row (demo::loveHateVocals).fetchedFile().getFullPathName(),
                                                      row (demo::loveHateGuitar).fetchedFile().getFullPathName(),
                                                      row (demo::loveHateDrums).fetchedFile().getFullPathName()))
            << "channels only, in row order";

        dragAllListener (e).mouseDrag (mouseEvent (label, down, { 90.0f, 10.0f }));
        EXPECT_EQ (drags.size(), 1u) << "one drag per gesture";
        // Releasing ends the gesture, so the next move starts a new drag.
        dragAllListener (e).mouseUp (
            mouseEvent (label, down, { 90.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, true));
        dragAllListener (e).mouseDrag (mouseEvent (label, down, { 70.0f, 10.0f }));
        EXPECT_EQ (drags.size(), 2u);
    }

    //==============================================================================
    /** Menus the plug-in opens, read as it built them and answered with the item a user would pick. */
    class MenuWatch
    {
    public:
        MenuWatch()
        {
            // Replaces the global menu handler, so no real menu opens. Each menu shown is recorded
            // and its result callback kept for pick.
            kalo::menuHandler() = [this] (const juce::PopupMenu& menu, std::function<void (int)> onResult)
            {
                // Only the items of the menu shown last are kept.
                items.clear();

                // Collects the top-level item texts in the order the menu lists them.
                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                    items.add (it.getItem().text);

                ++shown;
                answer = std::move (onResult);
            };
        }

        // Clears the global handler so no later test calls into this destroyed watcher.
        ~MenuWatch() { kalo::menuHandler() = nullptr; }

        /** Picks the item with this text from the menu shown last. */
        void pick (const juce::String& text)
        {
            ASSERT_TRUE (answer != nullptr);
            ASSERT_TRUE (items.contains (text)) << items.joinIntoString (", ");
            // Answers with the item's position plus one. This matches only if the plug-in numbered
            // its items from 1 in listed order, since JUCE uses 0 for a dismissed menu.
            answer (items.indexOf (text) + 1);
        }

        int shown = 0;
        juce::StringArray items;
        std::function<void (int)> answer;
    };

    TEST_F (FilesTest, AFetchedRowsMenuShowsItsFolderAndCopiesItsPath)
    {
        openOn (demo::nightDriveId, demo::nightDriveTake1);
        MenuWatch menus;
        auto& keys = row (demo::nightDriveKeys);
        const juce::Point<float> at { 30.0f, 20.0f };
        const auto rightButton = juce::ModifierKeys::rightButtonModifier;

        // Not fetched: no menu, and a right click does not fetch.
        keys.mouseDown (mouseEvent (keys, at, at, rightButton));
        keys.mouseUp (mouseEvent (keys, at, at, rightButton));
        pump (50);
        EXPECT_EQ (menus.shown, 0);
        EXPECT_FALSE (keys.isGetting());
        EXPECT_EQ (downloadsOf (demo::nightDriveKeys), 0u);

        fetch (keys);
        ASSERT_TRUE (keys.isOnDisk());

        // The menu opens on the right-button press itself, without waiting for the release.
        keys.mouseDown (mouseEvent (keys, at, at, rightButton));
        ASSERT_EQ (menus.shown, 1);
        EXPECT_EQ (menus.items, juce::StringArray ("Show in folder", "Copy file path"));

        // Primes the clipboard with other text, so the check below shows the copy really happened.
        juce::SystemClipboard::copyTextToClipboard ("something else");
        menus.pick ("Copy file path");
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), keys.fetchedFile().getFullPathName());

        // From the keyboard: Shift+F10 on the focused row.
        EXPECT_TRUE (keys.keyPressed (juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
        ASSERT_EQ (menus.shown, 2);
        menus.pick ("Show in folder");
        // "Show in folder" asks to reveal the file itself; it opens no folder and no browser page.
        ASSERT_EQ (shownInFolder.size(), 1u);
        EXPECT_EQ (shownInFolder[0], keys.fetchedFile());
        EXPECT_TRUE (openedFolders.empty());
        EXPECT_TRUE (browserPages.empty());

        // A right drag neither drags nor fetches.
        keys.mouseDrag (mouseEvent (keys, at, { 80.0f, 20.0f }, rightButton));
        EXPECT_TRUE (drags.empty());
    }

    TEST_F (FilesTest, DragAllChannelsMenuCopiesEveryFetchedChannelsPath)
    {
        auto& e = openOn (demo::loveHateId, demo::loveHateTake1);
        MenuWatch menus;
        auto& label = child (e, "dragAllLabel");

        click ("allChannelsButton");
        ASSERT_TRUE (runUntil ([&] { return isShown ("dragAllLabel"); }));

        const juce::Point<float> at { 40.0f, 10.0f };
        dragAllListener (e).mouseDown (mouseEvent (label, at, at, juce::ModifierKeys::rightButtonModifier));
        ASSERT_EQ (menus.shown, 1);
        // The label's menu has one item only.
        EXPECT_EQ (menus.items, juce::StringArray ("Copy all channels' paths"));

        menus.pick ("Copy all channels' paths");
        // The paths are joined by newlines, one line per channel in row order.
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
                   juce::StringArray (row (demo::loveHateVocals).fetchedFile().getFullPathName(),
                                      row (demo::loveHateGuitar).fetchedFile().getFullPathName(),
                                      row (demo::loveHateDrums).fetchedFile().getFullPathName())
                       .joinIntoString ("\n"))
            << "channels only, in row order, a line each";

        // A left press on the button opens nothing.
        dragAllListener (e).mouseDown (mouseEvent (label, at, at));
        EXPECT_EQ (menus.shown, 1);
    }

    TEST_F (FilesTest, DraggedFilesAreOfferedAsURIsEveryToolkitDecodes)
    {
        struct Case
        {
            const char* path;
            const char* uri;
        };

        // Each case shows one rule: spaces become %20, "#" becomes %23 and "%" becomes %25.
        // Non-ASCII text is encoded byte by byte as uppercase %XX, the reserved "?", "[", "]",
        // "{", "}", "&", "=" and ";" are encoded too, and slashes stay as they are.
        const Case cases[] = {
            { "/music/KALO/Night Drive/a b.wav", "file:///music/KALO/Night%20Drive/a%20b.wav" },
            { "/music/KALO/Sharp/Sharp - F# minor.wav", "file:///music/KALO/Sharp/Sharp%20-%20F%23%20minor.wav" },
            { "/music/KALO/100% Love/x.mp3", "file:///music/KALO/100%25%20Love/x.mp3" },
            { "/music/Caf\xc3\xa9.wav", "file:///music/Caf%C3%A9.wav" },
            { "/music/a?b[c]{d}&e=f;g.wav", "file:///music/a%3Fb%5Bc%5D%7Bd%7D%26e%3Df%3Bg.wav" },
        };

        // fromUTF8 turns the case's bytes into the intended string before encoding.
        for (const auto& c : cases)
            EXPECT_EQ (kalo::fileUris (juce::StringArray (juce::String::fromUTF8 (c.path))), juce::StringArray (c.uri))
                << c.path;
    }

    TEST_F (FilesTest, AFileThatVanishedIsNotDragged)
    {
        openOn (demo::bSideId, demo::bSideTake1);
        auto& vocals = row (demo::bSideVocals);
        fetch (vocals);
        // Deletes the fetched file behind the row's back.
        ASSERT_TRUE (vocals.fetchedFile().deleteFile());

        // The row checks the disk when a drag begins: it starts no drag and goes back to offering
        // the fetch.
        vocals.mouseDrag (mouseEvent (vocals, { 30.0f, 20.0f }, { 60.0f, 20.0f }));
        EXPECT_TRUE (drags.empty());
        EXPECT_EQ (vocals.statusText(), "Click to get WAV");
    }
} // namespace kalo::test
