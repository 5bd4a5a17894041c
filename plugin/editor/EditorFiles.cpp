/*
 * Builds one row per file of the current take, places the rows in a grid sized to the files
 * viewport, and decides which of two controls the take's channel files show: a button to fetch
 * every channel, or a label to drag all of them out at once. The mix row counts as neither. The
 * label is dragged through mouseDrag and given a menu through mouseDown, and mouseUp ends the
 * gesture. A notice in the hint area says when a drag found no taker.
 */
#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/ExternalDrag.h"
#include "plugin/editor/FileGrid.h"
#include "plugin/editor/PopupMenus.h"

void KaloEditor::rebuildFiles()
{
    // Rows are rebuilt from scratch each time, and any notice left over from the old rows is
    // cleared.
    fileRows.clear();
    setFilesNotice ({});

    const auto song = currentSong();
    const auto take = currentTake();

    if (take.isObject())
    {
        if (auto* files = take["files"].getArray())
        {
            for (auto& file : *files)
            {
                auto* row = fileRows.add (new FileRow (song, take, file, processor,
                                                       [this]
                                                       {
                                                           layoutFiles();
                                                           repaint();
                                                       }));

                // The target depends on processor.wav, so a row gets a local file only when the
                // file already exists in the chosen format; setFormat rebuilds the rows for this
                // reason.
                const auto target = processor.api.targetFor (song, take, file, processor.wav);

                if (target.existsAsFile())
                    row->local = target;

                row->onDragStarted = [this] { setFilesNotice ({}); };
                row->onNothingTook = [this] { setFilesNotice (kalo::dragTexts::nothingTookTheFile); };
                row->setMouseCursor (juce::MouseCursor::PointingHandCursor);
                filesContent.addAndMakeVisible (row);
            }
        }
    }

    layoutFiles();
    repaint();
}

void KaloEditor::layoutFiles()
{
    const kalo::FileGrid grid (filesViewport.getWidth());

    for (int i = 0; i < fileRows.size(); ++i)
        fileRows[i]->setBounds (grid.cell (i));

    filesContent.setSize (grid.contentWidth, grid.contentHeight (fileRows.size()));

    // Only non-mix rows are counted. For example, three channels with two on disk show the button;
    // with all three on disk they show the label instead.
    int channels = 0, have = 0;

    for (auto* row : fileRows)
    {
        if (row->isMix())
            continue;

        ++channels;

        if (row->isOnDisk())
            ++have;
    }

    // Rows finishing a fetch lay out again in any phase and pane; the controls show only where the table puts
    // them, and only for a take with two channels or more.
    const auto shown = isShownNow (allChannelsButton) && channels >= 2;
    allChannelsButton.setVisible (shown && have < channels);
    dragAllLabel.setVisible (shown && have == channels);
}

void KaloEditor::getAllChannels()
{
    for (auto* row : fileRows)
        if (! row->isMix())
            row->get();
}

void KaloEditor::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts from the label once per gesture (mouseUp clears draggingAll), only after 4
    // pixels of movement, and never for a popup gesture, which mouseDown handles.
    if (e.eventComponent != &dragAllLabel || draggingAll || e.getDistanceFromDragStart() < 4
        || kalo::isPopupGesture (e))
        return;

    const auto paths = fetchedChannelPaths();

    if (paths.isEmpty())
        return;

    draggingAll = true;
    setFilesNotice ({});

    // The callback may come after the drag has ended, so it checks first that the editor still
    // exists.
    kalo::dragFilesOut (paths, dragAllLabel,
                        [safeThis = juce::Component::SafePointer<KaloEditor> (this)]
                        {
                            if (safeThis != nullptr)
                                safeThis->setFilesNotice (
                                    juce::String::fromUTF8 (kalo::dragTexts::nothingTookTheFiles));
                        });
}

void KaloEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &dragAllLabel && kalo::isPopupGesture (e))
        showDragAllMenu();
}

void KaloEditor::mouseUp (const juce::MouseEvent&) { draggingAll = false; }

juce::StringArray KaloEditor::fetchedChannelPaths() const
{
    juce::StringArray paths;

    for (auto* row : fileRows)
        if (! row->isMix() && row->isOnDisk())
            paths.add (row->local.getFullPathName());

    return paths;
}

void KaloEditor::showDragAllMenu()
{
    juce::PopupMenu menu;
    // The chosen id is matched against 1 in the callback; any other result copies nothing.
    menu.addItem (1, kalo::dragTexts::copyAllChannelsPaths);

    kalo::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&dragAllLabel),
                    [safeThis = juce::Component::SafePointer<KaloEditor> (this)] (int chosen)
                    {
                        // Paths are gathered again when the item is chosen and joined one per
                        // line.
                        if (safeThis != nullptr && chosen == 1)
                            juce::SystemClipboard::copyTextToClipboard (
                                safeThis->fetchedChannelPaths().joinIntoString ("\n"));
                    });
}

void KaloEditor::setFilesNotice (const juce::String& notice)
{
    // An unchanged notice repaints nothing; a changed one repaints only the hint area.
    if (filesNotice == notice)
        return;

    filesNotice = notice;
    repaint (hintArea);
}

void KaloEditor::setFormat (bool useWav)
{
    processor.wav = useWav;
    wavButton.setToggleState (useWav, juce::dontSendNotification);
    mp3Button.setToggleState (! useWav, juce::dontSendNotification);
    rebuildFiles();
}

void KaloEditor::openKaloFolder()
{
    const auto folder = KaloApi::musicFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    // Checked again because creating the folder can fail, and then nothing is opened.
    if (folder.isDirectory())
        processor.api.platform.openFolder (folder);
}
