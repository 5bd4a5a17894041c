// Draws the editor window in every phase against an in-process local service and writes one PNG per picture:
//
//     xvfb-run -a kalo_snapshots [output folder]      (default: snapshots-out)
//
// Everything runs in a fresh temporary home, so no real account, token or music folder is touched.

#include "plugin/PluginEditor.h"
#include "support/FindChild.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <kalo/local/DemoLibrary.h>
#include <kalo/local/LocalService.h>

#include <iostream>

namespace
{
    namespace demo = kalo::local::demo;
    using kalo::test::findChild;
    using kalo::test::runUntil;

    FileRow* findRow (KaloEditor& editor, const char* fileKey)
    {
        if (auto* content = findChild (editor, "filesContent"))
            for (auto* c : content->getChildren())
                if (auto* row = dynamic_cast<FileRow*> (c); row != nullptr && row->file["file"].toString() == fileKey)
                    return row;

        return nullptr;
    }

    class Snapshots
    {
    public:
        Snapshots (juce::File folder, kalo::local::LocalService& s)
            : out (std::move (folder))
            , service (s)
        {
        }

        void pointAt (const juce::String& address)
        {
            KaloApi::appDir().getChildFile ("server.txt").replaceWithText (address + "\n");
        }

        std::unique_ptr<KaloProcessor> makeProcessor (bool signedIn)
        {
            auto processor = std::make_unique<KaloProcessor>();
            processor->api.platform.openBrowser = [] (const juce::URL&) {};

            if (signedIn)
                processor->api.setToken (service.issueToken());
            else
                processor->api.setToken ({});

            return processor;
        }

        bool write (KaloEditor& editor, const juce::String& name)
        {
            // Let pending repaints and layout settle, then draw the whole window.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto file = out.getChildFile (name + "-" + juce::String (editor.getWidth()) + "x"
                                                + juce::String (editor.getHeight()) + ".png");
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;

            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                return false;
            }

            std::cout << file.getFullPathName() << "\n";
            return true;
        }

        bool fail (const char* what)
        {
            std::cerr << "snapshot failed: " << what << "\n";
            return false;
        }

        bool allPhases (int w, int h)
        {
            const auto address = juce::String (service.baseUrl());
            pointAt (address);

            {
                auto processor = makeProcessor (true);
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! write (editor, "01-checking"))
                    return false;
            }

            {
                auto processor = makeProcessor (false);
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! write (editor, "02-signed-out"))
                    return false;

                findChild<juce::Button> (editor, "connectButton")->triggerClick();

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::approving; }))
                    return fail ("approving");

                if (! write (editor, "04-approving"))
                    return false;

                findChild<juce::Button> (editor, "cancelButton")->triggerClick();
                runUntil ([&] { return editor.getPhase() == KaloEditor::signedOut; });
            }

            {
                auto processor = makeProcessor (false);
                const auto token = service.issueToken();
                service.revoke (token);
                processor->api.setToken (token);
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::signedOut; }))
                    return fail ("disconnected");

                if (! write (editor, "03-signed-out-message"))
                    return false;
            }

            {
                // Nothing listens on this port.
                int deadPort = 0;
                {
                    kalo::local::LocalService probe;
                    probe.start();
                    deadPort = probe.port();
                }

                pointAt ("http://127.0.0.1:" + juce::String (deadPort));
                auto processor = makeProcessor (false);
                processor->api.setToken ("kept-while-offline");
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::offline; }))
                    return fail ("offline");

                if (! write (editor, "05-offline"))
                    return false;

                pointAt (address);
            }

            return readyPhase (w, h);
        }

        bool readyPhase (int w, int h)
        {
            auto processor = makeProcessor (true);
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;
            processor->bpm = 120.0;
            processor->playing = true;
            processor->positionSeconds = 42.25;

            KaloEditor editor (*processor);
            editor.setSize (w, h);

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("ready");

            if (! write (editor, "06-ready-takes"))
                return false;

            // One row of each kind: on disk, failed, fetching, not fetched.
            auto* vocals = findRow (editor, demo::nightDriveVocals);
            auto* bass = findRow (editor, demo::nightDriveBass);
            auto* drums = findRow (editor, demo::nightDriveDrums);

            if (vocals == nullptr || bass == nullptr || drums == nullptr)
                return fail ("rows");

            vocals->get();

            if (! runUntil ([&] { return ! vocals->getting; }))
                return fail ("vocals");

            kalo::local::Fault refuse;
            refuse.status = 503;
            refuse.body = R"({"error":"The file is still being made. Try again in a minute."})";
            refuse.times = 1;
            service.setFault ("GET", "/api/desktop/file", refuse);
            bass->get();

            if (! runUntil ([&] { return ! bass->getting; }))
                return fail ("bass");

            kalo::local::Fault slow;
            slow.delayMs = 4000;
            slow.times = 1;
            service.setFault ("GET", "/api/desktop/file", slow);
            drums->get();

            if (! write (editor, "07-ready-file-states"))
                return false;

            runUntil ([&] { return ! drums->getting; });
            service.clearFaults();

            // Every channel on disk: the drag-all control replaces the fetch-all button.
            findChild<juce::Button> (editor, "allChannelsButton")->triggerClick();

            if (! runUntil ([&] { return findChild (editor, "dragAllLabel")->isVisible(); }))
                return fail ("all channels");

            processor->recordState = KaloProcessor::recording;
            processor->samplesRecorded = (juce::int64) (processor->sampleRate * 12.3);
            runUntil ([] { return false; }, 150); // one timer tick for the record button

            if (! write (editor, "08-ready-all-channels-recording"))
                return false;

            processor->recordState = KaloProcessor::idle;
            findChild<juce::Button> (editor, "lyricsTab")->triggerClick();
            runUntil ([&] { return editor.getPane() == KaloEditor::lyrics; });
            return write (editor, "09-ready-lyrics-pane");
        }

    private:
        juce::File out;
        kalo::local::LocalService& service;
    };
} // namespace

int main (int argc, char** argv)
{
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "snapshots-out");
    out.createDirectory();

    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    kalo::local::LocalService service;

    if (! service.start())
    {
        std::cerr << "the local service did not start\n";
        return 1;
    }

    Snapshots snapshots (out, service);

    for (auto [w, h] : { std::pair { 920, 620 }, std::pair { 720, 560 } })
        if (! snapshots.allPhases (w, h))
            return 1;

    return 0;
}
