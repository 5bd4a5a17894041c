/*
 * Tests how the lyrics pane scores lyrics and how ScorePanel draws a score. The first three tests
 * work through an open editor from the LyricsTest fixture. They check that scoring sends a PUT of
 * pending edits before the POST, and that the result reaches the status line, the panel and the
 * stored song. They also check that a failure keeps the earlier score and that blank lyrics send
 * nothing. The remaining tests build a ScorePanel alone and check hitText, bar clamping, list
 * handling, sizing inside a viewport, and that render with a null Graphics returns the same height
 * that drawing uses.
 */
#include "editor/LyricsFixture.h"

#include "plugin/editor/Palette.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // The button label expected while a score is being fetched, compared with buttonText.
        const juce::String scoringButton (juce::String::fromUTF8 ("Scoring\xe2\x80\xa6"));

        // Looked up on every use, so after the editor is reopened the new window's panel is the
        // one found.
        ScorePanel& panel (KaloEditor& e) { return child<ScorePanel> (e, "scorePanel"); }

        // Turns a JSON literal into the var form that ScorePanel::score and hitText work on.
        juce::var score (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

        // Fills every section: a fractional hit score, the metrics, two strengths and three tips,
        // one with empty label, instruction and section, one with a lower-case severity and a long
        // instruction.
        const char* const fullScore = R"({"hitPotential":71.5,"band":{"label":"Strong contender"},
            "hookLine":"Night drive, keep your hand in mine","hookStrength":80,"replayValue":65,"virality":58,
            "humanFeel":74,"originality":49,
            "strengths":["A clear chorus to build the song around.","Short lines that are easy to sing."],
            "tips":[{"severity":"HIGH","label":"Repeat the hook","message":"Once only.",
                     "instruction":"Sing it twice.","section":"Chorus"},
                    {"severity":"MEDIUM","label":"","message":"Swap a worn-out word.","instruction":"",
                     "section":""},
                    {"severity":"high","label":"Shorten the lines","message":"","instruction":
                     "Cut each line to about eight words so that every one of them fits into a single breath.",
                     "section":"Verse 1"}]})";

        /** Draws the panel at this width into an image of the panel's own size. */
        juce::Image draw (ScorePanel& p, int width, int height)
        {
            // The panel is sized to the whole image, which may be taller than its content; the
            // image starts cleared, so only what render paints differs from it.
            p.setSize (width, height);
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            p.render (&g, width);
            return image;
        }
    } // namespace

    TEST_F (LyricsTest, ScoringSavesUnsavedEditsFirstThenScoresTheSavedText)
    {
        auto& e = openLyrics (demo::loveHateId);
        const juce::String mine ("[Chorus]\nI love you, I hate you\nI love you, I hate you\n\n[Verse]\nMy heart");
        type (mine);

        // Both requests are held for 800 ms so the test can observe the save still running before
        // scoring begins.
        delay ("PUT", demo::loveHateId, "lyrics", 800);
        delay ("POST", demo::loveHateId, "score", 800);
        click ("scoreButton");

        // The score waits for the save: until then the button does not claim to be scoring.
        EXPECT_TRUE (e.getLyricsPane().getLyricsActivity().saving);
        // While only the save runs, the label stays "Score" and the panel is not busy.
        EXPECT_EQ (buttonText ("scoreButton"), "Score");
        EXPECT_FALSE (panel (e).busy);

        // The scoring flag turns on only once the save has finished.
        ASSERT_TRUE (runUntil ([&] { return e.getLyricsPane().getLyricsActivity().scoring; }));
        EXPECT_EQ (buttonText ("scoreButton"), scoringButton);
        EXPECT_FALSE (buttonEnabled ("scoreButton"));
        EXPECT_TRUE (panel (e).busy);
        EXPECT_EQ (statusText(), juce::String::fromUTF8 ("Scoring\xe2\x80\xa6 this takes about half a minute."));

        ASSERT_TRUE (runUntil ([&] { return ! e.getLyricsPane().getLyricsActivity().scoring; }));
        // The expected result is read from what the service stored for the song, not from the
        // response.
        const auto answer = stored (demo::loveHateId)["score"];
        ASSERT_TRUE (answer.isObject());
        EXPECT_EQ (statusText(),
                   "Hit score " + ScorePanel::hitText (answer) + ": " + answer["band"]["label"].toString());
        // A successful score uses the dust colour; every failure below uses ember.
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::dust);
        EXPECT_EQ (buttonText ("scoreButton"), "Score again");
        EXPECT_FALSE (panel (e).busy);
        EXPECT_FALSE (panel (e).stale);
        EXPECT_EQ (juce::JSON::toString (panel (e).score), juce::JSON::toString (answer));

        // The PUT must come before the POST, and the POST body is an empty object, so the service
        // scores the text it just saved.
        const auto all = service->requests();
        const auto put = std::find_if (all.begin(), all.end(), [] (auto& r) { return r.method == "PUT"; });
        const auto post = std::find_if (all.begin(), all.end(), [] (auto& r) { return r.method == "POST"; });
        ASSERT_TRUE (put != all.end() && post != all.end());
        EXPECT_LT (put - all.begin(), post - all.begin());
        EXPECT_EQ (post->body, "{}");
        EXPECT_EQ (post->header ("Content-Type"), "application/json");

        // Typing marks the score as older than the text; typing back takes the notice away.
        type (mine + "\nOne more");
        // Adding a line marks the score stale, and restoring the exact text clears the mark, so
        // staleness follows the text's content rather than the fact that it was edited.
        EXPECT_TRUE (panel (e).stale);
        type (mine);
        EXPECT_FALSE (panel (e).stale);

        // A stored score comes back with the lyrics.
        closeEditor();
        // After reopening, the button and panel come from the stored score alone, with no new
        // request.
        auto& reopened = openLyrics (demo::loveHateId);
        EXPECT_EQ (buttonText ("scoreButton"), "Score again");
        EXPECT_TRUE (panel (reopened).score.isObject());
        EXPECT_FALSE (panel (reopened).stale);
    }

    TEST_F (LyricsTest, WhatComesBackFromScoringIsShownOrReportedAndAFailureKeepsTheOldScore)
    {
        auto& e = openLyrics (demo::nightDriveId);

        // Whatever shape the fields have, the summary reads them as text.
        answer ("POST", demo::nightDriveId, "score", 200,
                R"({"hitPotential":"88","band":{"label":"Hit material"},"hookStrength":"42","replayValue":150,
                    "virality":-3,"strengths":[],"tips":[]})");
        click ("scoreButton");
        // hitPotential arrives here as the string "88" and appears unchanged; hookStrength stays
        // the string "42" inside the panel's score.
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Hit score 88: Hit material"; })) << statusText();
        // Kept so each failure below can be checked against it.
        const auto first = panel (e).score;
        EXPECT_EQ (first["hookStrength"].toString(), "42");

        struct Case
        {
            const char* name;
            int status;
            const char* body;
            const char* sentence;
        };

        // Three failure kinds: an error object whose sentence is shown verbatim, a non-JSON error
        // body reported by its status code, and a 200 whose body is not a score object.
        const Case failures[] = {
            { "service error", 500, R"({"error":"Scoring is busy. Try again soon."})",
              "Scoring is busy. Try again soon." },
            { "error without a sentence", 502, "<html>Bad gateway</html>", "KALO answered 502" },
            { "success without a score", 200, "[1,2,3]", "No score came back. Try again." },
        };

        // The cases run one after another on the same editor, so each also confirms that the
        // earlier failures left the first score in place.
        for (const auto& c : failures)
        {
            SCOPED_TRACE (c.name);
            answer ("POST", demo::nightDriveId, "score", c.status, c.body);
            click ("scoreButton");
            ASSERT_TRUE (runUntil ([&] { return statusText() == c.sentence; })) << statusText();
            EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
            EXPECT_EQ (panel (e).score, first);
            EXPECT_EQ (buttonText ("scoreButton"), "Score again");
            // The button stays enabled and reads "Score again" because a score is still held.
            EXPECT_TRUE (buttonEnabled ("scoreButton"));
        }
    }

    TEST_F (LyricsTest, NothingToScoreAsksForLyricsFirst)
    {
        auto& e = openLyrics (demo::openRoadId);
        ASSERT_TRUE (text().isEmpty());

        // An empty text and a whitespace-only text both count as no lyrics; runScore is called
        // directly rather than through the button.
        for (const auto* blank : { "", "  \n\t\n " })
        {
            type (blank);
            e.getLyricsPane().runScore();
            EXPECT_EQ (statusText(), "Write some lyrics first.");
            EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
        }

        // Gives any stray request time to reach the service before checking that neither a score
        // nor a save was sent.
        pump (100);
        EXPECT_TRUE (requestsTo ("POST", demo::openRoadId, "score").empty());
        EXPECT_TRUE (requestsTo ("PUT", demo::openRoadId, "lyrics").empty());
    }

    //==============================================================================
    TEST (ScorePanelDrawing, TheHitScoreReadsAsTheServiceWroteIt)
    {
        // Whole numbers lose a trailing ".0" (72.0 shows as "72"), fractions and negatives stay as
        // written, strings pass through unchanged, and a missing field gives an empty string.
        const std::pair<const char*, const char*> cases[] = {
            { R"({"hitPotential":66.6})", "66.6" },     { R"({"hitPotential":67.2})", "67.2" },
            { R"({"hitPotential":72})", "72" },         { R"({"hitPotential":72.0})", "72" },
            { R"({"hitPotential":0.5})", "0.5" },       { R"({"hitPotential":100})", "100" },
            { R"({"hitPotential":"88"})", "88" },       { R"({"hitPotential":"A+"})", "A+" },
            { R"({"hitPotential":-12.25})", "-12.25" }, { R"({})", "" },
        };

        for (const auto& [json, shown] : cases)
            EXPECT_EQ (ScorePanel::hitText (score (json)), shown) << json;
    }

    TEST (ScorePanelDrawing, MeasuringAndDrawingGiveTheSameHeight)
    {
        struct Case
        {
            const char* name;
            const char* score; // null: no score yet
            bool stale, busy;
        };

        // Covers every combination of score, stale and busy that the panel draws differently, plus
        // an empty score object.
        const Case cases[] = {
            { "no score", nullptr, false, false },
            { "no score, scoring", nullptr, false, true },
            { "full score", fullScore, false, false },
            { "full score, stale", fullScore, true, false },
            { "full score, stale and scoring", fullScore, true, true },
            { "bare score", "{}", false, false },
        };

        for (const auto& c : cases)
        {
            // Checked at the minimum width, a narrow width and a wide one.
            for (const auto width : { ScorePanel::minimumWidth, 274, 600 })
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (width));
                ScorePanel p;
                p.score = c.score != nullptr ? score (c.score) : juce::var();
                p.stale = c.stale;
                p.busy = c.busy;

                // A null Graphics only measures; drawing at the same width must return the same
                // height, so the size taken from measuring matches what gets painted.
                const auto measured = p.render (nullptr, width);
                p.setSize (width, measured);
                juce::Image image (juce::Image::ARGB, width, measured, true);
                juce::Graphics g (image);
                EXPECT_EQ (p.render (&g, width), measured);
            }
        }
    }

    TEST (ScorePanelDrawing, TheLastThingDrawnEndsAtTheMeasuredHeight)
    {
        ScorePanel p;
        p.score = score (fullScore);
        const int width = 274;
        const auto measured = p.render (nullptr, width);

        // Drawn into a taller panel, nothing but the background lies below the measured content.
        const auto image = draw (p, width, measured + 80);
        // Records the lowest row whose pixel differs from the background sampled near the bottom
        // centre, ignoring 20 px at each side and the last two rows.
        int lowest = 0;

        for (int y = 0; y < image.getHeight() - 2; ++y)
            for (int x = 20; x < width - 20; ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (width / 2, image.getHeight() - 4))
                    lowest = y;

        // The last tip card's outline sits 8 px above the end of the content, which has a 14 px margin.
        EXPECT_GE (lowest, measured - 14 - 8 - 2);
        // With the line above this allows a 3 px window: for a measured height of 500, lowest must
        // be 476 to 479.
        EXPECT_LE (lowest, measured - 14 - 8 + 1);
    }

    TEST (ScorePanelDrawing, MetricsAreClampedAndTextsCountAsNumbers)
    {
        struct Case
        {
            const char* name;
            const char* value;
            float filled; // share of the bar drawn
        };

        // Values over 100, including 1e300, fill the whole bar. Negatives and non-numeric text
        // fill none of it, and the text "42" counts as 42.
        const Case cases[] = {
            { "over 100", "150", 1.0f },          { "below 0", "-20", 0.0f },      { "a text", "\"42\"", 0.42f },
            { "not a number", "\"many\"", 0.0f }, { "a fraction", "64.9", 0.64f }, { "huge", "1e300", 1.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            ScorePanel p;
            p.score = score ((juce::String (R"({"hitPotential":50,"hookStrength":)") + c.value + "}").toRawUTF8());

            const int width = 274;
            // The content width is the panel width less 14 px margins on both sides: 274 gives
            // 246.
            const auto cw = (float) width - 28.0f;
            const auto image = draw (p, width, p.render (nullptr, width));

            // The first metric's bar: 19 px below its row, which starts under the 64 px headline.
            const int barY = 14 + 64 + 19 + 2;
            // For example, with "42": end = 14 + 0.42 × 246 ≈ 117.3, so pixel 114 must be flare
            // and pixel 120 ash.
            const auto end = 14.0f + c.filled * cw;

            // The filled probe is skipped for an empty bar and the unfilled probe for a full one,
            // because those probes would land in the margin.
            if (c.filled > 0.05f)
            {
                EXPECT_EQ (image.getPixelAt ((int) end - 3, barY), kalo::flare);
            }

            if (c.filled < 0.95f)
            {
                EXPECT_EQ (image.getPixelAt ((int) end + 3, barY), kalo::ash);
            }
        }
    }

    TEST (ScorePanelDrawing, EmptyOrMissingListsAddNothing)
    {
        const int width = 274;
        auto heightOf = [&] (const char* json)
        {
            ScorePanel p;
            p.score = score (json);
            return p.render (nullptr, width);
        };

        const auto bare = heightOf (R"({"hitPotential":50})");
        EXPECT_EQ (heightOf (R"({"hitPotential":50,"strengths":[],"tips":[]})"), bare);
        // Lists of the wrong type count as empty and add no height.
        EXPECT_EQ (heightOf (R"({"hitPotential":50,"strengths":"not a list","tips":{}})"), bare);
        EXPECT_GT (heightOf (R"({"hitPotential":50,"strengths":["One"]})"), bare);
        EXPECT_GT (heightOf (R"({"hitPotential":50,"tips":[{"label":"One"}]})"), bare);
    }

    TEST (ScorePanelDrawing, NeverNarrowerThanItsMinimumAndAtLeastAsHighAsItsViewport)
    {
        juce::Viewport viewport;
        ScorePanel p;
        p.score = score (fullScore);
        viewport.setViewedComponent (&p, false);

        // A 60 px viewport is narrower than the minimum, so the width is clamped; the height is at
        // least the viewport's 900.
        viewport.setSize (60, 900);
        p.fitInto (viewport);
        EXPECT_EQ (p.getWidth(), ScorePanel::minimumWidth);
        EXPECT_EQ (p.getHeight(), juce::jmax (900, p.render (nullptr, ScorePanel::minimumWidth)));

        // At 290 px the width leaves room for the scrollbar plus 4 px; the content is taller than
        // 120, so the height is the measured content height.
        viewport.setSize (290, 120);
        p.fitInto (viewport);
        EXPECT_EQ (p.getWidth(), 290 - viewport.getScrollBarThickness() - 4);
        EXPECT_EQ (p.getHeight(), p.render (nullptr, p.getWidth()));
        EXPECT_GT (p.getHeight(), 120);
    }
} // namespace kalo::test
