/*
 * Opens the editor at chosen window sizes and checks where its children land, mostly as exact
 * pixel rectangles looked up by name. Each parameterised suite pairs a small case struct of window
 * size and expected measurements with a PrintTo that names the case in test output. FileGrid is
 * checked first on its own, then inside the editor, where the files viewport is the window width
 * less 324. The fixed tests cover the signed-out card, the header buttons, the resize corner and
 * how the record panel gives way at the smallest size.
 */
#include "editor/EditorFixture.h"
#include "plugin/editor/FileGrid.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    //==============================================================================
    struct ColumnCase
    {
        // Expected width of the right column, measured from the takes tab's left edge to the
        // studio button's right edge and matched by the files viewport.
        int width, height;
        int columnWidth;
        int recordButtonWidth;
        int fieldWidth;
    };

    // Googletest prints a parameter through PrintTo, so failures name the case by window size
    // rather than dumping the struct's bytes.
    inline void PrintTo (const ColumnCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

    class ColumnLayoutTest : public EditorTest, public ::testing::WithParamInterface<ColumnCase>
    {
    };

    TEST_P (ColumnLayoutTest, RightColumnAndRecordButtonFollowTheWindowWidth)
    {
        const auto c = GetParam();
        auto& e = openReady (c.width, c.height);

        const auto& takesTab = child (e, "takesTab");
        const auto& studio = child (e, "studioButton");
        EXPECT_EQ (studio.getRight() - takesTab.getX(), c.columnWidth);
        EXPECT_EQ (child (e, "filesViewport").getWidth(), c.columnWidth);
        EXPECT_EQ (child (e, "recordButton").getWidth(), c.recordButtonWidth);
        // The search field takes the top of the song column, as high as the tab row, with the same gap below.
        EXPECT_EQ (boundsIn (e, "searchField"), juce::Rectangle<int> (24, 78, 252, 30));
        // The list starts 10 px below the 30 px search field and its height follows the window: at
        // 560 high it is 404, ending at 522, 38 px above the bottom.
        EXPECT_EQ (boundsIn (e, "songList"), juce::Rectangle<int> (24, 118, 252, c.height - 156));

        // The caption and the field sit right of the button, inside the record panel.
        const auto& caption = child (e, "startCaption");
        const auto& field = child (e, "startField");
        EXPECT_EQ (caption.getX(), child (e, "recordButton").getRight() + 12);
        EXPECT_EQ (caption.getWidth(), 220);
        EXPECT_EQ (field.getX(), caption.getRight());
        EXPECT_EQ (field.getWidth(), c.fieldWidth);
        // The start field must stay at least 14 px inside the right column's edge, even in the
        // narrowest case, where the column is 396.
        EXPECT_LE (boundsIn (e, "startField").getRight(), takesTab.getX() + c.columnWidth - 14);
        EXPECT_TRUE (field.isVisible());
    }

    // In all three cases the column width is the window width less 324: 720 gives 396, 920 gives
    // 596 and 1600 gives 1276.
    INSTANTIATE_TEST_SUITE_P (Sizes, ColumnLayoutTest,
                              ::testing::Values (ColumnCase { 720, 560, 396, 68, 68 },
                                                 ColumnCase { 920, 620, 596, 268, 68 },
                                                 ColumnCase { 1600, 1200, 1276, 380, 70 }));

    //==============================================================================
    struct ScoreCase
    {
        int width;
        bool scoreBeside;
    };

    inline void PrintTo (const ScoreCase& c, std::ostream* os) { *os << "width " << c.width; }

    class ScorePlacementTest : public EditorTest, public ::testing::WithParamInterface<ScoreCase>
    {
    };

    TEST_P (ScorePlacementTest, ScoreGoesBesideTheLyricsFrom640ColumnPixelsOnElseBelow)
    {
        auto& e = openReady (GetParam().width, 700);
        click ("lyricsTab");
        ASSERT_EQ (e.getPane(), KaloEditor::lyrics);

        const auto lyricsBox = boundsIn (e, "lyricsEditor");
        const auto score = boundsIn (e, "scoreViewport");
        // Column width left for the lyrics pane: 964 gives 640, the threshold in the test's name,
        // while 963 gives 639 and puts the score below.
        const auto column = GetParam().width - 48 - 276;

        EXPECT_TRUE (child (e, "scoreViewport").isVisible());
        EXPECT_FALSE (child (e, "filesViewport").isVisible());

        if (GetParam().scoreBeside)
        {
            EXPECT_EQ (score.getWidth(), 290);
            EXPECT_EQ (score.getX(), lyricsBox.getRight() + 14);
            EXPECT_EQ (score.getY(), lyricsBox.getY());
            // Beside: lyrics box, 14 px gap and a 290 px score fill the column exactly, so at 964
            // the lyrics box is 336 wide.
            EXPECT_EQ (lyricsBox.getWidth() + 14 + 290, column);
        }
        else
        {
            EXPECT_EQ (score.getWidth(), column);
            EXPECT_EQ (score.getY(), lyricsBox.getBottom() + 12);
            // Below: the score takes half of the stacked height (lyrics, 12 px gap and score),
            // capped at 240.
            EXPECT_EQ (score.getHeight(), juce::jmin (240, (lyricsBox.getHeight() + 12 + score.getHeight()) / 2));
        }
    }

    // The 963 and 964 cases sit on either side of the switch.
    INSTANTIATE_TEST_SUITE_P (Widths, ScorePlacementTest,
                              ::testing::Values (ScoreCase { 920, false }, ScoreCase { 963, false },
                                                 ScoreCase { 964, true }, ScoreCase { 1200, true }));

    //==============================================================================
    struct GridCase
    {
        int viewportWidth;
        int contentWidth;
        int columns;
        int cellWidth;
    };

    inline void PrintTo (const GridCase& c, std::ostream* os) { *os << "viewport " << c.viewportWidth; }

    class FileGridTest : public ::testing::TestWithParam<GridCase>
    {
    };

    TEST_P (FileGridTest, ColumnsOf220WithAnEightPixelGap)
    {
        const auto c = GetParam();
        const kalo::FileGrid grid (c.viewportWidth);
        EXPECT_EQ (grid.contentWidth, c.contentWidth);
        EXPECT_EQ (grid.columns, c.columns);
        EXPECT_EQ (grid.cellWidth, c.cellWidth);
        // Cells are 56 px high and rows are 64 px apart, so the gap between rows is 8 px, the same
        // as between columns.
        EXPECT_EQ (grid.cell (0), juce::Rectangle<int> (0, 0, c.cellWidth, 56));
        EXPECT_EQ (grid.cell (c.columns), juce::Rectangle<int> (0, 64, c.cellWidth, 56));
        EXPECT_EQ (grid.contentHeight (0), 0);
        // One cell more than a full row spills into a second row: two rows of 64 make 128, and no
        // cells make 0.
        EXPECT_EQ (grid.contentHeight (c.columns + 1), 128);
    }

    // 500 gives content 490 in two cells of 241 (241 + 8 + 241 = 490); 430 gives 420 in one
    // column; 450 gives 440 in two cells of 216; 100 expects content of 200, wider than the
    // viewport.
    INSTANTIATE_TEST_SUITE_P (Widths, FileGridTest,
                              ::testing::Values (GridCase { 500, 490, 2, 241 }, GridCase { 430, 420, 1, 420 },
                                                 GridCase { 450, 440, 2, 216 }, GridCase { 100, 200, 1, 200 }));

    //==============================================================================
    // The files viewport is the right column: the window width less 324.
    class FileGridInEditorTest : public EditorTest, public ::testing::WithParamInterface<GridCase>
    {
    };

    TEST_P (FileGridInEditorTest, ResizingTheWindowReflowsTheRows)
    {
        const auto c = GetParam();
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        auto& e = openReady (920, 620);
        // Opened at the default size and then resized, so the rows must reflow; adding 324 gives
        // the files viewport exactly the case's viewport width.
        e.setSize (c.viewportWidth + 324, 620);

        ASSERT_EQ (child (e, "filesViewport").getWidth(), c.viewportWidth);
        const auto r = rows();
        ASSERT_EQ (r.size(), 5u);

        // Row i goes to column i % columns and grid row i / columns, stepping by the cell width
        // plus 8 across and by 64 down.
        for (int i = 0; i < (int) r.size(); ++i)
            EXPECT_EQ (r[(size_t) i]->getBounds(), juce::Rectangle<int> ((i % c.columns) * (c.cellWidth + 8),
                                                                         (i / c.columns) * 64, c.cellWidth, 56))
                << "row " << i;

        const auto& content = child (e, "filesContent");
        EXPECT_EQ (content.getWidth(), c.contentWidth);
        // Rounded-up division: five rows in two columns need three grid rows, 192 px; in one
        // column they need five, 320 px.
        EXPECT_EQ (content.getHeight(), (5 + c.columns - 1) / c.columns * 64);
    }

    INSTANTIATE_TEST_SUITE_P (Widths, FileGridInEditorTest,
                              ::testing::Values (GridCase { 500, 490, 2, 241 }, GridCase { 430, 420, 1, 420 },
                                                 GridCase { 450, 440, 2, 216 }));

    //==============================================================================
    TEST_F (EditorTest, CardButtonsSitInTheMiddleOfTheWindow)
    {
        auto& e = openEditor (920, 620);
        ASSERT_EQ (e.getPhase(), KaloEditor::signedOut);

        // Card width 520 centred in the 872 px body; buttons 160 px below the body top plus half the spare height.
        EXPECT_EQ (boundsIn (e, "connectButton"), juce::Rectangle<int> (200, 310, 180, 40));
        // Connect ends at 380 and create account starts 10 px later, so the pair spans 460 px.
        EXPECT_EQ (boundsIn (e, "createAccountButton"), juce::Rectangle<int> (390, 310, 270, 40));
        EXPECT_TRUE (isShown ("connectButton"));
        EXPECT_TRUE (isShown ("createAccountButton"));
        EXPECT_FALSE (isShown ("songList"));
        EXPECT_TRUE (isShown ("sourceLink"));
        // The source link ends at 620, on the window's bottom edge.
        EXPECT_EQ (boundsIn (e, "sourceLink"), juce::Rectangle<int> (24, 602, 300, 18));
    }

    TEST_F (EditorTest, HostResizeCornerStaysThroughEveryLayout)
    {
        auto& e = openEditor();
        // The corner is there from opening, while still signed out, and must survive the switch to
        // the ready layout and the lyrics pane.
        ASSERT_NE (e.resizableCorner, nullptr);
        EXPECT_TRUE (e.resizableCorner->isVisible());

        signInProcessor();
        e.start();
        ASSERT_TRUE (waitForPhase (KaloEditor::ready));
        click ("lyricsTab");
        EXPECT_TRUE (e.resizableCorner->isVisible());
    }

    TEST_F (EditorTest, HeaderButtonsLineUpFromTheRight)
    {
        auto& e = openReady (920, 620);
        // The buttons run leftwards from 16 px inside the right edge (794 + 110 = 904), each 8 px
        // before the next: 696 + 90 = 786 and 538 + 150 = 688.
        EXPECT_EQ (boundsIn (e, "disconnectButton"), juce::Rectangle<int> (794, 11, 110, 32));
        EXPECT_EQ (boundsIn (e, "refreshButton"), juce::Rectangle<int> (696, 11, 90, 32));
        EXPECT_EQ (boundsIn (e, "folderButton"), juce::Rectangle<int> (538, 11, 150, 32));
        // The drag-all label lies exactly over the all-channels button.
        EXPECT_EQ (boundsIn (e, "dragAllLabel"), boundsIn (e, "allChannelsButton"));
    }

    //==============================================================================
    struct HeaderCase
    {
        int width, height;
        bool ready;
    };

    inline void PrintTo (const HeaderCase& c, std::ostream* os)
    {
        *os << c.width << "x" << c.height << (c.ready ? " ready" : " signed out");
    }

    class HeaderStatusTest : public EditorTest, public ::testing::WithParamInterface<HeaderCase>
    {
    };

    TEST_P (HeaderStatusTest, DawStatusEndsBeforeTheHeaderButtons)
    {
        const auto c = GetParam();

        if (c.ready)
            openReady (c.width, c.height);
        else
            ASSERT_EQ (openEditor (c.width, c.height).getPhase(), KaloEditor::signedOut);

        const auto status = editor->getHeader().getDawStatusArea();
        // The status always starts 130 px in; what limits its width depends on the phase.
        EXPECT_EQ (status.getX(), 130);
        EXPECT_GT (status.getWidth(), 0);

        if (c.ready)
            EXPECT_LE (status.getRight(), boundsIn (*editor, "folderButton").getX() - 8) << "not under the buttons";
        else
            EXPECT_EQ (status.getWidth(), 280) << "no buttons: the whole width";
    }

    INSTANTIATE_TEST_SUITE_P (Sizes, HeaderStatusTest,
                              ::testing::Values (HeaderCase { 720, 560, true }, HeaderCase { 920, 620, true },
                                                 HeaderCase { 720, 560, false }));

    TEST_F (EditorTest, TheSmallestWindowShowsTwoFullRowsOfFiles)
    {
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        auto& e = openReady (720, 560);
        // At least three rows, so a second row of files exists and has to be shown whole.
        ASSERT_GE (rows().size(), 3u);

        // The idle record panel makes way; its controls stay whole below the files.
        const auto files = boundsIn (e, "filesViewport");
        EXPECT_GE (files.getHeight(), kalo::FileGrid::twoRowsHeight);
        // At 720x560 the idle record panel is shorter than its base height, leaving the files
        // viewport room for two rows.
        EXPECT_LT (e.getRecordPanel().getHeight(), kalo::RecordPanelLayout::baseHeight);
        EXPECT_GE (boundsIn (e, "recordButton").getY(), files.getBottom());
        EXPECT_LE (boundsIn (e, "recordButton").getBottom(), e.getHeight());

        // With something to say (armed), the panel takes its full height again.
        click ("recordButton");
        // Arming a take changes the panel's height on a later layout pass, hence the wait.
        ASSERT_TRUE (runUntil ([&] { return e.getRecordPanel().getHeight() == kalo::RecordPanelLayout::baseHeight; }));
        EXPECT_TRUE (isShown ("recordButton"));

        click ("recordButton");
        // Disarming lets the panel shrink below its base height again.
        EXPECT_TRUE (runUntil ([&] { return e.getRecordPanel().getHeight() < kalo::RecordPanelLayout::baseHeight; }))
            << "idle again";
    }

    TEST_F (EditorTest, TheDefaultWindowKeepsTheFullRecordPanel)
    {
        processor().song = demo::nightDriveId;
        processor().track = demo::nightDriveTake1;
        auto& e = openReady (920, 620);
        // At 920x620 there is room for both, so the panel keeps its base height.
        EXPECT_EQ (e.getRecordPanel().getHeight(), kalo::RecordPanelLayout::baseHeight);
        EXPECT_GE (boundsIn (e, "filesViewport").getHeight(), kalo::FileGrid::twoRowsHeight);
    }
} // namespace kalo::test
