#pragma once

#include "client/ClientFixture.h"
#include "plugin/editor/ExternalDrag.h"
#include "plugin/editor/PluginEditor.h"
#include "support/FindChild.h"

#include <memory>
#include <vector>

namespace kalo::test
{
    /** Finds a component anywhere below root by its component ID; fails the test when it is missing. */
    template<typename ComponentType = juce::Component>
    ComponentType& child (juce::Component& root, const juce::String& id)
    {
        if (auto* found = findChild<ComponentType> (root, id))
            return *found;

        throw std::runtime_error (("no component " + id).toStdString());
    }

    /** A component's bounds in the window's coordinates, whichever of its panels holds it. */
    inline juce::Rectangle<int> boundsIn (juce::Component& root, const juce::String& id)
    {
        auto& c = child (root, id);
        return root.getLocalArea (&c, c.getLocalBounds());
    }

    /** One external drag as the plug-in started it. */
    struct RecordedDrag
    {
        juce::StringArray paths;
        juce::Component* source = nullptr;
    };

    /** A processor pointed at the local service, an editor on it, and watchers on the browser and the drags. */
    class EditorTest : public ClientTest
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** Builds the processor (after server.txt exists) if needed, and returns it. */
        KaloProcessor& processor();

        /** Stores a fresh service token in the processor's client. */
        void signInProcessor();

        /** Opens a new editor window (closing an earlier one first). */
        KaloEditor& openEditor (int width = 920, int height = 620);
        void closeEditor();

        /** Opens the editor signed in and waits until the songs are shown. */
        KaloEditor& openReady (int width = 920, int height = 620);

        bool waitForPhase (KaloEditor::Phase, int timeoutMs = 20000);

        /** Clicks a button by its component ID and lets the click arrive. */
        void click (const juce::String& id);

        /** Selects the song with this id in the list, as a click on its row does. */
        void chooseSong (const juce::String& songId);

        /** The file rows of the files pane, in order. */
        /** Clicks a row (press and release without moving) and waits until its fetch has ended. */
        void fetch (FileRow& r);

        std::vector<FileRow*> rows();
        FileRow& row (const juce::String& fileKey);

        bool isShown (const juce::String& id);

        /** How many times the file with this key was asked of the service. */
        size_t downloadsOf (const juce::String& fileKey) const;

        /** Clicks a row and notes each different second line it shows until it has neither a fetch nor a
            render of its fitted copy under way; shares (when given) hears the fetch's share as it grows. */
        juce::StringArray fetchWatchingStatus (FileRow& r, std::vector<double>* shares = nullptr);

        /** A mouse gesture on a component: press at `from`, then events at the given points. */
        static juce::MouseEvent mouseEvent (juce::Component&, juce::Point<float> downAt, juce::Point<float> now,
                                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                            bool wasDragged = false);

        std::unique_ptr<KaloProcessor> proc;
        std::unique_ptr<KaloEditor> editor;
        std::vector<juce::URL> browserPages;
        std::vector<juce::File> openedFolders; // opened as folders
        std::vector<juce::File> shownInFolder; // files shown in their folder
        std::vector<RecordedDrag> drags;
    };
} // namespace kalo::test
