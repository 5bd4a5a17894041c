// Draws the editor window in every phase against an in-process local service and writes one PNG per picture:
//
//     xvfb-run -a kalo_snapshots [output folder]      (default: snapshots-out)
//
// Everything runs in a fresh temporary home, so no real account, token or music folder is touched.

#include "plugin/editor/ExternalDrag.h"
#include "plugin/editor/PluginEditor.h"
#include "support/DesktopWindows.h"
#include "support/FindChild.h"
#include "support/HostAudioThread.h"
#include "support/MessageLoop.h"
#include "support/RecorderProbe.h"
#include "support/TestHome.h"

#include <kalo/local/DemoLibrary.h>
#include <kalo/local/LocalService.h>

#include <iostream>
#include <optional>

namespace
{
    namespace demo = kalo::local::demo;
    using kalo::FileRow;
    using kalo::test::findChild;
    using kalo::test::runUntil;

    // Searches only the direct children of the component named filesContent for the FileRow with
    // this file key. It returns nullptr when either the container or the row is absent, and
    // callers turn that into a fail.
    FileRow* findRow (KaloEditor& editor, const char* fileKey)
    {
        if (auto* content = findChild (editor, "filesContent"))
            for (auto* c : content->getChildren())
                if (auto* row = dynamic_cast<FileRow*> (c); row != nullptr && row->getFileInfo().key() == fileKey)
                    return row;

        return nullptr;
    }

    // Holds the output folder and the running local service. Each phase method builds its own
    // processor and editor, drives them through the message loop, writes PNGs, and returns false
    // at the first step that doesn't happen.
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
            // Each phase calls this before it makes the processor and editor that should reach
            // that address.
            KaloApi::appDir().getChildFile ("server.txt").replaceWithText (address + "\n");
        }

        /** Points new clients at a port that nothing listens on: KALO can't be reached. */
        void pointAtNobody()
        {
            int deadPort = 0;
            {
                // The probe only lends a free port: the block ends and the probe is destroyed
                // before the address is written.
                kalo::local::LocalService probe;
                probe.start();
                deadPort = probe.port();
            }

            pointAt ("http://127.0.0.1:" + juce::String (deadPort));
        }

        std::unique_ptr<KaloProcessor> makeProcessor (bool signedIn)
        {
            auto processor = std::make_unique<KaloProcessor>();
            // A no-op, so when a phase starts a sign-in, nothing outside the process opens.
            processor->api.platform.openBrowser = [] (const juce::URL&) {};

            // Signed in means a freshly issued token. Otherwise the token is set to empty
            // explicitly rather than left as it was.
            if (signedIn)
                processor->api.setToken (service.issueToken());
            else
                processor->api.setToken ({});

            return processor;
        }

        /** A window open on Night Drive's first take and ready, with a host playing the processor. */
        struct TakeWindow
        {
            // Members are declared in this order so that destruction runs host, then editor, then
            // processor: both the host's thread and the editor refer to the processor.
            std::unique_ptr<KaloProcessor> processor;
            std::unique_ptr<KaloEditor> editor;
            std::unique_ptr<kalo::test::HostAudioThread> host;
        };

        // Sets song, track and takeStart before the editor exists, then waits for the ready phase.
        // A two-channel 48 kHz host is made only after that. On failure, `what` is reported and
        // nullopt is returned.
        std::optional<TakeWindow> openTake (int w, int h, double takeStart, const char* what)
        {
            TakeWindow window;
            window.processor = makeProcessor (true);
            window.processor->song = demo::nightDriveId;
            window.processor->track = demo::nightDriveTake1;
            window.processor->takeStart = takeStart;
            window.editor = std::make_unique<KaloEditor> (*window.processor);
            window.editor->setSize (w, h);

            if (! runUntil ([&] { return window.editor->getPhase() == KaloEditor::ready; }))
            {
                fail (what);
                return std::nullopt;
            }

            // The public constructor starts the host thread, so blocks run through the processor
            // from here on.
            window.host = std::make_unique<kalo::test::HostAudioThread> (*window.processor, 2, 48000.0);
            return window;
        }

        bool write (KaloEditor& editor, const juce::String& name, juce::Component* overlay = nullptr)
        {
            // Let pending repaints and layout settle, then draw the whole window.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            // The snapshot is taken at scale 1 with its children, so the PNG is exactly the
            // editor's width by height in pixels.
            auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

            // A window of its own (a dialog) is drawn over the middle of the editor, where it opens.
            if (overlay != nullptr)
            {
                juce::Graphics g (image);
                // The dialog is a desktop window, not a child of the editor, so it is snapshotted
                // on its own and centred. For a 920x620 editor and a 400x200 dialog, it lands at
                // (260, 210).
                g.drawImageAt (overlay->createComponentSnapshot (overlay->getLocalBounds(), true, 1.0f),
                               (editor.getWidth() - overlay->getWidth()) / 2,
                               (editor.getHeight() - overlay->getHeight()) / 2);
            }
            // Names carry the window size, for example 06-ready-takes-920x620.png, so the two
            // sizes that main draws never overwrite each other.
            const auto file = out.getChildFile (name + "-" + juce::String (editor.getWidth()) + "x"
                                                + juce::String (editor.getHeight()) + ".png");
            // Deleted first because FileOutputStream appends to a file that already exists.
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;

            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                return false;
            }

            // Written paths go to stdout and failures go to stderr, so a run's pictures can be
            // listed from its output.
            std::cout << file.getFullPathName() << "\n";
            return true;
        }

        // Always returns false, so a phase can report and end in one statement: return fail (...).
        bool fail (const char* what)
        {
            std::cerr << "snapshot failed: " << what << "\n";
            return false;
        }

        // Runs every phase for one window size in a fixed order and stops at the first false. The
        // number prefixes order the pictures, not the order they are made: 04 is written before
        // 03, and 23d after 24.
        bool allPhases (int w, int h)
        {
            const auto address = juce::String (service.baseUrl());
            pointAt (address);

            {
                auto processor = makeProcessor (true);
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                // No wait before writing: the picture shows whatever phase the editor is in right
                // after construction.
                if (! write (editor, "01-checking"))
                    return false;
            }

            {
                auto processor = makeProcessor (false);
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! write (editor, "02-signed-out"))
                    return false;

                // The sign-in starts from the button, as a user would, and the picture waits for
                // the approving phase.
                findChild<juce::Button> (editor, "connectButton")->triggerClick();

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::approving; }))
                    return fail ("approving");

                if (! write (editor, "04-approving"))
                    return false;

                findChild<juce::Button> (editor, "cancelButton")->triggerClick();
                // Its result isn't checked, because the pictures of this editor are already
                // written.
                runUntil ([&] { return editor.getPhase() == KaloEditor::signedOut; });
            }

            {
                auto processor = makeProcessor (false);
                // Issued and then revoked, the token is one the service now refuses. The editor
                // has to go from it to signed out, which gives the message picture.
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
                // Pointed away before the processor and editor are made, with a token kept, so the
                // editor ends offline rather than signed out.
                pointAtNobody();
                auto processor = makeProcessor (false);
                processor->api.setToken ("kept-while-offline");
                KaloEditor editor (*processor);
                editor.setSize (w, h);

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::offline; }))
                    return fail ("offline");

                if (! write (editor, "05-offline"))
                    return false;

                // Restored before the block ends, so the phases after this one reach the service
                // again.
                pointAt (address);
            }

            if (! offlineList (w, h))
                return false;

            // && evaluates left to right and stops at the first false, so a failing phase skips
            // all the later ones.
            return readyPhase (w, h) && recordingPhases (w, h) && passesListed (w, h) && inputMeter (w, h)
                   && recordingDelay (w, h) && standaloneHeader (w, h) && browsing (w, h) && fitting (w, h);
        }

        /** The songs kept from a session with KALO, shown when it can't be reached: a fetched row still drags,
            a click on one that isn't says KALO is needed. */
        bool offlineList (int w, int h)
        {
            // The first editor signs in and fetches the vocals, so that one file is on disk when
            // the offline list is drawn.
            const juce::String token (service.issueToken());
            auto online = makeProcessor (false);
            online->api.setToken (token);
            online->song = demo::nightDriveId;
            online->track = demo::nightDriveTake1;

            {
                KaloEditor editor (*online);
                editor.setSize (w, h);

                if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                    return fail ("offline list: first load");

                auto* vocals = findRow (editor, demo::nightDriveVocals);

                if (vocals == nullptr)
                    return fail ("offline list: vocals");

                // get() starts a fetch; the wait below needs both the fetch to end and the file to
                // be on disk.
                vocals->get();

                if (! runUntil ([&] { return ! vocals->isGetting() && vocals->isOnDisk(); }))
                    return fail ("offline list: fetch");
            }

            const auto address = juce::String (service.baseUrl());
            pointAtNobody();

            // The same sign-in, read from its token file as a new plug-in instance would.
            auto processor = std::make_unique<KaloProcessor>();
            // Built directly rather than with makeProcessor, which always calls setToken.
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;
            KaloEditor editor (*processor);
            editor.setSize (w, h);

            const auto ok = runUntil ([&] { return editor.getPhase() == KaloEditor::ready && editor.isOffline(); });
            // The address is restored before ok is checked, so even a failure leaves later phases
            // pointed at the service.
            pointAt (address);

            if (! ok)
                return fail ("offline list");

            if (auto* drums = findRow (editor, demo::nightDriveDrums))
            {
                // The drums weren't fetched online. Waiting for this fetch to end puts the row in
                // its offline state before the picture.
                drums->get();
                runUntil ([&] { return ! drums->isGetting(); });
            }

            return write (editor, "05b-offline-list");
        }

        bool readyPhase (int w, int h)
        {
            auto processor = makeProcessor (true);
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;
            // Tempo, play state and position are set on the processor directly. No host runs in
            // this phase, so they stay at these values for every picture.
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

            // The row in view, as it is when clicked: kept takes below may leave room for one row only.
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, vocals->getY());
            // Fetched first so the 07 picture has one row on disk beside the failed and fetching
            // ones.
            vocals->get();

            // The waveform is opened in the background: the picture shows it whole.
            if (! runUntil (
                    [&] {
                        return ! vocals->isGetting() && vocals->getWaveform() != nullptr
                               && vocals->getWaveform()->isFullyLoaded();
                    }))
                return fail ("vocals");

            kalo::local::Fault refuse;
            // times = 1 limits the 503 to the next file request, so only the bass fetch is
            // refused.
            refuse.status = 503;
            refuse.body = R"({"error":"The file is still being made. Try again in a minute."})";
            refuse.times = 1;
            service.setFault ("GET", "/api/desktop/file", refuse);
            bass->get();

            if (! runUntil ([&] { return ! bass->isGetting(); }))
                return fail ("bass");

            kalo::local::Fault slow;
            // A 4 s delay holds the drums fetch open. The picture below is written at once, so
            // drums shows fetching while bass shows its refusal.
            slow.delayMs = 4000;
            slow.times = 1;
            service.setFault ("GET", "/api/desktop/file", slow);
            drums->get();

            if (! write (editor, "07-ready-file-states"))
                return false;

            // Faults are cleared only after the drums fetch ends, since the delay was still
            // applied to it.
            runUntil ([&] { return ! drums->isGetting(); });
            service.clearFaults();

            // Every channel on disk: the drag-all control replaces the fetch-all button.
            findChild<juce::Button> (editor, "allChannelsButton")->triggerClick();

            // The wait ends once every file row is on disk and the control that replaces the
            // fetch-all button is visible.
            if (! runUntil ([&] { return findChild (editor, "dragAllLabel")->isVisible(); }))
                return fail ("all channels");

            // No take is opened: RecorderProbe only sets the state and notifies listeners.
            kalo::test::RecorderProbe::setState (processor->recorder, kalo::VocalRecorder::recording);
            // 12.3 s at the recorder's rate: 590,400 samples at 48 kHz.
            kalo::test::RecorderProbe::setSamplesRecorded (
                processor->recorder, (juce::int64) (processor->recorder.getStatus().sampleRate * 12.3));
            // The condition never holds, so this pumps the message loop for the full 150 ms. The
            // same idiom is used throughout as a timed wait.
            runUntil ([] { return false; }, 150); // one timer tick for the record button

            if (! write (editor, "08-ready-all-channels-recording"))
                return false;

            // Back to idle, since no take exists behind the recording state.
            kalo::test::RecorderProbe::setState (processor->recorder, kalo::VocalRecorder::idle);
            findChild<juce::Button> (editor, "lyricsTab")->triggerClick();
            runUntil ([&] { return editor.getPane() == KaloEditor::lyrics; });
            // lyricsPane runs only if the 09 picture was written.
            return write (editor, "09-ready-lyrics-pane") && lyricsPane (w, h);
        }

        /** The lyrics pane through a song's life: empty, loaded, edited, saving, in conflict, scored, edited
            after the score, and scored again. */
        bool lyricsPane (int w, int h)
        {
            // The editor starts on openRoadId. The pane is then moved to nightDriveId through the
            // song list, so both lyrics loads go through the pane.
            auto processor = makeProcessor (true);
            processor->song = demo::openRoadId;
            KaloEditor editor (*processor);
            editor.setSize (w, h);

            auto* lyricsEditor = dynamic_cast<juce::TextEditor*> (findChild (editor, "lyricsEditor"));
            auto click = [&] (const char* id) { dynamic_cast<juce::Button*> (findChild (editor, id))->triggerClick(); };
            // Waits until the pane reports this song id and no load is under way. The condition
            // lambda captures id by reference from this call.
            auto loaded = [&] (const char* id)
            {
                return runUntil (
                    [&] {
                        return editor.getLyricsPane().getSongId() == id
                               && ! editor.getLyricsPane().getLyricsActivity().loading;
                    });
            };
            // Walks the song column's rows and selects the matching row in the songList ListBox.
            auto select = [&] (const char* id)
            {
                auto* list = dynamic_cast<juce::ListBox*> (findChild (editor, "songList"));

                for (int i = 0; i < editor.getSongColumn().getNumRows(); ++i)
                    if (editor.getSongColumn().songAt (i).id() == id)
                        list->selectRow (i);
            };
            // setText with sendTextChangeMessage true, so the editor's listeners run as if the
            // text were typed. The 30 ms pump lets them act.
            auto type = [&] (const juce::String& text)
            {
                lyricsEditor->setText (text, true);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            };
            // Faults are keyed by the song's path. Every lyrics save and score here comes after
            // select (nightDriveId), so that song is the one faulted.
            auto lyricsPath = [] (const char* tail)
            { return KaloApi::songPath (demo::nightDriveId, tail).toStdString(); };

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("lyrics ready");

            click ("lyricsTab");

            if (! loaded (demo::openRoadId) || ! write (editor, "10-lyrics-empty"))
                return fail ("lyrics empty");

            select (demo::nightDriveId);

            if (! loaded (demo::nightDriveId) || ! write (editor, "11-lyrics-loaded"))
                return fail ("lyrics loaded");

            const auto original = lyricsEditor->getText();
            const auto edited = original + "\n\n[Outro]\nTail lights fading, one by one";
            type (edited);

            if (! write (editor, "12-lyrics-dirty"))
                return false;

            kalo::local::Fault slow;
            slow.delayMs = 3000;
            slow.times = 1;
            // A 3 s delay keeps the save under way long enough to draw 13. The next wait then lets
            // it finish before the conflict is set up.
            service.setFault ("PUT", lyricsPath ("lyrics"), slow);
            click ("saveButton");

            if (! runUntil ([&] { return editor.getLyricsPane().getLyricsActivity().saving; })
                || ! write (editor, "13-lyrics-saving"))
                return fail ("lyrics saving");

            if (! runUntil ([&] { return ! editor.getLyricsPane().getLyricsActivity().saving; }))
                return fail ("lyrics saved");

            // Someone changes the lyrics in the browser; the next save here meets the conflict.
            kalo::local::Fault conflict;
            // The body is parsed and re-serialised with allOnOneLine true, so the service answers
            // with compact JSON.
            conflict.status = 409;
            conflict.body = juce::JSON::toString (juce::JSON::parse ("{\"sections\":[{\"id\":\"b1\",\"name\":"
                                                                     "\"Verse 1\",\"text\":\"From the browser\"}],"
                                                                     "\"updatedAt\":9,\"access\":\"owner\"}"),
                                                  true)
                                .toStdString();
            conflict.times = 1;
            service.setFault ("PUT", lyricsPath ("lyrics"), conflict);
            // A fresh edit, so the save has something to send and meets the 409.
            type (edited + "\nAnd the radio hums");
            click ("saveButton");

            juce::Component* dialog = nullptr;

            // The conflict box is an AlertWindow on the desktop, not a child of the editor. The
            // loop keeps the last one in the desktop's list.
            if (! runUntil (
                    [&]
                    {
                        auto& desktop = juce::Desktop::getInstance();

                        for (int i = 0; i < desktop.getNumComponents(); ++i)
                            if (auto* d = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                                dialog = d;

                        return dialog != nullptr;
                    }))
                return fail ("lyrics conflict");

            if (! write (editor, "14-lyrics-conflict", dialog))
                return false;

            // Closing the box keeps the text; put the saved text back for the score.
            dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            // Waits up to 2 s for the box to leave the desktop; the result isn't checked.
            runUntil ([] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 2000);
            // Puts the text saved before the conflict back, so the score is taken on that text.
            type (edited);

            click ("scoreButton");
            // The score is read from the panel's score var: the wait needs it to be an object and
            // the scoring to have ended.
            auto* panel = dynamic_cast<ScorePanel*> (findChild (editor, "scorePanel"));

            if (! runUntil ([&]
                            { return panel->score.isObject() && ! editor.getLyricsPane().getLyricsActivity().scoring; })
                || ! write (editor, "15-lyrics-scored"))
                return fail ("lyrics scored");

            // Changing the text after the score is what the 16 picture shows.
            type (edited + "\nOne more line after the score");

            if (! write (editor, "16-lyrics-stale"))
                return false;

            // The same Fault is reused with times still 1, now delaying the score request by 4 s
            // so the busy state can be drawn.
            slow.delayMs = 4000;
            service.setFault ("POST", lyricsPath ("score"), slow);
            click ("scoreButton");

            if (! runUntil ([&] { return editor.getLyricsPane().getLyricsActivity().scoring; })
                || ! write (editor, "17-lyrics-busy"))
                return fail ("lyrics busy");

            runUntil ([&] { return ! editor.getLyricsPane().getLyricsActivity().scoring; });
            service.clearFaults();

            // A wide window puts the whole score beside the lyrics; once is enough.
            if (w != 920)
                return true;

            // Only the 920-wide pass reaches this, so the wide picture is drawn once per run.
            editor.setSize (1400, 1000);
            return write (editor, "18-lyrics-scored-wide");
        }

        bool click (KaloEditor& editor, const char* id)
        {
            // Returns false when no button has this id. Otherwise it clicks and pumps 20 ms so the
            // click's effects reach the screen.
            auto* button = dynamic_cast<juce::Button*> (findChild (editor, id));

            if (button == nullptr)
                return false;

            button->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return true;
        }

        /** A take armed, recorded, sent with its progress, refused and kept; then a new take asked for. */
        bool recordingPhases (int w, int h)
        {
            // Each size starts with no takes kept from the last.
            KaloApi::musicFolder().getChildFile ("Night Drive").getChildFile ("Unsent vocals").deleteRecursively();

            // The take starts at 2 s on the timeline; the editor must reach ready before the host
            // is made.
            auto window = openTake (w, h, 2.0, "ready for recording");

            if (! window)
                return false;

            auto& processor = window->processor;
            auto& editor = *window->editor;
            auto& host = *window->host;
            // Both lambdas read the recorder again on every call, so runUntil sees each change.
            const auto state = [&] { return processor->recorder.getState(); };
            const auto status = [&] { return processor->recorder.getStatus().sentence; };

            if (! click (editor, "recordButton") || ! runUntil ([&] { return state() == kalo::VocalRecorder::armed; }))
                return fail ("armed");

            // The song's lyrics, in the files' place while the take is armed and recorded.
            if (auto* lyrics = findChild<juce::Component> (editor, "singingLyrics");
                lyrics == nullptr || ! runUntil ([&] { return lyrics->isVisible(); }))
                return fail ("lyrics while recording");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "19-recording-armed"))
                return false;

            // Plays from 14.5 s with no sample limit, so recording runs until host.stop().
            host.play (14.5);

            // 576,000 samples is 12 s at the host's 48 kHz. The host runs faster than real time,
            // and the longer time-out covers slow machines.
            if (! runUntil ([&] { return processor->recorder.getSamplesRecorded() > 48000 * 12; }, 60000))
                return fail ("recording");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "20-recording"))
                return false;

            // The answer waits, so the panel shows how much has gone meanwhile.
            kalo::local::Fault slowAnswer;
            slowAnswer.delayMs = 3000;
            slowAnswer.times = 1;
            // Set before stop, so the slow answer is in place for the send that follows stopping.
            service.setFault ("POST", "/api/desktop/vocal", slowAnswer);
            host.stop();

            // A status ending in % is the progress that the 21 picture is meant to show.
            if (! runUntil ([&] { return state() == kalo::VocalRecorder::sending && status().endsWith ("%"); }))
                return fail ("sending");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "21-recording-sending"))
                return false;

            if (! runUntil ([&] { return state() == kalo::VocalRecorder::idle; }))
                return fail ("sent");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "22-recording-sent"))
                return false;

            kalo::local::Fault refuse;
            refuse.status = 503;
            refuse.body = R"({"error":"KALO is busy. Try again in a minute."})";
            refuse.times = 1;
            service.setFault ("POST", "/api/desktop/vocal", refuse);

            if (! click (editor, "recordButton"))
                return fail ("armed again");

            // Limited to 144,000 samples (3 s), so the host stops by itself. The refused send then
            // leaves the recorder failed.
            host.play (30.0, 48000 * 3);

            if (! runUntil ([&] { return state() == kalo::VocalRecorder::failed; }))
                return fail ("failed");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "23-recording-failed-kept"))
                return false;

            // Two more takes refused and kept: the panel lists three, the oldest first.
            refuse.times = 2;
            // times = 2 covers exactly the two takes in the loop below.
            service.setFault ("POST", "/api/desktop/vocal", refuse);

            for (const auto start : { 41.0, 63.5 })
            {
                // The button is enabled again at the editor's next tick.
                runUntil ([] { return false; }, 150);

                if (! click (editor, "recordButton"))
                    return fail ("armed for a kept take");

                // 48000 × start / 10 samples: 196,800 (4.1 s) for 41.0 and 304,800 (6.35 s) for
                // 63.5.
                host.play (start, (juce::int64) (48000 * (start / 10.0)));

                if (! runUntil ([&] { return state() == kalo::VocalRecorder::failed; }))
                    return fail ("kept take");
            }

            auto* kept = dynamic_cast<KeptTakesList*> (findChild (editor, "keptTakesList"));

            // Three rows: the first refused take plus the two from the loop.
            if (kept == nullptr || ! runUntil ([&] { return kept->getNumRows() == 3; }))
                return fail ("kept takes listed");

            if (! write (editor, "23b-recording-kept-takes"))
                return false;

            // One of them on its way again.
            service.setFault ("POST", "/api/desktop/vocal", slowAnswer);
            // slowAnswer still has times = 1, so only this send is delayed. A disabled send button
            // then marks it as under way.
            kept->getSendButton (0)->triggerClick();

            if (! runUntil ([&] { return ! kept->getSendButton (0)->isEnabled(); }))
                return fail ("kept take sending");

            if (! write (editor, "23c-recording-kept-sending"))
                return false;

            // The sent take leaves the list, so two rows remain.
            if (! runUntil ([&] { return kept->getNumRows() == 2; }))
                return fail ("kept take sent");

            // The request waits and then is refused, so no new take reaches the library the later pictures
            // draw, however long they take.
            kalo::local::Fault heldThenRefused;
            // A delay and a 503 in one fault on /api/audio.
            heldThenRefused.delayMs = 3000;
            heldThenRefused.status = 503;
            heldThenRefused.body = R"({"error":"KALO is busy. Try again in a minute."})";
            heldThenRefused.times = 1;
            service.setFault ("POST", "/api/audio", heldThenRefused);

            // Set without a change notification; the new-take request carries whatever the editor
            // holds.
            if (auto* notes = dynamic_cast<juce::TextEditor*> (findChild (editor, "notesEditor")))
                notes->setText ("more reverb on the chorus", false);

            if (! click (editor, "newTakeButton"))
                return fail ("new take");

            if (! write (editor, "24-new-take-busy"))
                return false;

            return true;
        }

        /** Passes kept to choose from: three sung in one arming, then one of them sent, with the offer to delete
            the others. */
        bool passesListed (int w, int h)
        {
            const auto passesFolder = KaloApi::musicFolder().getChildFile ("Night Drive").getChildFile ("Passes");
            // Cleared so each window size starts with no passes.
            passesFolder.deleteRecursively();

            auto window = openTake (w, h, 0.0, "ready for passes");

            if (! window)
                return false;

            auto& processor = window->processor;
            auto& editor = *window->editor;
            auto& host = *window->host;
            // At 0.3, the host's signal records without clipping.
            host.setInputGain (0.3f);

            auto* choice = dynamic_cast<juce::ComboBox*> (findChild (editor, "whenStoppedBox"));
            auto* passes = dynamic_cast<PassesList*> (findChild (editor, "passesList"));

            if (choice == nullptr || passes == nullptr)
                return fail ("passes controls");

            // Index 1 of whenStoppedBox. The loop below relies on each stop adding a pass and
            // leaving the recorder armed.
            choice->setSelectedItemIndex (1);

            if (! click (editor, "recordButton"))
                return fail ("armed for passes");

            // Two passes from 12.5 s and one from 30 s, each ended by the host's sample limit: 8.2
            // s is 393,600 samples.
            for (const auto& [start, seconds] :
                 { std::pair { 12.5, 8.2 }, std::pair { 12.5, 7.9 }, std::pair { 30.0, 4.4 } })
            {
                const auto before = passes->getNumPasses();
                host.play (start, (juce::int64) (48000 * seconds));

                // Both must hold before the next play: the pass is listed and the recorder is
                // armed again for the next one.
                if (! runUntil ([&] { return passes->getNumPasses() == before + 1; }, 60000)
                    || ! runUntil ([&] { return processor->recorder.getState() == kalo::VocalRecorder::armed; }))
                    return fail ("pass kept");
            }

            runUntil ([] { return false; }, 300);

            if (! write (editor, "23d-recording-passes"))
                return false;

            // The one sung best goes; the others stay, with the offer to delete them.
            processor->recorder.disarm();
            // Disarmed first, then the second pass in the list is sent.
            passes->getSendButton (1)->triggerClick();

            if (! runUntil ([&] { return passes->getNumPasses() == 2 && passes->isOfferingToDeleteOthers(); }, 60000))
                return fail ("pass sent");

            runUntil ([] { return false; }, 300);
            const auto written = write (editor, "23e-recording-pass-sent");
            // Deleted whatever write returned, so the next size starts with no passes.
            passesFolder.deleteRecursively();
            return written;
        }

        /** The input meter while a take is recorded: a voice at a good level, nothing coming in, and clipping. */
        bool inputMeter (int w, int h)
        {
            // Leftover unsent vocals are removed so this take starts from an empty list.
            KaloApi::musicFolder().getChildFile ("Night Drive").getChildFile ("Unsent vocals").deleteRecursively();

            auto window = openTake (w, h, 0.0, "ready for the meter");

            if (! window)
                return false;

            auto& processor = window->processor;
            auto& editor = *window->editor;
            auto& host = *window->host;
            host.setInputGain (0.3f);
            click (editor, "recordButton");
            // Recording starts from 0 s with no limit; host.stop() below ends it.
            host.play (0.0);

            // 96,000 samples, 2 s at 48 kHz, before the first meter picture.
            if (! runUntil ([&] { return processor->recorder.getSamplesRecorded() > 48000 * 2; }, 60000))
                return fail ("meter signal");

            runUntil ([] { return false; }, 300);

            if (! write (editor, "31-meter-signal"))
                return false;

            const auto& panel = editor.getRecordPanel();
            // A gain of 0 makes every input block silent until the gain changes.
            host.setInputGain (0.0f);

            if (! runUntil ([&] { return panel.getInputWarning().startsWith ("No sound"); }, 60000))
                return fail ("meter silent");

            // The held marks of the last sound have fallen away.
            runUntil ([] { return false; }, 2500);

            if (! write (editor, "32-meter-silent"))
                return false;

            // Above 1.12, the host's signal clips.
            host.setInputGain (1.2f);

            if (! runUntil ([&] { return panel.getInputWarning().contains ("clipping"); }))
                return fail ("meter clipping");

            runUntil ([] { return false; }, 300);
            const auto written = write (editor, "33-meter-clipping");

            // The take ends without reaching KALO's list of vocals.
            kalo::local::Fault refuse;
            // A one-time 503 with no body, so stopping leaves the take failed. Faults are cleared
            // and the unsent vocals deleted straight after.
            refuse.status = 503;
            refuse.times = 1;
            service.setFault ("POST", "/api/desktop/vocal", refuse);
            host.stop();
            runUntil ([&] { return processor->recorder.getState() == kalo::VocalRecorder::failed; });
            service.clearFaults();
            KaloApi::musicFolder().getChildFile ("Night Drive").getChildFile ("Unsent vocals").deleteRecursively();
            // The result of the 33 picture, returned only after the cleanup has run.
            return written;
        }

        /** The recording delay: asked before it is measured, measuring through a looped-back interface, then in
            use, and said stale once the host runs at another block size. */
        bool recordingDelay (int w, int h)
        {
            // With no saved delay, the panel starts by asking for a measurement.
            kalo::RecordingDelay::settingsFile().deleteFile();

            auto processor = makeProcessor (true);
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;

            KaloEditor editor (*processor);
            editor.setSize (w, h);

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("ready for the delay");

            // 256-sample blocks. With the loop's 320 extra samples, a sample comes back 256 + 320
            // = 576 samples after it was played.
            auto host = std::make_unique<kalo::test::HostAudioThread> (*processor, 2, 48000.0, 256);
            kalo::test::HostAudioThread::Loop cable;
            cable.extraSamples = 320;
            host->setLoop (cable);
            // The first click asks; the second, after the 40 picture, starts measuring.
            click (editor, "measureButton");
            runUntil ([] { return false; }, 150);

            if (! write (editor, "40-delay-asking"))
                return false;

            click (editor, "measureButton");
            runUntil ([] { return false; }, 150);

            if (! write (editor, "41-delay-measuring"))
                return false;

            // Both must hold: measuring has ended, and the delay in use is the measured one rather
            // than another source.
            if (! runUntil ([&] { return ! processor->recordingDelay.isMeasuring(); }, 60000)
                || processor->recordingDelay.inUse().source != kalo::DelayInUse::Source::measured)
                return fail ("delay measured");

            runUntil ([] { return false; }, 150);

            if (! write (editor, "42-delay-in-use"))
                return false;

            // The host is destroyed before prepareToPlay at 44.1 kHz with 1024-sample blocks, so
            // its thread isn't running blocks while the processor is prepared again.
            host.reset();
            processor->prepareToPlay (44100.0, 1024);
            // Showing the take again makes the panel read the delay at the new settings.
            editor.getRecordPanel().showTake (editor.currentSong(), editor.currentTake());
            runUntil ([] { return false; }, 300);
            const auto written = write (editor, "43-delay-stale");
            kalo::RecordingDelay::settingsFile().deleteFile();
            // The saved delay is deleted after writing, so the other window size asks again.
            return written;
        }

        /** The standalone app's header: Play and the position instead of the DAW's status. */
        bool standaloneHeader (int w, int h)
        {
            // The type applies to processors built while it is set, so it is reset at once and
            // later phases get plug-in processors again.
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
            auto processor = makeProcessor (true);
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;

            KaloEditor editor (*processor);
            editor.setSize (w, h);

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("standalone ready");

            // Declared after the editor, so it is destroyed first on return, while the processor
            // it calls still exists.
            kalo::test::HostAudioThread host (*processor, 2, 48000.0);
            click (editor, "recordButton");
            // The transport button plays here in place of a host transport. 4 s is 192,000
            // samples.
            click (editor, "transportButton");

            if (! runUntil ([&] { return processor->recorder.getSamplesRecorded() > 48000 * 4; }, 60000))
                return fail ("standalone recording");

            runUntil ([] { return false; }, 150);
            const auto written = write (editor, "25-standalone-recording");
            click (editor, "transportButton");
            // A second click stops the transport; the wait lets the take finish before the editor
            // goes.
            runUntil ([&] { return processor->recorder.getState() == kalo::VocalRecorder::idle; });
            return written;
        }

        /** Finding, seeing and hearing takes: fetches with progress, waveforms, a preview, the search. */
        bool browsing (int w, int h)
        {
            // Nothing of this song is on disk yet, whichever size is drawn first.
            KaloApi::musicFolder().getChildFile (demo::openRoadTitle).deleteRecursively();

            // The song's folder was deleted just above, so every row starts unfetched.
            auto processor = makeProcessor (true);
            processor->song = demo::openRoadId;
            processor->track = demo::openRoadTake1;
            // Prepared by hand because the preview below is driven by direct processBlock calls,
            // not by a host thread.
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
            // 16 KiB every 60 ms is about 273,000 bytes per second. With no length, the bass row
            // can show only bytes received.
            trickle.dripChunkBytes = 16384;
            trickle.dripDelayMs = 60;
            trickle.withoutLength = true;
            service.setFault ("GET", "/api/desktop/file", trickle);
            bass->get();

            if (! runUntil ([&] { return bass->hasProgress(); }))
                return fail ("bass progress");

            trickle.withoutLength = false;
            // The same trickle, now with a length, for the vocals and guitar fetches, so they show
            // a share.
            service.setFault ("GET", "/api/desktop/file", trickle);
            // The row in view, as it is when clicked: kept takes below may leave room for one row only.
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, vocals->getY());
            // Fetched first, so it is shown in view while fetching.
            vocals->get();
            // The 700 ms head start leaves vocals further along than guitar in the picture.
            runUntil ([] { return false; }, 700);
            guitar->get();

            // guitar past 20% and bass past 300,000 bytes. At the trickle's rate, bass alone needs
            // over a second.
            if (! runUntil ([&] { return guitar->downloadShare() > 0.2 && bass->getBytesReceived() > 300000; }))
                return fail ("fetch progress");

            // A narrow window shows one row at a time: the first one fetching.
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, vocals->getY());

            // The view is moved to the first fetching row again just before drawing.
            if (! write (editor, "26-browse-fetching-progress"))
                return false;

            if (! runUntil ([&] { return ! bass->isGetting() && ! vocals->isGetting() && ! guitar->isGetting(); }))
                return fail ("fetches end");

            service.clearFaults();
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, 0);
            // mix plus the all-channels button fetch every row, and the picture waits for every
            // waveform.
            mix->get();
            findChild<juce::Button> (editor, "allChannelsButton")->triggerClick();

            auto waveformsDrawn = [&]
            {
                // The drums row is looked up afresh. A missing row counts as not drawn, so the
                // wait runs to its time-out.
                for (auto* row : { mix, vocals, guitar, bass, findRow (editor, demo::openRoadDrums) })
                    if (row == nullptr || row->getWaveform() == nullptr || ! row->getWaveform()->isFullyLoaded())
                        return false;

                return true;
            };

            if (! runUntil (waveformsDrawn))
                return fail ("waveforms");

            if (! write (editor, "27-browse-fetched-waveforms"))
                return false;

            // A drag of the vocals that nothing took leaves its hint above the files.
            vocals->onNothingTook();

            // onNothingTook is called directly, as if a drag had ended with no taker.
            if (! write (editor, "27b-browse-nothing-took"))
                return false;

            // Called before the preview so the next picture is drawn with the drag hint no longer
            // pending.
            vocals->onDragStarted();

            // A preview a third of the way through: the audio callback moves it on. Its row is in view, as
            // it is when clicked.
            vocals->togglePreview();
            // Scrolled after the preview starts, so the row is in view for the picture.
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, vocals->getY());
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;

            if (! runUntil (
                    [&]
                    {
                        // Each time runUntil tests the condition, the message thread runs one
                        // 2×512 block on a cleared buffer in place of an audio callback. This
                        // continues until a third of the preview has played.
                        block.clear();
                        processor->processBlock (block, midi);
                        return processor->previewPlayer.playedFraction() > 0.33;
                    }))
                return fail ("preview");

            if (! write (editor, "28-browse-previewing"))
                return false;

            // Stopped so no preview runs during the search pictures.
            processor->previewPlayer.stop();

            auto search = [&] (const char* text)
            {
                // setText with notification, so the filter runs; the 50 ms pump lets the list
                // update.
                findChild<juce::TextEditor> (editor, "searchField")->setText (text, true);
                runUntil ([] { return false; }, 50);
            };

            // Tempos that keep the selected song in the list, highlighted, with a few others.
            search ("bpm:70-95");

            if (! write (editor, "29-browse-search-filter"))
                return false;

            search ("key:C#m");
            // A key search that matches nothing ends the phase with its picture.
            return write (editor, "30-browse-search-no-match");
        }

        /** A take fitted to the DAW's tempo and another key: the choice, a row rendering, a row gone stale. */
        bool fitting (int w, int h)
        {
            // No copy rendered for the other size: each size shows a render under way.
            for (auto& copy : KaloApi::musicFolder()
                                  .getChildFile ("Night Drive")
                                  .findChildFiles (juce::File::findFiles, false, "* (*).wav"))
                copy.deleteFile();

            // The pattern "* (*).wav" matches the rendered copies, so each size starts with none
            // and shows a render under way.
            auto processor = makeProcessor (true);
            processor->song = demo::nightDriveId;
            processor->track = demo::nightDriveTake1;
            // A tempo of 118 is set before the editor opens. Changing it to 120 later is what
            // makes the rendered copy stale.
            processor->bpm = 118.0;

            KaloEditor editor (*processor);
            editor.setSize (w, h);

            if (! runUntil ([&] { return editor.getPhase() == KaloEditor::ready; }))
                return fail ("fit ready");

            auto* fitButton = findChild<juce::Button> (editor, "fitTempoButton");
            auto* keyBox = findChild<juce::ComboBox> (editor, "keyBox");
            auto* vocals = findRow (editor, demo::nightDriveVocals);

            // Each control is checked before use, and the wait needs the fit button to be visible
            // before it is clicked.
            if (fitButton == nullptr || keyBox == nullptr || vocals == nullptr
                || ! runUntil ([&] { return fitButton->isVisible(); }))
                return fail ("fit controls");

            click (editor, "fitTempoButton");
            keyBox->setSelectedId (2 + 0, juce::sendNotificationSync); // C, in the take's mode

            if (! write (editor, "34-fit-chosen"))
                return false;

            // The row in view, as it is when clicked: kept takes below may leave room for one row only.
            findChild<juce::Viewport> (editor, "filesViewport")->setViewPosition (0, vocals->getY());
            // Fetching with a fit chosen starts a render. The wait needs it past 30% before the 35
            // picture.
            vocals->get();

            if (! runUntil ([&] { return vocals->isFitting() && vocals->fitShare() > 0.3; }, 60000)
                || ! write (editor, "35-fit-rendering"))
                return fail ("fit rendering");

            if (! runUntil ([&] { return ! vocals->isFitting() && vocals->isOnDisk(); }, 60000))
                return fail ("fit rendered");

            // The tempo moves after the render, so the row must turn stale.
            processor->bpm = 120.0;

            if (! runUntil ([&] { return vocals->isStale(); }))
                return fail ("fit stale");

            if (! write (editor, "36-fit-stale"))
                return false;

            // Another key: the play button is heard at once, fitted live, while the copy renders.
            keyBox->setSelectedId (2 + 2, juce::sendNotificationSync);
            // The preview starts while the new key's copy renders, so the wait needs both
            // previewing and fitting.
            vocals->togglePreview();

            if (! runUntil ([&] { return vocals->isPreviewing() && vocals->isFitting(); })
                || ! write (editor, "44-fit-preview-starting"))
                return fail ("fit preview starting");

            // Play-along is checked on the preview player itself, along with the row still
            // previewing.
            click (editor, "playAlongButton");

            if (! runUntil ([&] { return processor->previewPlayer.isPlayingAlong() && vocals->isPreviewing(); })
                || ! write (editor, "45-play-along"))
                return fail ("play along");

            return true;
        }

    private:
        // The service is a reference: main's LocalService outlives this object.
        juce::File out;
        kalo::local::LocalService& service;
    };
} // namespace

int main (int argc, char** argv)
{
    // A relative argument is resolved against the working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "snapshots-out");
    out.createDirectory();

    // Declared first, so destroyed last: the environment is restored and the folder deleted only
    // after the service and JUCE have shut down.
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    kalo::test::ignoreXErrorsLikeAHost();

    kalo::local::LocalService service;

    // Without the service, no phase can run, so the tool exits with 1 before drawing anything.
    if (! service.start())
    {
        std::cerr << "the local service did not start\n";
        return 1;
    }

    // One Snapshots object for both sizes; every phase makes its own processors.
    Snapshots snapshots (out, service);

    for (auto [w, h] : { std::pair { 920, 620 }, std::pair { 720, 560 } })
        if (! snapshots.allPhases (w, h))
            return 1;

    // Reached only when every phase of both sizes succeeded.
    return 0;
}
