// Draws the editor window in every phase against an in-process local service and writes one PNG per picture:
//
//     xvfb-run -a kalo_snapshots [output folder]      (default: snapshots-out)
//
// Everything runs in a fresh temporary home, so no real account, token or music folder is touched.

#include "plugin/PluginEditor.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <kalo/local/DemoLibrary.h>
#include <kalo/local/LocalService.h>

#include <iostream>

namespace
{
    namespace demo = kalo::local::demo;
    using kalo::test::runUntil;

    juce::Component* findChild (juce::Component& root, const juce::String& id)
    {
        for (auto* c : root.getChildren())
        {
            if (c->getComponentID() == id)
                return c;

            if (auto* found = findChild (*c, id))
                return found;
        }

        return nullptr;
    }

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

                dynamic_cast<juce::Button*> (findChild (editor, "connectButton"))->triggerClick();

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::approving; }))
                    return fail ("approving");

                if (! write (editor, "04-approving"))
                    return false;

                dynamic_cast<juce::Button*> (findChild (editor, "cancelButton"))->triggerClick();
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
            dynamic_cast<juce::Button*> (findChild (editor, "allChannelsButton"))->triggerClick();

            if (! runUntil ([&] { return findChild (editor, "dragAllLabel")->isVisible(); }))
                return fail ("all channels");

            processor->recordState = KaloProcessor::recording;
            processor->samplesRecorded = (juce::int64) (processor->sampleRate * 12.3);
            runUntil ([] { return false; }, 150); // one timer tick for the record button

            if (! write (editor, "08-ready-all-channels-recording"))
                return false;

            processor->recordState = KaloProcessor::idle;
            dynamic_cast<juce::Button*> (findChild (editor, "lyricsTab"))->triggerClick();
            runUntil ([&] { return editor.getPane() == KaloEditor::lyrics; });

            if (! write (editor, "09-ready-lyrics-pane"))
                return false;

            return browsing (w, h);
        }

        /** Finding, seeing and hearing takes: fetches with progress, waveforms, a preview, the search. */
        bool browsing (int w, int h)
        {
            // Nothing of this song is on disk yet, whichever size is drawn first.
            juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                .getChildFile ("KALO")
                .getChildFile (demo::openRoadTitle)
                .deleteRecursively();

            auto processor = makeProcessor (true);
            processor->song = demo::openRoadId;
            processor->track = demo::openRoadTake1;
            processor->prepareToPlay (48000.0, 512);

            KaloEditor editor (*processor);
            editor.setSize (w, h);

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("browse ready");

            auto* mix = findRow (editor, demo::openRoadMix);
            auto* vocals = findRow (editor, demo::openRoadVocals);
            auto* guitar = findRow (editor, demo::openRoadGuitar);
            auto* bass = findRow (editor, demo::openRoadBass);

            if (mix == nullptr || vocals == nullptr || guitar == nullptr || bass == nullptr)
                return fail ("browse rows");

            // Trickling downloads: one without a length (bytes so far), two with (their share).
            kalo::local::Fault trickle;
            trickle.dripChunkBytes = 16384;
            trickle.dripDelayMs = 60;
            trickle.withoutLength = true;
            service.setFault ("GET", "/api/desktop/file", trickle);
            bass->get();

            if (! runUntil ([&] { return bass->progressArrived; }))
                return fail ("bass progress");

            trickle.withoutLength = false;
            service.setFault ("GET", "/api/desktop/file", trickle);
            vocals->get();
            runUntil ([] { return false; }, 700);
            guitar->get();

            if (! runUntil ([&] { return guitar->downloadShare() > 0.2 && bass->bytesReceived > 300000; }))
                return fail ("fetch progress");

            if (! write (editor, "10-browse-fetching-progress"))
                return false;

            if (! runUntil ([&] { return ! bass->getting && ! vocals->getting && ! guitar->getting; }))
                return fail ("fetches end");

            service.clearFaults();
            mix->get();
            dynamic_cast<juce::Button*> (findChild (editor, "allChannelsButton"))->triggerClick();

            auto waveformsDrawn = [&]
            {
                for (auto* row : { mix, vocals, guitar, bass, findRow (editor, demo::openRoadDrums) })
                    if (row == nullptr || row->getWaveform() == nullptr || ! row->getWaveform()->isFullyLoaded())
                        return false;

                return true;
            };

            if (! runUntil (waveformsDrawn))
                return fail ("waveforms");

            if (! write (editor, "11-browse-fetched-waveforms"))
                return false;

            // A preview a third of the way through: the audio callback moves it on. Its row is in view, as
            // it is when clicked.
            vocals->togglePreview();
            dynamic_cast<juce::Viewport*> (findChild (editor, "filesViewport"))->setViewPosition (0, vocals->getY());
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;

            if (! runUntil (
                    [&]
                    {
                        block.clear();
                        processor->processBlock (block, midi);
                        return processor->previewPlayer.playedFraction() > 0.33;
                    }))
                return fail ("preview");

            if (! write (editor, "12-browse-previewing"))
                return false;

            processor->previewPlayer.stop();

            auto search = [&] (const char* text)
            {
                dynamic_cast<juce::TextEditor*> (findChild (editor, "searchField"))->setText (text, true);
                runUntil ([] { return false; }, 50);
            };

            search ("bpm:80-130");

            if (! write (editor, "13-browse-search-filter"))
                return false;

            search ("key:C#m");
            return write (editor, "14-browse-search-no-match");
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
