/*
 * Checks that saved state reopens the editor on the same song, take and file format: a take and
 * the mp3 button are chosen, the processor's state is serialised, the editor and processor are
 * destroyed, and the bytes are restored into a fresh processor.
 */
#include "editor/EditorFixture.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    TEST_F (EditorTest, SavedStateReopensOnTheSameSongAndTake)
    {
        auto& e = openReady();
        chooseSong (demo::nightDriveId);
        child<juce::ComboBox> (e, "takeBox").setSelectedItemIndex (1, juce::sendNotificationSync);
        click ("mp3Button");
        ASSERT_EQ (e.currentTake().id(), demo::nightDriveTake2);

        juce::MemoryBlock state;
        processor().getStateInformation (state);
        // The editor is closed before the processor it was built on is reset.
        closeEditor();
        proc.reset();

        // A new instance, as when the DAW opens the project again.
        processor().setStateInformation (state.getData(), (int) state.getSize());
        auto& reopened = openReady();

        EXPECT_EQ (reopened.currentSong().id(), demo::nightDriveId);
        EXPECT_EQ (reopened.currentTake().id(), demo::nightDriveTake2);
        EXPECT_EQ (child<juce::ListBox> (reopened, "songList").getSelectedRow(), 0);
        EXPECT_EQ (child<juce::ComboBox> (reopened, "takeBox").getSelectedItemIndex(), 1);
        // The format choice is restored too: mp3 on, wav off.
        EXPECT_TRUE (child<juce::Button> (reopened, "mp3Button").getToggleState());
        EXPECT_FALSE (child<juce::Button> (reopened, "wavButton").getToggleState());
    }
} // namespace kalo::test
