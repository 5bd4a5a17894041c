#include "plugin/editor/FileRow.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/ExternalDrag.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"
#include "plugin/editor/PopupMenus.h"
#include "plugin/audio/PreviewPlayer.h"
#include "service/KaloApi.h"

#include <utility>

namespace kalo
{
    namespace
    {
        const juce::Colour rowFill { 0xff1c1713 };
        const juce::Colour onDiskOutline { 0xff4a3b2e };
        const juce::Colour gettingDot { 0xffffd23f };
        const juce::Colour idleDot { 0xff3a322a };

        // The waveform sits behind the text: the row's accent, faint enough for the text to stay readable.
        const juce::Colour waveformColour { kalo::flare.withAlpha (0.2f) };
        const juce::Colour playedColour { kalo::flare.withAlpha (0.32f) };
        const juce::Colour playheadColour { kalo::paper.withAlpha (0.8f) };

        constexpr int playButtonSize = 28;
        constexpr int playButtonMargin = 10;
        constexpr int progressBarHeight = 2;
        constexpr int playheadHz = 30;
        constexpr int fitProgressHz = 10;

        const char* const cantPlay = "This file can't be played.";

        /** Draws a line of the row's text; over a waveform, with a rim of the row's fill around every letter,
            so that the text stays readable wherever the waveform is loud. */
        void drawRowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                          bool overWaveform)
        {
            if (overWaveform)
            {
                g.setColour (rowFill.withAlpha (0.8f));

                for (const auto& offset : { juce::Point<int> (-1, 0), juce::Point<int> (1, 0), juce::Point<int> (0, -1),
                                            juce::Point<int> (0, 1) })
                    kalo::drawText (g, text, area + offset, juce::Justification::centredLeft);
            }

            g.setColour (colour);
            kalo::drawText (g, text, area, juce::Justification::centredLeft);
        }
    } // namespace

    //==============================================================================
    /** The small round button of a fetched row: a triangle to start hearing the file, a square to stop. */
    class FileRow::PlayButton final : public juce::Button
    {
    public:
        PlayButton()
            : juce::Button ("Play")
        {
            // Space on the row does the same; one stop per row keeps Tab quick.
            setWantsKeyboardFocus (false);
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
        }

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override
        {
            const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
            const auto on = getToggleState();
            const auto accent = highlighted ? kalo::ember : kalo::flare;

            g.setColour (on || down ? accent : kalo::ink);
            g.fillEllipse (bounds);
            g.setColour (accent);
            g.drawEllipse (bounds, 1.0f);

            const auto centre = bounds.getCentre();
            g.setColour (on || down ? kalo::ink : accent);

            if (on)
            {
                g.fillRect (juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre));
                return;
            }

            juce::Path triangle;
            triangle.addTriangle (centre.x - 3.5f, centre.y - 5.5f, centre.x - 3.5f, centre.y + 5.5f, centre.x + 6.0f,
                                  centre.y);
            g.fillPath (triangle);
        }
    };

    //==============================================================================
    /** Tells a screen reader what the row is (the file's name), its kind and state, and lets it press the row. */
    class FileRow::Accessibility final : public juce::AccessibilityHandler
    {
    public:
        explicit Accessibility (FileRow& r)
            : juce::AccessibilityHandler (
                r, juce::AccessibilityRole::button,
                juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&r] { r.activate(); }))
            , row (r)
        {
        }

        juce::String getTitle() const override { return row.file.name(); }
        juce::String getDescription() const override { return row.accessibleDescription(); }

    private:
        FileRow& row;
    };

    //==============================================================================
    FileRow::FileRow (SongRecord s, SongTake t, TakeFileInfo f, FileRowLink l, std::function<void()> changed)
        : song (std::move (s))
        , take (std::move (t))
        , file (std::move (f))
        , link (std::move (l))
        , onChange (std::move (changed))
        , playButton (std::make_unique<PlayButton>())
    {
        // The outline of a fetched row lights up under the mouse.
        setRepaintsOnMouseActivity (true);
        setWantsKeyboardFocus (true);

        playButton->onClick = [this] { togglePreview(); };
        addChildComponent (*playButton);

        link.preview.addChangeListener (this);
    }

    FileRow::~FileRow()
    {
        link.preview.removeChangeListener (this);

        // A copy half rendered is no use to anyone: the render stops with its row and leaves nothing.
        stopFit();

        // A preview belongs to its row: it ends when the row goes (another take, another format, a closed window).
        if (isPreviewing() && ! link.preview.isBacking())
            link.preview.stop();
    }

    FileRow::State FileRow::state() const
    {
        // A fetch or a render is what the row is while it lasts; once it ends, the files on disk say what it holds.
        if (current == State::fetching || current == State::fitting)
            return current;

        if (isStale())
            return State::stale;

        if (isOnDisk())
            return wantsFit() ? State::fitted : State::onDisk;

        return current == State::failed ? State::failed : State::notFetched;
    }

    bool FileRow::isOnDisk() const { return handedFile().existsAsFile(); }

    juce::File FileRow::originalFile() const
    {
        return local != juce::File() ? local : link.api.targetFor (song.json(), take.json(), file.json(), link.wav);
    }

    juce::File FileRow::handedFile() const
    {
        if (! wantsFit())
            return local;

        if (const auto copy = kalo::fittedCopyOf (originalFile(), wantedFit); copy.existsAsFile())
            return copy;

        return isStale() ? fitted : juce::File();
    }

    bool FileRow::isStale() const
    {
        return wantedFit.changesTempo() && renderedFit.changesTempo() && renderedFit.toTempo != wantedFit.toTempo
               && renderedFit.toKey == wantedFit.toKey && fitted.existsAsFile()
               && ! kalo::fittedCopyOf (originalFile(), wantedFit).existsAsFile();
    }

    bool FileRow::isMix() const { return file.isMix(); }

    juce::File FileRow::heardFile() const
    {
        // Playing along, a copy fitted to the DAW's last tempo would be out of time: the fit to its tempo now is
        // heard live instead, while the stale copy still drags until a click renders the new one.
        const auto handed = handedFile();
        const auto inTime = link.playAlong && isStale();

        if ((handed != juce::File() && ! inTime) || ! wantsFit() || ! local.existsAsFile())
            return handed;

        return kalo::fittedCopyOf (local, wantedFit);
    }

    PreviewPlayer::Source FileRow::previewSource() const
    {
        const auto heard = heardFile();

        if (heard.existsAsFile() || heard == local)
            return heard;

        return { heard, local, wantedFit.settings (kalo::isVocal (file)) };
    }

    bool FileRow::isPreviewing() const
    {
        const auto heard = heardFile();
        return heard != juce::File() && link.preview.isPlaying (heard);
    }

    juce::String FileRow::formatName() const
    {
        if (isOnDisk())
            return handedFile().getFileExtension().substring (1).toUpperCase();

        return link.wav || wantsFit() ? "WAV" : "MP3";
    }

    double FileRow::downloadShare() const
    {
        if (! progressArrived || bytesTotal <= 0)
            return -1.0;

        return juce::jlimit (0.0, 1.0, (double) bytesReceived / (double) bytesTotal);
    }

    double FileRow::fitShare() const
    {
        if (! isFitting() || fits == nullptr)
            return -1.0;

        return juce::jlimit (0.0, 1.0, fits->progressOf (fittingTarget));
    }

    juce::String FileRow::statusText() const
    {
        if (errorText.isNotEmpty())
            return errorText;

        if (isFitting())
            return kalo::fittingText (fittingFit, juce::jmax (0.0, fitShare()));

        if (isStale())
            return kalo::staleFitText (renderedFit, wantedFit);

        if (isOnDisk())
            return "Drag into your DAW";

        if (isGetting())
        {
            if (! progressArrived)
                return "Getting it" + kalo::ellipsis;

            const auto share = downloadShare();
            const auto soFar = share >= 0.0 ? juce::String ((int) std::floor (share * 100.0)) + "%"
                                            : juce::File::descriptionOfSizeInBytes (bytesReceived);
            return "Getting " + formatName() + kalo::ellipsis + " " + soFar;
        }

        if (wantsFit())
            return "Click to fit to " + kalo::fitText (wantedFit);

        return juce::String ("Click to get ") + (link.wav ? "WAV" : "MP3");
    }

    juce::String FileRow::accessibleDescription() const
    {
        juce::String text = isMix() ? "Full mix. " : "Channel. ";
        const auto format = formatName();

        if (isFitting() || isStale())
            return text + statusText() + ".";

        if (isOnDisk() && wantsFit())
            text << "Fitted to " << kalo::fitText (wantedFit) << ". ";

        if (isOnDisk())
        {
            text << "Fetched as " << format << ". Drag it onto a track in your DAW to copy it there. "
                 << "Shift+F10 opens its menu: show it in its folder, or copy its path. ";
            text << (isPreviewing() ? "Playing: press Space or the stop button to stop."
                                    : "Press Space or the play button to hear it.");

            if (errorText.isNotEmpty())
                text << " " << errorText;

            return text;
        }

        if (isGetting())
        {
            const auto share = downloadShare();
            text << "Getting the " << format;

            if (share >= 0.0)
                text << ", " << (int) std::floor (share * 100.0) << "%";
            else if (progressArrived)
                text << ", " << juce::File::descriptionOfSizeInBytes (bytesReceived) << " so far";

            return text + ".";
        }

        if (errorText.isNotEmpty())
            return text + errorText + " Click or press Enter to try again.";

        return text + "Not fetched yet. Click or press Enter to get the " + format + ".";
    }

    //==============================================================================
    void FileRow::get()
    {
        if (isGetting() || isFitting() || (isOnDisk() && ! isStale()))
            return;

        // The original is here: only the copy is missing.
        if (wantsFit() && local.existsAsFile())
        {
            startFit();
            return;
        }

        moveTo (State::fetching);

        juce::Component::SafePointer<FileRow> safeThis (this);

        link.api.prepare (
            song.json(), take.json(), file.json(), link.wav,
            [safeThis] (juce::File result, juce::String error)
            {
                if (auto* row = safeThis.getComponent())
                    row->fetchEnded (result, error);
            },
            [safeThis] (juce::int64 received, juce::int64 total)
            {
                if (auto* row = safeThis.getComponent(); row != nullptr && row->isGetting())
                {
                    row->progressArrived = true;
                    row->bytesReceived = received;
                    row->bytesTotal = total;
                    row->repaint();
                }
            });
    }

    void FileRow::fetchEnded (const juce::File& result, const juce::String& error)
    {
        local = result;
        errorText = error;

        // With a fit chosen, the original goes on to its fitted copy, unless one rendered before is there.
        if (wantsFit() && local.existsAsFile() && startFit())
            return;

        moveTo (errorText.isEmpty() ? State::onDisk : State::failed);
    }

    // Not shown yet: the row shows the file once it is added (parentHierarchyChanged), and state() reads the disk.
    void FileRow::setFetchedFile (const juce::File& fetched) { local = fetched; }

    void FileRow::setFit (kalo::FitRenders& renders, const kalo::TakeFit& fit, bool stopRender)
    {
        const auto wasHeard = isPreviewing() && ! link.preview.isBacking();
        const auto wasAlong = wasHeard && link.preview.isPlayingAlong();
        const auto heardBefore = heardFile();

        fits = &renders;
        wantedFit = fit;

        // What is heard is what a drag hands over: once the row hands another file, the old one's preview ends.
        // Playing along, the row stays the one chosen and goes on with the new fit (the DAW's new tempo, say).
        if (wasHeard && heardFile() != heardBefore)
        {
            if (wasAlong && heardFile() != juce::File())
                link.preview.playAlong (previewSource());
            else
                link.preview.stop();
        }

        if (isFitting() && stopRender && fittingTarget != kalo::fittedCopyOf (originalFile(), fit))
        {
            stopFit();
            playWhenFitted = false;
        }

        // A row with a file to hand over has nothing to try again: what went wrong before is over.
        if (isOnDisk())
        {
            errorText.clear();

            if (current == State::failed)
                moveTo (State::onDisk, juce::dontSendNotification);
        }

        fileChanged();
    }

    bool FileRow::startFit()
    {
        const auto target = kalo::fittedCopyOf (local, wantedFit);

        if (fits == nullptr || target == local)
            return false;

        fittingFit = wantedFit;

        // A copy rendered before is used as it is: the same fit is never rendered twice.
        if (target.existsAsFile())
        {
            renderedFit = fittingFit;
            fitted = target;
            return false;
        }

        fittingTarget = target;
        moveTo (State::fitting);

        const auto request = ++fitRequest;

        fits->render (
            local, target, fittingFit.settings (kalo::isVocal (file)),
            [safeThis = juce::Component::SafePointer<FileRow> (this), request] (const kalo::TakeFitter::Result& r)
            {
                // Only the render asked for last counts: a stopped one (of the same copy, maybe) can end
                // after the next has begun.
                if (auto* row = safeThis.getComponent();
                    row != nullptr && row->isFitting() && row->fitRequest == request)
                    row->fitEnded (r);
            });

        return true;
    }

    void FileRow::stopFit()
    {
        if (! isFitting())
            return;

        if (fits != nullptr)
            fits->cancel (fittingTarget);

        // The original stays; whoever stopped the render shows what the row holds now (or the row is going).
        moveTo (State::onDisk, juce::dontSendNotification);
    }

    void FileRow::fitEnded (const kalo::TakeFitter::Result& result)
    {
        if (result.outcome == kalo::TakeFitter::Outcome::fitted)
        {
            renderedFit = fittingFit;
            fitted = fittingTarget;
            moveTo (State::fitted);
        }
        else if (result.outcome == kalo::TakeFitter::Outcome::failed)
        {
            errorText = result.error;
            moveTo (State::failed);
        }
        else
        {
            moveTo (State::onDisk);
        }
    }

    void FileRow::moveTo (State next, juce::NotificationType notification)
    {
        const auto before = std::exchange (current, next);

        if (next == State::fetching)
        {
            // A fetch starts afresh; the rest of the row changes once its file arrives.
            errorText.clear();
            progressArrived = false;
            bytesReceived = 0;
            bytesTotal = -1;
            repaint();
            return;
        }

        if (next == State::fitting)
        {
            errorText.clear();
            repaint();
        }
        else if (before == State::fitting)
        {
            fittingTarget = juce::File();
        }

        updateTimer();

        if (notification == juce::dontSendNotification)
            return;

        fileChanged();

        // The play button asked before there was anything to hear. An original just fetched is heard at once,
        // fitted live while its copy renders; after a render, only a copy on disk is (a failed one isn't retried).
        if (before == State::fetching || before == State::fitting)
        {
            const auto playable = before == State::fetching ? heardFile() != juce::File() : isOnDisk();

            if (std::exchange (playWhenFitted, false) && playable && ! isPreviewing())
                togglePreview();
        }

        if (onChange)
            onChange();
    }

    void FileRow::togglePreview()
    {
        if (isPreviewing())
        {
            link.preview.stop();
            return;
        }

        // With a fit chosen, what is heard is what a drag hands over: the original is fetched first, and is
        // then heard fitted live while the copy renders.
        const auto source = previewSource();

        if (! source.fitsLive() && ! source.file.existsAsFile())
        {
            if (wantsFit())
            {
                playWhenFitted = true;

                if (! isGetting())
                    get();
            }

            return;
        }

        if (source.fitsLive())
            get();

        if (link.playAlong)
        {
            link.preview.playAlong (source);
            return;
        }

        // A preview would stop at the first block anyway: while the DAW plays (and may record), say why instead.
        if (link.transport().playing)
        {
            errorText = stopTheDawFirstText;
            repaint();
            return;
        }

        link.preview.play (source);
    }

    void FileRow::playAlongChanged()
    {
        if (! isPreviewing() || link.preview.isBacking() || link.preview.isPlayingAlong() == (bool) link.playAlong)
            return;

        if (link.playAlong)
            link.preview.playAlong (previewSource());
        else
            link.preview.stop();
    }

    void FileRow::activate()
    {
        if (isOnDisk() && ! isStale())
            togglePreview();
        else
            get();
    }

    void FileRow::fileChanged()
    {
        const auto onDisk = isOnDisk();
        const auto shown = handedFile();
        setMouseCursor (onDisk ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor);
        playButton->setVisible (onDisk || (wantsFit() && local.existsAsFile()));

        if (! onDisk || waveformFile != shown)
            waveform.reset();

        if (onDisk && waveform == nullptr)
        {
            // Only the answer to the latest request counts: the file may have changed again meanwhile.
            const auto request = ++waveformRequest;
            juce::Component::SafePointer<FileRow> safeThis (this);

            waveforms->load (shown,
                             [safeThis, request] (std::unique_ptr<juce::AudioThumbnail> loaded)
                             {
                                 if (auto* row = safeThis.getComponent();
                                     row != nullptr && row->waveformRequest == request && loaded != nullptr)
                                 {
                                     row->waveform = std::move (loaded);
                                     row->waveform->addChangeListener (row);
                                     row->repaint();
                                 }
                             });
        }

        waveformFile = onDisk ? shown : juce::File();
        previewChanged();

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }

    void FileRow::previewChanged()
    {
        const auto playing = isPreviewing();
        playButton->setToggleState (playing, juce::dontSendNotification);
        playButton->setTitle ((playing ? "Stop hearing " : "Hear ") + file.name());
        playButton->setTooltip (playing ? "Stop" : "Hear it through KALO's output, mixed into this track");

        if (const auto handed = handedFile(); handed != juce::File() && link.preview.couldNotRead (handed))
            errorText = cantPlay;
        else if (playing && (errorText == cantPlay || errorText == stopTheDawFirstText))
            errorText.clear();

        updateTimer();
        repaint();
    }

    void FileRow::updateTimer()
    {
        if (isPreviewing())
            startTimerHz (playheadHz);
        else if (isFitting())
            startTimerHz (fitProgressHz);
        else
            stopTimer();
    }

    void FileRow::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source == waveform.get())
            repaint();
        else
            previewChanged();
    }

    void FileRow::timerCallback()
    {
        // A render's progress is in its text and bar; a preview's in the waveform.
        if (isFitting())
            repaint();
        else
            repaint (waveformArea().getSmallestIntegerContainer());
    }

    void FileRow::parentHierarchyChanged()
    {
        // The editor tells a row its file is already on disk before it adds the row.
        if (waveformFile != (isOnDisk() ? handedFile() : juce::File()))
            fileChanged();
    }

    //==============================================================================
    void FileRow::mouseDown (const juce::MouseEvent& e)
    {
        if (kalo::isPopupGesture (e))
            showMenu (juce::PopupMenu::Options().withTargetScreenArea (
                juce::Rectangle<int> (1, 1).withPosition (e.getScreenPosition())));
    }

    void FileRow::mouseUp (const juce::MouseEvent& e)
    {
        dragging = false;

        if (e.mouseWasDraggedSinceMouseDown() || (isOnDisk() && ! isStale()) || kalo::isPopupGesture (e))
            return;

        get();
    }

    void FileRow::mouseDrag (const juce::MouseEvent& e)
    {
        if (dragging || ! isOnDisk() || e.getDistanceFromDragStart() < 4 || kalo::isPopupGesture (e))
            return;

        dragging = true;

        if (onDragStarted != nullptr)
            onDragStarted();

        kalo::dragFilesOut (juce::StringArray (handedFile().getFullPathName()), *this,
                            [safeThis = juce::Component::SafePointer<FileRow> (this)]
                            {
                                if (safeThis != nullptr && safeThis->onNothingTook != nullptr)
                                    safeThis->onNothingTook();
                            });
    }

    void FileRow::showMenu (const juce::PopupMenu::Options& options)
    {
        if (! isOnDisk())
            return;

        enum Item
        {
            showInFolder = 1,
            copyPath
        };

        juce::PopupMenu menu;
        menu.addItem (showInFolder, kalo::dragTexts::showInFolder);
        menu.addItem (copyPath, kalo::dragTexts::copyFilePath);

        // The row may be rebuilt while the menu is open; the file is what was chosen from.
        kalo::showMenu (menu, options,
                        [file = handedFile(), reveal = link.api.platform.showInFolder] (int chosen)
                        {
                            if (chosen == showInFolder && reveal != nullptr)
                                reveal (file);
                            else if (chosen == copyPath)
                                juce::SystemClipboard::copyTextToClipboard (file.getFullPathName());
                        });
    }

    bool FileRow::keyPressed (const juce::KeyPress& key)
    {
        if (kalo::isMenuKey (key) && isOnDisk())
        {
            showMenu (juce::PopupMenu::Options().withTargetComponent (this));
            return true;
        }

        if (key == juce::KeyPress::returnKey)
        {
            get();
            return true;
        }

        if (key == juce::KeyPress::spaceKey && isOnDisk())
        {
            togglePreview();
            return true;
        }

        return false;
    }

    void FileRow::focusGained (FocusChangeType)
    {
        // Reached with Tab, a row scrolled out of the files pane comes into view.
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        {
            const auto shown = viewport->getViewArea();
            const auto bounds = getBoundsInParent();

            if (bounds.getY() < shown.getY())
                viewport->setViewPosition (shown.getX(), bounds.getY());
            else if (bounds.getBottom() > shown.getBottom())
                viewport->setViewPosition (shown.getX(), bounds.getBottom() - shown.getHeight());
        }

        repaint();
    }

    void FileRow::focusLost (FocusChangeType) { repaint(); }

    std::unique_ptr<juce::AccessibilityHandler> FileRow::createAccessibilityHandler()
    {
        return std::make_unique<Accessibility> (*this);
    }

    //==============================================================================
    juce::Rectangle<float> FileRow::waveformArea() const
    {
        const auto right = playButton->isVisible() ? playButton->getX() - 6 : getWidth() - playButtonMargin;
        return juce::Rectangle<int>::leftTopRightBottom (32, 6, right, getHeight() - 6).toFloat();
    }

    void FileRow::resized()
    {
        playButton->setBounds (getWidth() - playButtonMargin - playButtonSize, (getHeight() - playButtonSize) / 2,
                               playButtonSize, playButtonSize);
    }

    void FileRow::paint (juce::Graphics& g)
    {
        const auto w = getWidth();
        const auto h = getHeight();
        const auto r = getLocalBounds().reduced (1).toFloat();
        const auto textHeight = juce::jmax (0, h - 16);
        const auto nameHeight = juce::jmin (textHeight, 18);
        const auto onDisk = isOnDisk();
        const auto textWidth = juce::jmax (0, w - 46 - (onDisk ? playButtonSize + playButtonMargin / 2 : 0));

        g.setColour (rowFill);
        g.fillRoundedRectangle (r, 10.0f);

        if (onDisk && waveform != nullptr)
        {
            const auto area = waveformArea();
            g.setColour (waveformColour);
            WaveformCache::paint (g, *waveform, area);

            if (isPreviewing())
            {
                const auto x = area.getX() + area.getWidth() * (float) link.preview.playedFraction();
                g.saveState();
                g.reduceClipRegion (area.withRight (x).getSmallestIntegerContainer());
                g.setColour (playedColour);
                WaveformCache::paint (g, *waveform, area);
                g.restoreState();
                g.setColour (playheadColour);
                g.fillRect (juce::Rectangle<float> (x, area.getY(), 1.0f, area.getHeight()));
            }
        }

        g.setColour (onDisk ? (isMouseOver() ? kalo::flare : onDiskOutline) : kalo::line);
        g.drawRoundedRectangle (r, 10.0f, 1.0f);

        if (hasKeyboardFocus (false))
        {
            g.setColour (kalo::flare);
            g.drawRoundedRectangle (r.reduced (1.0f), 9.0f, 2.0f);
        }

        g.setColour (isFitting() || isGetting() ? gettingDot : (onDisk ? kalo::flare : idleDot));
        g.fillEllipse (14.0f, r.getCentreY() - 5.0f, 10.0f, 10.0f);

        const auto overWaveform = onDisk && waveform != nullptr;
        g.setFont (kalo::boldFont (14.0f));
        drawRowText (g, file.name(), { 40, 8, textWidth, nameHeight }, kalo::paper, overWaveform);

        g.setFont (juce::Font (12.0f, juce::Font::plain));
        // A copy fitted to an old tempo asks for a click, as an error does.
        drawRowText (g, statusText(), { 40, 8 + nameHeight, textWidth, textHeight - nameHeight },
                     errorText.isNotEmpty() || isStale() ? kalo::ember : kalo::dust, overWaveform);

        const auto share = isFitting() ? fitShare() : (isGetting() ? downloadShare() : -1.0);

        if (share >= 0.0)
        {
            const auto bar = juce::Rectangle<float> (12.0f, (float) (h - 4 - progressBarHeight), (float) w - 24.0f,
                                                     (float) progressBarHeight);
            g.setColour (kalo::line);
            g.fillRect (bar);
            g.setColour (gettingDot);
            g.fillRect (bar.withWidth (bar.getWidth() * (float) share));
        }
    }
} // namespace kalo
