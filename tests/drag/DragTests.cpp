// Real drags out of the editor window onto real drop targets of both desktop toolkits, under X11.
//
// The pointer is moved and its button pressed through the XTEST extension, so the drag runs exactly as a
// user's does: the framework's drag-and-drop code talks XDND to a GTK 3 window and a Qt 6 window in their own
// processes, and each decodes what it received with its own toolkit. Needs a display of at least 1600x800
// (the test command's virtual display is 1920x1080).

#include "editor/EditorFixture.h"
#include "support/DesktopWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace kalo::test
{
    namespace
    {
        namespace local = kalo::local;

        /** A song of one take (100 BPM, mix and two channels) with a title and key of its own. */
        local::Song songNamed (const std::string& id, const std::string& title, const std::string& key)
        {
            local::Take take;
            take.id = id + "-take";
            take.number = 1;
            take.bpm = 100.0;
            take.hasBpm = true;
            take.key = key;
            take.hasKey = true;
            take.files = { { "Mix", "mix", id + "-mix" },
                           { "Vocals", "channel", id + "-vocals" },
                           { "Drums", "channel", id + "-drums" } };

            local::Song song;
            song.id = id;
            song.title = title;
            song.genre = "Test";
            song.access = "owner";
            song.takes = { take };
            return song;
        }

        /** Names a file manager or a DAW must take back exactly as they are on disk. */
        struct NameCase
        {
            const char* what;
            std::string songId, title, key;
        };

        std::string longTitle()
        {
            std::string title;

            for (int i = 0; i < 40; ++i)
                title += "\xc3\x9c\xc3\xa9"; // "Üé": 80 characters, 160 bytes

            return title;
        }

        const std::vector<NameCase>& nameCases()
        {
            static const std::vector<NameCase> cases {
                { "spaces", "spaces", "Late  Night   Walk", "C major" },
                { "a sharp key", "sharp", "Sharp Key", "F# minor" },
                { "a percent sign and an apostrophe", "percent", "100% Love's Song", "E minor" },
                { "accents", "accents", "Caf\xc3\xa9 Cr\xc3\xa8me", "A minor" },
                { "a name of over 200 bytes", "long", longTitle(), "A minor" },
            };

            return cases;
        }

        /** The pointer of the X server, driven through XTEST as a user's hand would. */
        class FakePointer final
        {
        public:
            FakePointer()
                : display (XOpenDisplay (nullptr))
            {
            }

            ~FakePointer()
            {
                if (display != nullptr)
                    XCloseDisplay (display);
            }

            bool isAvailable() const
            {
                int event = 0, error = 0, major = 0, minor = 0;
                return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
            }

            void moveTo (juce::Point<int> p)
            {
                XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
                XFlush (display);
                pump (20);
            }

            void button (bool down)
            {
                XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
                XFlush (display);
                pump (40);
            }

            /** Presses on `from`, moves in small steps to `to` and releases there. */
            void drag (juce::Point<int> from, juce::Point<int> to)
            {
                moveTo (from);
                button (true);

                for (int step = 1; step <= 12; ++step)
                    moveTo (from + (to - from) * step / 12);

                // Targets answer each position; give them a few more before letting go.
                for (int i = 0; i < 4; ++i)
                    moveTo (to + juce::Point<int> (i % 2, 0));

                button (false);
            }

        private:
            ::Display* display;
        };

        /** A drop target window of one toolkit, in a process of its own. */
        class DropTarget final
        {
        public:
            DropTarget (const juce::String& toolkit, juce::Rectangle<int> area, const juce::File& folder)
                : out (folder.getChildFile (toolkit + "-drops.jsonl"))
                , bounds (area)
            {
                const auto script =
                    juce::File (KALO_TEST_SOURCE_DIR).getChildFile ("drag").getChildFile ("drop_target.py");

                // No accessibility bus on a bare test display; GTK would wait for one.
                setenv ("NO_AT_BRIDGE", "1", 1);

                started = process.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), toolkit,
                                                             juce::String (area.getX()), juce::String (area.getY()),
                                                             juce::String (area.getWidth()),
                                                             juce::String (area.getHeight()), out.getFullPathName() });
            }

            ~DropTarget() { process.kill(); }

            bool waitUntilShown()
            {
                return started
                       && runUntil ([this] { return out.getSiblingFile (out.getFileName() + ".ready").exists(); },
                                    30000);
            }

            juce::Point<int> centre() const { return bounds.getCentre(); }

            /** Waits for the next drop and returns it as the target decoded it; void when none arrived. */
            juce::var nextDrop (int timeoutMs = 5000)
            {
                juce::StringArray lines;
                runUntil (
                    [&]
                    {
                        lines = juce::StringArray::fromLines (out.loadFileAsString().trim());
                        lines.removeEmptyStrings();
                        return lines.size() > seen;
                    },
                    timeoutMs);

                if (lines.size() <= seen)
                    return {};

                return juce::JSON::parse (lines[seen++]);
            }

            juce::String output() { return process.readAllProcessOutput(); }

        private:
            juce::File out;
            juce::Rectangle<int> bounds;
            juce::ChildProcess process;
            bool started = false;
            int seen = 0;
        };

        /** A list of texts a line each, as test failures print it. */
        std::string lines (const juce::StringArray& texts) { return texts.joinIntoString ("\n").toStdString(); }

        std::string lines (const juce::var& array)
        {
            juce::StringArray texts;

            if (auto* a = array.getArray())
                for (auto& item : *a)
                    texts.add (item.toString());

            return lines (texts);
        }
    } // namespace

    class RealDragTest : public EditorTest, public ::testing::WithParamInterface<const char*>
    {
    protected:
        RealDragTest()
        {
            for (auto& c : nameCases())
                options.extraSongs.push_back (songNamed (c.songId, c.title, c.key));
        }

        void SetUp() override
        {
            EditorTest::SetUp();

            // The fixture watches drags instead of letting them reach the system; these go to the system.
            kalo::externalDragHandler() = nullptr;
            ignoreXErrorsLikeAHost();

            ASSERT_TRUE (pointer.isAvailable()) << "needs an X display with the XTEST extension";

            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
            ASSERT_GE (screen.getWidth(), 1600) << "needs a display of at least 1600x800";
            ASSERT_GE (screen.getHeight(), 800) << "needs a display of at least 1600x800";
        }

        void TearDown() override
        {
            window.reset();
            EditorTest::TearDown();
        }

        /** The editor in a window of its own at the top left of the screen, on a song's take. */
        void showOn (const std::string& songId)
        {
            processor().song = songId;
            processor().track = songId + "-take";

            if (editor == nullptr)
            {
                openReady();
                editor->setTopLeftPosition (0, 0);
                window = std::make_unique<DesktopWindow> (*editor);
            }
            else
            {
                chooseSong (songId);
            }

            ASSERT_TRUE (
                runUntil ([&] { return rows().size() == 3 && rows()[0]->getSong().id() == juce::String (songId); }));
        }

        /** Fetches every file of the take shown, as clicks on its rows do. */
        void fetchAll()
        {
            for (auto* r : rows())
                r->get();

            ASSERT_TRUE (runUntil (
                [&]
                {
                    for (auto* r : rows())
                        if (! r->isOnDisk())
                            return false;

                    return isShown ("dragAllLabel");
                }));

            pump (100);
        }

        FileRow& channelRow (const char* name)
        {
            for (auto* r : rows())
                if (r->getFileInfo().name() == name)
                    return *r;

            throw std::runtime_error ("no row");
        }

        static juce::Point<int> centreOnScreen (juce::Component& c) { return c.getScreenBounds().getCentre(); }

        FakePointer pointer;
        std::unique_ptr<DesktopWindow> window;
    };

    TEST_P (RealDragTest, EveryNameLandsDecodedToTheExactFileOnDisk)
    {
        showOn (nameCases().front().songId);
        DropTarget target (GetParam(), { editor->getRight() + 40, 100, 420, 320 }, tempHome.home());
        ASSERT_TRUE (target.waitUntilShown()) << target.output();

        for (const auto& c : nameCases())
        {
            SCOPED_TRACE (c.what);
            showOn (c.songId);
            fetchAll();

            auto& vocals = channelRow ("Vocals");
            const auto expectedOne = juce::StringArray (vocals.fetchedFile().getFullPathName());
            const auto expectedAll = juce::StringArray (vocals.fetchedFile().getFullPathName(),
                                                        channelRow ("Drums").fetchedFile().getFullPathName());

            pointer.drag (centreOnScreen (vocals), target.centre());
            const auto one = target.nextDrop();
            ASSERT_TRUE (one.isObject()) << "nothing was dropped from the row; the target said:\n" << target.output();
            EXPECT_EQ (lines (one["errors"]), "") << lines (one["uris"]);
            EXPECT_EQ (lines (one["files"]), lines (expectedOne)) << lines (one["uris"]);
            EXPECT_FALSE (editor->getTakePane().takeHint().isNotice) << "a drop that landed leaves no hint";

            pointer.drag (centreOnScreen (child (*editor, "dragAllLabel")), target.centre());
            const auto all = target.nextDrop();
            ASSERT_TRUE (all.isObject()) << "nothing was dropped from Drag all channels";
            EXPECT_EQ (lines (all["errors"]), "") << lines (all["uris"]);
            EXPECT_EQ (lines (all["files"]), lines (expectedAll)) << lines (all["uris"]);
            EXPECT_FALSE (editor->getTakePane().takeHint().isNotice);

            for (const auto& path : expectedAll)
                EXPECT_GT (juce::File (path).getSize(), 0) << "the dragged file is the one on disk";
        }
    }

    INSTANTIATE_TEST_SUITE_P (BothToolkits, RealDragTest, ::testing::Values ("gtk", "qt"),
                              [] (const auto& info) { return std::string (info.param); });

    using NothingTookTest = RealDragTest;

    TEST_F (NothingTookTest, ADragReleasedWhereNothingTakesFilesLeavesAHintAndADropClearsIt)
    {
        showOn (nameCases().front().songId);
        fetchAll();

        auto& vocals = channelRow ("Vocals");
        auto& dragAll = child (*editor, "dragAllLabel");
        const auto emptyScreen = juce::Point<int> (editor->getRight() + 300, 700);

        const juce::String nothingTookTheFiles ("Nothing took the files. Right-click it to copy their paths.");

        pointer.drag (centreOnScreen (vocals), emptyScreen);
        ASSERT_TRUE (runUntil ([&] { return editor->getTakePane().takeHint().isNotice; }, 5000));
        EXPECT_EQ (editor->getTakePane().takeHint().text, "Nothing took the file. Right-click it to copy its path.");
        EXPECT_TRUE (editor->getTakePane().takeHint().isWarning());

        pointer.drag (centreOnScreen (dragAll), emptyScreen);
        ASSERT_TRUE (runUntil ([&] { return editor->getTakePane().takeHint().text == nothingTookTheFiles; }, 5000));

        // Dropped onto the plug-in's own window, which takes no files: the same.
        pointer.drag (centreOnScreen (vocals), centreOnScreen (child (*editor, "songList")));
        EXPECT_TRUE (runUntil ([&] { return editor->getTakePane().takeHint().text != nothingTookTheFiles; }, 5000));
        EXPECT_TRUE (editor->getTakePane().takeHint().isNotice);

        // The next drag that lands takes the hint away.
        DropTarget target ("gtk", { editor->getRight() + 40, 100, 420, 320 }, tempHome.home());
        ASSERT_TRUE (target.waitUntilShown()) << target.output();
        pointer.drag (centreOnScreen (vocals), target.centre());
        ASSERT_TRUE (target.nextDrop().isObject());
        EXPECT_FALSE (editor->getTakePane().takeHint().isNotice);

        pointer.drag (centreOnScreen (dragAll), emptyScreen);
        ASSERT_TRUE (runUntil ([&] { return editor->getTakePane().takeHint().isNotice; }, 5000));
        pointer.drag (centreOnScreen (dragAll), target.centre());
        ASSERT_TRUE (target.nextDrop().isObject());
        EXPECT_FALSE (editor->getTakePane().takeHint().isNotice);

        // Another take starts afresh.
        pointer.drag (centreOnScreen (vocals), emptyScreen);
        ASSERT_TRUE (runUntil ([&] { return editor->getTakePane().takeHint().isNotice; }, 5000));
        showOn (nameCases()[1].songId);
        EXPECT_FALSE (editor->getTakePane().takeHint().isNotice);
    }
} // namespace kalo::test
