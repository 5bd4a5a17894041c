/*
 * Tests the lyrics pane's section rewrite: which section the caret picks, the request sent, how
 * the returned options appear in a popup menu, and how a choice replaces a section. Each test
 * opens a demo song through the LyricsTest fixture, clicks the rewrite button and uses runUntil to
 * wait until the fixture's captured menus list fills. menus[i].answer delivers a menu result, with
 * 0 meaning the menu was dismissed. Sent requests are read back with requestsTo and bodyOf, and
 * stored returns the service's current document for a song.
 */
#include "editor/LyricsFixture.h"

#include "plugin/editor/Palette.h"

namespace kalo::test
{
    namespace demo = kalo::local::demo;

    namespace
    {
        // Expected label of the lyrics tab while the editor holds unsaved edits.
        const juce::String dirtyTab (juce::String::fromUTF8 ("Lyrics \xe2\x80\xa2"));
        // Suffix that ends the busy status line and the busy button label.
        const juce::String ellipsis (juce::String::fromUTF8 ("\xe2\x80\xa6"));

        // Options with a blank option and a line that two options share.
        const char* const madeUpOptions = R"({"options":[
            {"label":"Tighter","text":"Line one\n\n  Line two  \r\nLine one"},
            {"label":"Nothing","text":"\n  \r\n"},
            {"label":"Shorter","text":"  Line one\n"}]})";
    } // namespace

    //==============================================================================
    struct CaretCase
    {
        // Case label; PrintTo prints only this, so failures name the case rather than dumping the
        // struct.
        const char* name;
        std::function<int (const juce::String&)> caret; // position in the loaded Night Drive text
        // Section id the rewrite request body must carry.
        const char* sectionId;
        // Heading name, without brackets, that the status line and the menu header quote.
        const char* sectionName;
    };

    // Lets gtest print a CaretCase by its name, since the std::function member has no readable
    // form.
    inline void PrintTo (const CaretCase& c, std::ostream* os) { *os << c.name; }

    // Runs the caret test once per CaretCase listed in INSTANTIATE_TEST_SUITE_P below.
    class LyricsCaretTest : public LyricsTest, public ::testing::WithParamInterface<CaretCase>
    {
    };

    // Checks the whole round trip: the busy state while the request runs, a body holding only the
    // section id, the ready state once the menu arrives, and a dismissal that leaves the text
    // alone.
    TEST_P (LyricsCaretTest, RewritesTheSectionUnderTheCaret)
    {
        const auto& c = GetParam();
        openLyrics (demo::nightDriveId);
        // The caret is computed from the loaded text, so each case can aim at a position relative
        // to a heading or line.
        text().setCaretPosition (c.caret (text().getText()));

        click ("rewriteButton");
        const juce::String name (c.sectionName);
        // While the request is in flight the status and button show the busy form and the button
        // is disabled, which blocks a second request.
        EXPECT_EQ (statusText(), "Rewriting [" + name + "]" + ellipsis);
        EXPECT_EQ (buttonText ("rewriteButton"), "Rewriting" + ellipsis);
        EXPECT_FALSE (buttonEnabled ("rewriteButton"));

        // The status text is streamed on failure so a timeout shows what the pane reported
        // instead.
        ASSERT_TRUE (runUntil ([&] { return ! menus.empty(); })) << statusText();
        const auto sent = requestsTo ("POST", demo::nightDriveId, "rewrite");
        ASSERT_EQ (sent.size(), 1u);
        const auto body = bodyOf (sent[0]);
        EXPECT_EQ (body["sectionId"].toString(), c.sectionId);
        // Exactly one property: the request names the section and sends nothing else.
        EXPECT_EQ (body.getDynamicObject()->getProperties().size(), 1);

        EXPECT_EQ (statusText(), "Pick one of the new takes on [" + name + "].");
        EXPECT_EQ (buttonText ("rewriteButton"), "Rewrite section");
        EXPECT_TRUE (buttonEnabled ("rewriteButton"));

        // The first menu line is a header quoting the section, not a choice.
        const auto lines = linesOf (menus[0].menu);
        ASSERT_FALSE (lines.empty());
        EXPECT_TRUE (lines[0].header);
        EXPECT_EQ (lines[0].text, "New takes on [" + name + "]: click one to use it");

        // Dismissing the menu changes nothing and clears the line.
        const auto before = text().getText();
        // Result 0 is a dismissal, so the text must be unchanged and the status cleared.
        menus[0].answer (0);
        EXPECT_EQ (statusText(), "");
        EXPECT_EQ (text().getText(), before);
    }

    // Boundary rules, traced: indexOf("\n\n[Chorus]") + 1 lands on the empty line before the
    // chorus heading and still counts as Verse 1; indexOf("[Chorus]") + 8 is just past the closing
    // bracket (the heading is 8 characters) and picks Chorus; + 4 sits inside the heading and
    // picks the section before it, Verse 1; position 4 is expected to pick the first section; the
    // end of the text picks the last section, Verse 2.
    INSTANTIATE_TEST_SUITE_P (
        Carets, LyricsCaretTest,
        ::testing::Values (
            CaretCase { "AtTheStart", [] (const juce::String&) { return 0; }, demo::nightDriveVerse1, "Verse 1" },
            CaretCase { "AtTheEnd", [] (const juce::String& lyrics) { return lyrics.length(); }, demo::nightDriveVerse2,
                        "Verse 2" },
            CaretCase { "OnTheEmptyLineAboveAHeading",
                        [] (const juce::String& lyrics) { return lyrics.indexOf ("\n\n[Chorus]") + 1; },
                        demo::nightDriveVerse1, "Verse 1" },
            CaretCase { "RightAfterTheClosingBracket",
                        [] (const juce::String& lyrics) { return lyrics.indexOf ("[Chorus]") + 8; },
                        demo::nightDriveChorus, "Chorus" },
            CaretCase { "InsideAHeading", [] (const juce::String& lyrics) { return lyrics.indexOf ("[Chorus]") + 4; },
                        demo::nightDriveVerse1, "Verse 1" },
            CaretCase { "InsideTheFirstHeading", [] (const juce::String&) { return 4; }, demo::nightDriveVerse1,
                        "Verse 1" },
            CaretCase { "InALyricLine", [] (const juce::String& lyrics) { return lyrics.indexOf ("running out"); },
                        demo::nightDriveChorus, "Chorus" }));

    //==============================================================================
    TEST_F (LyricsTest, TheMenuListsEachOptionLineByLineAndAChoiceReplacesTheSection)
    {
        // The pane reference is kept to check dirty state and status colour after the choice.
        auto& e = openLyrics (demo::nightDriveId);
        // Puts the caret on a chorus line so the rewrite targets the chorus.
        text().setCaretPosition (text().getText().indexOf ("Night drive, keep"));
        // Scripts the service's reply to the next rewrite POST; it must be set before the click
        // that sends it.
        answer ("POST", demo::nightDriveId, "rewrite", 200, madeUpOptions);
        click ("rewriteButton");
        ASSERT_TRUE (runUntil ([&] { return ! menus.empty(); }));

        const auto lines = linesOf (menus[0].menu);
        // The menu layout: one header per option with separators between options, and one enabled
        // item per non-blank line, trimmed, whose id is the option's 1-based number. Tighter is 1,
        // Nothing is 2 and gets no items because its text is only whitespace, Shorter is 3.
        const std::vector<std::tuple<juce::String, int, bool, bool>> expected {
            // text, id, header, separator
            { "New takes on [Chorus]: click one to use it", 0, true, false },
            { "", 0, false, true },
            { "Tighter", 0, true, false },
            { "Line one", 1, false, false },
            { "Line two", 1, false, false },
            { "Line one", 1, false, false },
            { "", 0, false, true },
            { "Nothing", 0, true, false }, // a blank option offers nothing to choose
            { "", 0, false, true },
            { "Shorter", 0, true, false },
            { "Line one", 3, false, false },
        };

        // Sizes are checked first so the loop below can index both vectors.
        ASSERT_EQ (lines.size(), expected.size());

        for (size_t i = 0; i < lines.size(); ++i)
        {
            // Tags each failure with the row number.
            SCOPED_TRACE (i);
            const auto& [t, id, header, separator] = expected[i];
            EXPECT_EQ (lines[i].header, header);
            EXPECT_EQ (lines[i].separator, separator);

            // Separators carry no text, so only other rows compare it.
            if (! separator)
            {
                EXPECT_EQ (lines[i].text, t);
            }

            // Only choosable rows carry an id and must be enabled.
            if (! header && ! separator)
            {
                EXPECT_EQ (lines[i].id, id);
                EXPECT_TRUE (lines[i].enabled);
            }
        }

        // The shared line chosen under the third option brings the third option.
        menus[0].answer (3);
        // Builds the expected text: the stored sections with section 1, the chorus, replaced by
        // option 3's whole trimmed text, not just the clicked line.
        auto sections = stored (demo::nightDriveId)["sections"];
        sections[1].getDynamicObject()->setProperty ("text", "Line one");
        EXPECT_EQ (text().getText(), LyricsFormat::sectionsToText (sections));
        // A choice edits the text but does not save it, so the pane turns dirty.
        EXPECT_TRUE (e.getLyricsPane().lyricsDirty());
        EXPECT_EQ (buttonText ("lyricsTab"), dirtyTab);
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);

        // Saving keeps the chorus's id.
        click ("saveButton");
        // The status text is streamed on failure so a timeout shows what the pane reported.
        ASSERT_TRUE (runUntil ([&] { return statusText() == "Saved in KALO."; })) << statusText();
        const auto saved = stored (demo::nightDriveId)["sections"];
        // The replaced section is saved under the chorus's original id, not a new one.
        EXPECT_EQ (saved[1]["id"].toString(), demo::nightDriveChorus);
        EXPECT_EQ (saved[1]["text"].toString(), "Line one");
    }

    // Checks that a choice looks up its section by id in the current text, not by the position it
    // had when the menu opened.
    TEST_F (LyricsTest, AChoiceFindsItsSectionByIdInTheTextAsItIsNow)
    {
        struct Case
        {
            const char* name;
            std::function<juce::String (const juce::String&)> edit; // what the user does while the menu is open
            // Whether the choice should be applied; false means the section is gone and the text
            // must stay as typed.
            bool lands;
        };

        const Case cases[] = {
            { "heading renamed in place",
              [] (const juce::String& t) { return t.replace ("[Chorus]", "[Hook]").replace ("Night drive,", "Late,"); },
              true },
            { "lines of the section edited", [] (const juce::String& t) { return t.replace ("Night drive", "Day"); },
              true },
            { "section removed",
              [] (const juce::String& t)
              { return t.substring (0, t.indexOf ("[Chorus]")) + t.substring (t.indexOf ("[Verse 2]")); },
              false },
        };

        auto& e = openLyrics (demo::nightDriveId);
        const auto loaded = text().getText();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Clears the menu captured by the previous case so the wait below sees this case's
            // menu.
            menus.clear();
            // Each case starts again from the loaded text.
            type (loaded);
            // indexOf("[Chorus]") + 8 is just past the heading, which picks the chorus.
            text().setCaretPosition (loaded.indexOf ("[Chorus]") + 8);
            click ("rewriteButton");
            ASSERT_TRUE (runUntil ([&] { return ! menus.empty(); }));

            // Adds an outro with extra blank lines and trailing spaces, to show how a landing
            // choice tidies the rest of the text.
            const auto edited = c.edit (loaded) + "\n\n\n[Outro]   \nBye  ";
            type (edited);
            // Picks the first option of the service's default reply.
            menus[0].answer (1);

            juce::String ignored;
            // Reparses the current text into sections to check names and bodies; the error string
            // is not needed.
            const auto now = LyricsFormat::textToSections (text().getText(), {}, ignored);

            if (c.lands)
            {
                // A landing choice rewrites the whole text in tidy form, so it can no longer equal
                // what was typed.
                EXPECT_NE (text().getText(), edited);
                // Four sections: verse 1, the chorus under whatever name it has now, verse 2 and
                // the added outro.
                ASSERT_EQ (now.size(), 4);
                EXPECT_EQ (now[1]["text"].toString(), "Night drive, keep your hand in mine\nNight drive, we were "
                                                      "running out of time\nNight drive, keep your hand in mine");
                // Applying the same edit to the bare heading gives the expected name: "[Hook]"
                // becomes "Hook" in the rename case, and "Chorus" stays in the others.
                EXPECT_EQ (now[1]["name"].toString(), c.edit ("[Chorus]").removeCharacters ("[]"));

                // The other edits stay, in the tidy form of a section list.
                EXPECT_EQ (now[3]["name"].toString(), "Outro");
                // Trailing spaces are gone from the outro line and the extra blank lines collapse
                // to one heading break.
                EXPECT_EQ (now[3]["text"].toString(), "Bye");
                EXPECT_TRUE (text().getText().endsWith ("[Outro]\nBye"));
            }
            else
            {
                // With the section gone nothing is replaced, and the status says why in the
                // warning colour.
                EXPECT_EQ (text().getText(), edited);
                EXPECT_EQ (statusText(), "That section isn't in the lyrics any more.");
                EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
            }
        }
    }

    // A new section has no id until saved, so a rewrite with unsaved edits must save first and
    // then ask for the id the save assigned.
    TEST_F (LyricsTest, RewritingWithUnsavedEditsSavesFirstAndAsksForTheSavedSection)
    {
        openLyrics (demo::nightDriveId);
        // Prepends an unsaved Intro section and puts the caret in it.
        type ("[Intro]\nEngine humming\n\n" + text().getText());
        text().setCaretPosition (0);
        click ("rewriteButton");

        ASSERT_TRUE (runUntil ([&] { return ! menus.empty(); })) << statusText();
        const auto puts = requestsTo ("PUT", demo::nightDriveId, "lyrics");
        const auto posts = requestsTo ("POST", demo::nightDriveId, "rewrite");
        // Exactly one save and one rewrite went out.
        ASSERT_EQ (puts.size(), 1u);
        ASSERT_EQ (posts.size(), 1u);

        // The new section's id was made for the save, and the rewrite names that id.
        const auto intro = bodyOf (puts[0])["sections"][0];
        EXPECT_EQ (intro["name"].toString(), "Intro");
        EXPECT_EQ (bodyOf (posts[0])["sectionId"].toString(), intro["id"].toString());
    }

    // Each failed rewrite must explain itself, leave the button usable and open no menu.
    TEST_F (LyricsTest, ARewriteThatCannotBeOfferedSaysWhy)
    {
        struct Case
        {
            const char* name;
            int status;
            const char* body;
            const char* sentence;
        };

        // An empty list, a non-list and non-JSON all get the same generic sentence; a service
        // error passes on its own "error" text.
        const Case cases[] = {
            { "no options", 200, R"({"options":[]})", "No rewrite came back. Try again." },
            { "options not a list", 200, R"({"options":"Tighter"})", "No rewrite came back. Try again." },
            { "not JSON", 200, "Here you go", "No rewrite came back. Try again." },
            { "service error", 503, R"({"error":"The writers are busy."})", "The writers are busy." },
        };

        auto& e = openLyrics (demo::nightDriveId);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Scripts the reply to this case's rewrite POST.
            answer ("POST", demo::nightDriveId, "rewrite", c.status, c.body);
            click ("rewriteButton");
            ASSERT_TRUE (runUntil ([&] { return statusText() == c.sentence; })) << statusText();
            EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
            EXPECT_TRUE (buttonEnabled ("rewriteButton"));
            // No menu means nothing was offered for the failed reply.
            EXPECT_TRUE (menus.empty());
        }

        // The stored lyrics changed elsewhere, so the section asked for is not there any more.
        changeElsewhere (demo::nightDriveId, "[Verse 1]\nSomething new");
        // No reply is scripted here, so the service itself finds the requested section id missing
        // from its stored copy.
        click ("rewriteButton");
        ASSERT_TRUE (runUntil ([&] { return statusText() == "That section isn't in the saved lyrics."; }))
            << statusText();
    }

    // A song with no section must stop before any request is sent.
    TEST_F (LyricsTest, RewritingNeedsASavedSection)
    {
        auto& e = openLyrics (demo::openRoadId);
        ASSERT_TRUE (text().isEmpty());
        // Calls the pane directly, which also covers a path that does not go through the button.
        e.getLyricsPane().runRewrite();

        EXPECT_EQ (statusText(), "Write a section first: a heading like [Verse 1] with lines under it.");
        EXPECT_EQ (e.getLyricsPane().lyricsStatusColour(), kalo::ember);
        // Gives any stray request time to arrive before checking that none did.
        pump (100);
        EXPECT_TRUE (requestsTo ("POST", demo::openRoadId, "rewrite").empty());
    }

    TEST_F (LyricsTest, TheRealMenuOpensAndClosingItClearsTheLine)
    {
        // A null handler makes the pane open a real popup menu instead of handing it to the
        // captured menus list.
        kalo::menuHandler() = nullptr;
        openLyrics (demo::nightDriveId);
        click ("rewriteButton");

        ASSERT_TRUE (runUntil ([&] { return statusText().startsWith ("Pick one"); })) << statusText();
        // dismissAllActiveMenus returns true only once it has closed an open menu, so this loop
        // both waits for the menu and closes it.
        ASSERT_TRUE (runUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
        // Closing the real menu must clear the status line, as answer(0) does for a captured menu.
        EXPECT_TRUE (runUntil ([&] { return statusText().isEmpty(); })) << statusText();
    }
    TEST_F (LyricsTest, AHeadingLikeLineInsideAStoredSectionStillRewritesThatSection)
    {
        // Stored by another client: one section whose text holds a line that reads as a heading.
        auto* only = new juce::DynamicObject();
        // The section id the rewrite request is expected to name.
        only->setProperty ("id", "only-section");
        only->setProperty ("name", "Verse");
        // The middle line reads like a heading but is stored as text of this one section.
        only->setProperty ("text", "First line\n[Bridge]\nLast line");
        // The direct client call needs its own token from the service.
        client().setToken (service->issueToken());
        // await turns the callback-style save into a result the test can check.
        const auto r = await (
            [&] (KaloApi::Callback cb) {
                client().saveLyrics (demo::loveHateId, juce::Array<juce::var> { juce::var (only) }, 0, std::move (cb));
            });
        ASSERT_TRUE (r.succeeded()) << r.error;

        openLyrics (demo::loveHateId);
        // The caret at the end sits below the heading-like line, which parsing the text would
        // treat as a separate Bridge section.
        text().setCaretPosition (text().getText().length());
        click ("rewriteButton");

        ASSERT_TRUE (runUntil ([&] { return ! menus.empty(); })) << statusText();
        // The rewrite still asks for the stored section's id rather than one made for a parsed
        // Bridge section.
        EXPECT_EQ (bodyOf (requestsTo ("POST", demo::loveHateId, "rewrite")[0])["sectionId"].toString(),
                   "only-section");
    }
} // namespace kalo::test
