/*
 * Implements the lyrics fixture on top of EditorTest. SetUp routes every pop-up menu the editor
 * opens into menus, together with its result callback, so a test can read and answer it; TearDown
 * undoes this before the base teardown. The helpers open the editor on a song's lyrics tab and
 * wait until the pane shows that song and has stopped loading. Others read or change the service's
 * stored lyrics through the test client, install one-song faults on the service, filter its
 * recorded requests, and read dialogs and menus.
 */
#include "editor/LyricsFixture.h"

#include "support/DesktopWindows.h"

namespace kalo::test
{
    void LyricsTest::SetUp()
    {
        // Called before the base SetUp, so it is already in effect while the base fixture sets up.
        ignoreXErrorsLikeAHost();
        EditorTest::SetUp();
        // The handler captures this, so it must be cleared before the fixture goes away.
        kalo::menuHandler() = [this] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
            menus.push_back ({ menu, std::move (onResult) });
        };
    }

    void LyricsTest::TearDown()
    {
        // Cleared before menus and the base fixture are torn down, so a menu opened later cannot
        // reach this destroyed fixture.
        kalo::menuHandler() = nullptr;
        menus.clear();
        EditorTest::TearDown();
    }

    KaloEditor& LyricsTest::openLyrics (const juce::String& songId, int width, int height)
    {
        // The song is set on the processor before opening, so the editor opens on it; the check
        // below confirms it did.
        processor().song = songId;
        auto& e = openReady (width, height);
        EXPECT_EQ (e.currentSong().id(), songId);
        click ("lyricsTab");
        EXPECT_TRUE (waitForLoad()) << "lyrics of " << songId;
        return e;
    }

    void LyricsTest::switchTo (const juce::String& songId)
    {
        chooseSong (songId);
        EXPECT_TRUE (waitForLoad()) << "lyrics of " << songId;
    }

    bool LyricsTest::waitForLoad()
    {
        // Both conditions are needed: a pane still holding the old song's id, or one whose load is
        // still under way, keeps the wait going.
        return runUntil (
            [&]
            {
                return editor->getLyricsPane().getSongId() == editor->currentSong().id()
                       && ! editor->getLyricsPane().getLyricsActivity().loading;
            });
    }

    LyricsEditor& LyricsTest::text() { return child<LyricsEditor> (*editor, "lyricsEditor"); }

    void LyricsTest::type (const juce::String& newText)
    {
        // Setting the same text may send no notification, which would leave the wait below waiting
        // for nothing.
        if (text().getText() == newText)
            return;

        bool changed = false;
        auto& box = text();
        // The pane's own handler is kept and called from the wrapper, so the editor still hears
        // the change.
        const auto previous = box.onTextChange;
        box.onTextChange = [&]
        {
            changed = true;

            if (previous)
                previous();
        };

        // true asks for the change notification that the wrapper waits for.
        box.setText (newText, true);
        EXPECT_TRUE (runUntil ([&] { return changed; }));
        // Restored before returning because the wrapper refers to the local flag changed, which
        // dies with this call.
        box.onTextChange = previous;
    }

    juce::var LyricsTest::stored (const juce::String& songId)
    {
        // The fixture's client is signed in lazily with a token the service issues, here and in
        // changeElsewhere.
        if (! client().isSignedIn())
            client().setToken (service->issueToken());

        // await turns the callback call into its result; a GET with no body, whose parsed JSON is
        // returned.
        return await ([&] (KaloApi::Callback cb)
                      { client().async (KaloApi::songPath (songId, "lyrics"), "GET", {}, 20000, std::move (cb)); })
            .json;
    }

    void LyricsTest::changeElsewhere (const juce::String& songId, const juce::String& lyricsText)
    {
        if (! client().isSignedIn())
            client().setToken (service->issueToken());

        juce::String error;
        const auto sections = LyricsFormat::textToSections (lyricsText, {}, error);
        const auto r =
            await ([&] (KaloApi::Callback cb) { client().saveLyrics (songId, sections, 0, std::move (cb)); });
        // A failing ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_TRUE (r.succeeded()) << r.error;
    }

    juce::String LyricsTest::pathOf (const juce::String& songId, const char* tail)
    {
        return KaloApi::songPath (songId, tail);
    }

    void LyricsTest::delay (const char* method, const juce::String& songId, const char* tail, int ms)
    {
        // Only a delay is set and no count, so, as the header says, every answer to the path is
        // delayed.
        kalo::local::Fault slow;
        slow.delayMs = ms;
        service->setFault (method, pathOf (songId, tail).toStdString(), slow);
    }

    void LyricsTest::answer (const char* method, const juce::String& songId, const char* tail, int status,
                             const std::string& body)
    {
        kalo::local::Fault fault;
        fault.status = status;
        fault.body = body;
        // times = 1 limits the fault to the next request; later ones are answered normally.
        fault.times = 1;
        service->setFault (method, pathOf (songId, tail).toStdString(), fault);
    }

    std::vector<kalo::local::RecordedRequest> LyricsTest::requestsTo (const char* method, const juce::String& songId,
                                                                      const char* tail) const
    {
        std::vector<kalo::local::RecordedRequest> matching;

        // The base helper filters by path; the method is filtered here.
        for (auto& r : ClientTest::requestsTo (pathOf (songId, tail).toStdString()))
            if (r.method == method)
                matching.push_back (r);

        return matching;
    }

    juce::AlertWindow* LyricsTest::conflictDialog()
    {
        auto& desktop = juce::Desktop::getInstance();

        // Returns the first alert window on the desktop, whatever it shows.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return dialog;

        return nullptr;
    }

    std::vector<juce::Button*> LyricsTest::buttonsOf (juce::AlertWindow& dialog)
    {
        std::vector<juce::Button*> buttons;

        // Buttons in child order, which is the order the dialog holds them.
        for (auto* c : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (c))
                buttons.push_back (button);

        return buttons;
    }

    juce::String LyricsTest::messageOf (juce::AlertWindow& dialog)
    {
        // The first label found gives the message; a dialog without one gives an empty string.
        for (auto* c : dialog.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return label->getText();

        return {};
    }

    std::vector<MenuLine> LyricsTest::linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;

        // The iterator is built without recursion, so only the menu's own items are listed, not
        // those of submenus.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back ({ item.text, item.itemID, item.isSectionHeader, item.isSeparator, item.isEnabled });
        }

        return lines;
    }

    juce::var bodyOf (const kalo::local::RecordedRequest& request)
    {
        // The body bytes are read as UTF-8 with their explicit size; text that is not JSON gives a
        // void var.
        return juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
    }
} // namespace kalo::test
