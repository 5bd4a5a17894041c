/*
 * Implements the editor fixture: a lazily built processor whose browser, folder and external-drag
 * hooks record into vectors instead of acting, an editor built on that processor, and helpers that
 * click, select, find rows and watch fetches. The helpers wait by pumping the message loop through
 * runUntil. The processor must exist before the editor, and TearDown destroys the editor before
 * the processor it is built on. Rows are looked up in the files pane on each call, because the
 * pane can rebuild them.
 */
#include "editor/EditorFixture.h"

namespace kalo::test
{
    void EditorTest::SetUp()
    {
        ClientTest::SetUp();

        // Every external drag is recorded with its paths and source. The handler is cleared in
        // TearDown, so it never calls into a finished fixture.
        kalo::externalDragHandler() = [this] (const juce::StringArray& paths, juce::Component& source) {
            drags.push_back ({ paths, &source });
        };
    }

    void EditorTest::TearDown()
    {
        // The editor goes first because it is built on the processor.
        editor.reset();
        proc.reset();
        kalo::externalDragHandler() = nullptr;
        ClientTest::TearDown();
    }

    KaloProcessor& EditorTest::processor()
    {
        // Built on first use, so a test can prepare what the processor reads at construction. A
        // test that assigns proc itself skips these hooks.
        if (proc == nullptr)
        {
            proc = std::make_unique<KaloProcessor>();
            proc->api.platform.openBrowser = [this] (const juce::URL& url) { browserPages.push_back (url); };
            proc->api.platform.openFolder = [this] (const juce::File& folder) { openedFolders.push_back (folder); };
            proc->api.platform.showInFolder = [this] (const juce::File& file) { shownInFolder.push_back (file); };
        }

        return *proc;
    }

    void EditorTest::signInProcessor() { processor().api.setToken (service->issueToken()); }

    KaloEditor& EditorTest::openEditor (int width, int height)
    {
        // The old editor is destroyed before a new one is built on the same processor.
        closeEditor();
        editor = std::make_unique<KaloEditor> (processor());
        editor->setSize (width, height);
        return *editor;
    }

    void EditorTest::closeEditor() { editor.reset(); }

    KaloEditor& EditorTest::openReady (int width, int height)
    {
        // Signs in only when needed, so an existing token is kept.
        if (! processor().api.isSignedIn())
            signInProcessor();

        auto& e = openEditor (width, height);
        // EXPECT rather than ASSERT, since the function must return a reference: a timeout is
        // reported and the test continues.
        EXPECT_TRUE (waitForPhase (KaloEditor::ready));
        return e;
    }

    bool EditorTest::waitForPhase (KaloEditor::Phase phase, int timeoutMs)
    {
        // The editor is checked for null on each turn, because it may have been closed.
        return runUntil ([&] { return editor != nullptr && editor->getPhase() == phase; }, timeoutMs);
    }

    void EditorTest::click (const juce::String& id)
    {
        // triggerClick() posts the click; the listener hears it in the same message that runs onClick.
        struct Watcher : juce::Button::Listener
        {
            void buttonClicked (juce::Button*) override { clicked = true; }
            bool clicked = false;
        };

        Watcher watcher;
        auto& button = child<juce::Button> (*editor, id);
        button.addListener (&watcher);
        button.triggerClick();
        // The listener is removed after the click arrives or the wait times out, so it never
        // outlives the local Watcher.
        EXPECT_TRUE (runUntil ([&] { return watcher.clicked; })) << "click on " << id;
        button.removeListener (&watcher);
    }

    void EditorTest::chooseSong (const juce::String& songId)
    {
        auto& list = child<juce::ListBox> (*editor, "songList");

        // Matches by id and selects every row with that id. An id that is not in the column
        // selects nothing.
        for (int i = 0; i < editor->getSongColumn().getNumRows(); ++i)
            if (editor->getSongColumn().songAt (i).id() == songId)
                list.selectRow (i);
    }

    void EditorTest::fetch (FileRow& r)
    {
        // The SafePointer turns null if the row is deleted before its fetch ends, and that also
        // ends the wait.
        juce::Component::SafePointer<FileRow> safeRow (&r);
        // Release at the press point, (20, 20), so mouseUp sees a plain click with no drag.
        r.mouseUp (mouseEvent (r, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
        ASSERT_TRUE (runUntil ([&] { return safeRow == nullptr || ! safeRow->isGetting(); }));
    }

    std::vector<FileRow*> EditorTest::rows()
    {
        std::vector<FileRow*> result;

        // Only direct children of filesContent that are FileRows are returned; other children are
        // skipped.
        for (auto* c : child (*editor, "filesContent").getChildren())
            if (auto* r = dynamic_cast<FileRow*> (c))
                result.push_back (r);

        return result;
    }

    FileRow& EditorTest::row (const juce::String& fileKey)
    {
        for (auto* r : rows())
            if (r->getFileInfo().key() == fileKey)
                return *r;

        // Throws rather than failing, because a reference must be returned.
        throw std::runtime_error (("no file row " + fileKey).toStdString());
    }

    bool EditorTest::isShown (const juce::String& id) { return child (*editor, id).isVisible(); }

    size_t EditorTest::downloadsOf (const juce::String& fileKey) const
    {
        size_t n = 0;

        // The key must be followed by & or end the query, so that query "file=abc" is not counted
        // for key "ab".
        for (const auto& r : requestsTo ("/api/desktop/file"))
            if (juce::String (r.query).contains ("file=" + fileKey + "&")
                || juce::String (r.query).endsWith ("file=" + fileKey))
                ++n;

        return n;
    }

    juce::StringArray EditorTest::fetchWatchingStatus (FileRow& r, std::vector<double>* shares)
    {
        juce::StringArray seen;
        r.mouseUp (mouseEvent (r, { 20.0f, 20.0f }, { 20.0f, 20.0f }));

        EXPECT_TRUE (runUntil (
            [&]
            {
                // A status is added only when it differs from the last one, so an unchanged text
                // is noted once.
                if (seen.isEmpty() || seen[seen.size() - 1] != r.statusText())
                    seen.add (r.statusText());

                // Shares are recorded only while getting and only when non-negative.
                if (shares != nullptr && r.isGetting() && r.downloadShare() >= 0.0)
                    shares->push_back (r.downloadShare());

                // Done once neither a fetch nor a fitting render is under way, with up to 60 s
                // allowed.
                return ! r.isGetting() && ! r.isFitting();
            },
            60000));

        return seen;
    }

    juce::MouseEvent EditorTest::mouseEvent (juce::Component& c, juce::Point<float> downAt, juce::Point<float> now,
                                             juce::ModifierKeys mods, bool wasDragged)
    {
        // The press and the current event share one timestamp, with a click count of 1.
        const auto time = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, time, downAt, time, 1, wasDragged);
    }
} // namespace kalo::test
