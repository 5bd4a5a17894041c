// "REC new take" through the window against the local service: what is asked for, the busy state,
// refusals and failures, and the new take's selection and first file.

#include "editor/EditorFixture.h"

#include <nlohmann/json.hpp>

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // The busy message expected both in the editor's message and in the record panel.
        const char* const busyText = "Recording a new take in KALO\xe2\x80\xa6 about a minute.";
        const char* const readyText = "New take ready: drag it onto a track.";
    } // namespace

    // SetUp removes the new-take delay and grants 100 tracks, so each request succeeds at once
    // unless a test changes this.
    class NewTakeTest : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            service->setNewTakeDelayMs (0);
            service->setTracksLeft (100);
        }

        // Clears the track before opening so the editor picks a take itself; later tests expect
        // the song's first take there.
        KaloEditor& openOn (const char* songId)
        {
            processor().song = songId;
            processor().track = {};
            return openReady();
        }

        juce::Button& newTakeButton() { return child<juce::Button> (*editor, "newTakeButton"); }
        juce::TextEditor& notes() { return child<juce::TextEditor> (*editor, "notesEditor"); }
        juce::ComboBox& box (const char* id) { return child<juce::ComboBox> (*editor, id); }

        // Takes combo-box item ids, not indices.
        void choose (int energy, int tempo, int voice)
        {
            box ("energyBox").setSelectedId (energy);
            box ("tempoBox").setSelectedId (tempo);
            box ("voiceBox").setSelectedId (voice);
        }

        /** Clicks "REC new take" and waits for the answer. */
        void requestAndWait()
        {
            click ("newTakeButton");
            ASSERT_TRUE (runUntil ([&] { return newTakeButton().isEnabled(); }));
        }

        // Parses with exceptions off, so a body that is not JSON becomes a discarded value instead
        // of throwing.
        std::vector<nlohmann::json> newTakeBodies() const
        {
            std::vector<nlohmann::json> bodies;

            for (const auto& r : requestsTo ("/api/audio"))
                bodies.push_back (nlohmann::json::parse (r.body, nullptr, false));

            return bodies;
        }
    };

    //==============================================================================
    struct StyleCase
    {
        const char* name;
        const char* notes;
        int energy, tempo, voice;
        double dawBpm;
        const char* style;
        std::vector<std::string> voices;
    };

    // Makes gtest name a failing case by its name instead of dumping its bytes.
    inline void PrintTo (const StyleCase& c, std::ostream* os) { *os << c.name; }

    class NewTakeStyleTest : public NewTakeTest, public ::testing::WithParamInterface<StyleCase>
    {
    };

    TEST_P (NewTakeStyleTest, ControlsBecomeTheRequest)
    {
        const auto& c = GetParam();
        openOn (demo::nightDriveId);
        notes().setText (c.notes, false);
        choose (c.energy, c.tempo, c.voice);
        processor().bpm = c.dawBpm;

        requestAndWait();

        const auto bodies = newTakeBodies();
        ASSERT_EQ (bodies.size(), 1u);
        EXPECT_EQ (bodies[0].value ("songId", ""), demo::nightDriveId);
        EXPECT_EQ (bodies[0].value ("style", ""), c.style);
        // A missing voiceStyle yields the "<missing>" sentinel, so an absent field is never
        // mistaken for an empty list.
        EXPECT_EQ (bodies[0].value ("voiceStyle", std::vector<std::string> { "<missing>" }), c.voices);
    }

    // Worked example: the notes are trimmed, energy 4 gives "driving energy", tempo 2 with 127.6
    // gives "exactly 128 BPM", and voice 3 gives ["Raspy"]. Tempo 1 ignores the host tempo, 0 BPM
    // sends none, only 60 to 180 inclusive is sent, and halves round to even (127.5 and 128.5 both
    // give 128).
    INSTANTIATE_TEST_SUITE_P (
        Choices, NewTakeStyleTest,
        ::testing::Values (
            StyleCase { "worked_example",
                        "  more reverb on the chorus \n",
                        4,
                        2,
                        3,
                        127.6,
                        "more reverb on the chorus, driving energy, exactly 128 BPM",
                        { "Raspy" } },
            StyleCase { "defaults", "", 3, 1, 1, 120.0, "steady energy", {} },
            StyleCase { "blank_notes_leave_no_part", " \t ", 1, 1, 9, 0.0, "laid-back energy", { "Young" } },
            StyleCase { "no_daw_tempo", "", 5, 2, 1, 0.0, "explosive energy", {} },
            StyleCase { "tempo_60_is_sent", "", 2, 2, 1, 60.0, "relaxed energy, exactly 60 BPM", {} },
            StyleCase { "tempo_180_is_sent", "", 2, 2, 1, 180.0, "relaxed energy, exactly 180 BPM", {} },
            StyleCase { "tempo_59_9_is_not", "", 2, 2, 1, 59.9, "relaxed energy", {} },
            StyleCase { "tempo_180_1_is_not", "", 2, 2, 1, 180.1, "relaxed energy", {} },
            StyleCase { "tempo_200_is_not", "", 2, 2, 1, 200.0, "relaxed energy", {} },
            StyleCase { "half_rounds_up_to_even", "", 3, 2, 1, 127.5, "steady energy, exactly 128 BPM", {} },
            StyleCase { "half_rounds_down_to_even", "", 3, 2, 1, 128.5, "steady energy, exactly 128 BPM", {} },
            StyleCase { "auto_tempo_ignores_the_daw", "", 3, 1, 1, 128.0, "steady energy", {} }),
        [] (const auto& param) { return std::string (param.param.name); });

    //==============================================================================
    TEST_F (NewTakeTest, TwoQuickClicksSendOneRequestAndTheButtonWaitsForTheAnswer)
    {
        // The 400 ms delay keeps the button disabled long enough for the second click to arrive
        // while the first request is pending.
        service->setNewTakeDelayMs (400);
        auto& e = openOn (demo::nightDriveId);

        newTakeButton().triggerClick();
        newTakeButton().triggerClick();
        ASSERT_TRUE (runUntil ([&] { return ! newTakeButton().isEnabled(); }));
        EXPECT_EQ (e.getMessage(), juce::String::fromUTF8 (busyText));
        EXPECT_EQ (e.getRecordPanel().panelText(), juce::String::fromUTF8 (busyText));

        ASSERT_TRUE (runUntil ([&] { return newTakeButton().isEnabled(); }));
        // Extra time after the answer, so a late second request would still be counted.
        pump (100);
        EXPECT_EQ (requestsTo ("/api/audio").size(), 1u);
        EXPECT_EQ (e.getMessage(), readyText);
    }

    TEST_F (NewTakeTest, AListenOnlySongIsRefusedWithoutAsking)
    {
        auto& e = openOn (demo::summerRainId);
        // This song is listen-only, so the refusal comes before any request and the button stays
        // enabled.
        click ("newTakeButton");

        EXPECT_EQ (e.getMessage(), "This song is shared with you to listen only.");
        EXPECT_TRUE (newTakeButton().isEnabled());
        pump (50);
        EXPECT_TRUE (requestsTo ("/api/audio").empty());
    }

    TEST_F (NewTakeTest, AFailureShowsTheSentenceAndKeepsNotesAndChoices)
    {
        // The error field of a 402 answer becomes the message; notes and choices stay so the user
        // can retry.
        kalo::local::Fault refuse;
        refuse.status = 402;
        refuse.body = R"({"error":"No tracks left this month."})";
        service->setFault ("POST", "/api/audio", refuse);

        auto& e = openOn (demo::nightDriveId);
        notes().setText ("darker bass", false);
        choose (5, 2, 4);

        requestAndWait();

        EXPECT_EQ (e.getMessage(), "No tracks left this month.");
        EXPECT_EQ (notes().getText(), "darker bass");
        EXPECT_EQ (box ("energyBox").getSelectedId(), 5);
        EXPECT_EQ (box ("tempoBox").getSelectedId(), 2);
        EXPECT_EQ (box ("voiceBox").getSelectedId(), 4);
        // The selection stays on the take that was current before the request.
        EXPECT_EQ (processor().track, demo::nightDriveTake1);
    }

    //==============================================================================
    class NewTakeResultTest : public NewTakeTest, public ::testing::WithParamInterface<int>
    {
    };

    TEST_P (NewTakeResultTest, TheNewTakeIsSelectedAndItsFirstFileFetched)
    {
        // How long the song-list request that follows the new take is held, in milliseconds; 0 and
        // 3000 are tested.
        const auto songListDelayMs = GetParam();
        auto& e = openOn (demo::loveHateId);
        notes().setText ("brighter", false);

        // The song list that follows the new take answers late.
        kalo::local::Fault slowList;
        slowList.delayMs = songListDelayMs;
        // Only the first song-list request is delayed.
        slowList.times = 1;
        service->setFault ("GET", "/api/desktop/songs", slowList);

        requestAndWait();
        EXPECT_EQ (e.getMessage(), readyText);
        EXPECT_TRUE (notes().getText().isEmpty());
        // The notes are cleared so that undo cannot bring them back.
        EXPECT_FALSE (notes().undo()) << "nothing to undo back to";

        const auto newTake = processor().track;
        EXPECT_NE (newTake, demo::loveHateTake1);
        EXPECT_EQ (processor().song, demo::loveHateId);

        ASSERT_TRUE (runUntil ([&] { return e.currentTake().id() == newTake; }));
        // The new take appears second in the take box.
        EXPECT_EQ (child<juce::ComboBox> (e, "takeBox").getSelectedItemIndex(), 1);

        // The first file of the new take, and never the one shown before it.
        ASSERT_TRUE (runUntil ([&] { return downloadsOf (newTake + "-mix") == 1; }));
        EXPECT_TRUE (runUntil ([&] { return row (newTake + "-mix").isOnDisk(); }));
        pump (200);
        EXPECT_EQ (downloadsOf (demo::loveHateMix), 0u);
    }

    INSTANTIATE_TEST_SUITE_P (SongListDelays, NewTakeResultTest, ::testing::Values (0, 3000),
                              [] (const auto& param) { return "list_after_" + std::to_string (param.param) + "ms"; });

    TEST_F (NewTakeTest, AnAnswerAfterTheWindowClosedChangesNothing)
    {
        service->setNewTakeDelayMs (500);
        openOn (demo::nightDriveId);
        click ("newTakeButton");
        closeEditor();

        // Waits until the request has reached the service, then runs past its 500 ms delay so the
        // answer arrives after the window closed.
        ASSERT_TRUE (runUntil ([&] { return ! requestsTo ("/api/audio").empty(); }));
        pump (1500);
        EXPECT_EQ (processor().song, demo::nightDriveId);
        EXPECT_EQ (processor().track, demo::nightDriveTake1);
    }
} // namespace kalo::test
