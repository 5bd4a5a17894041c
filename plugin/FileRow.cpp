/*
 * One row fetches a single file through the processor's API and then serves as a drag source for
 * it. A click calls get, which marks the row as getting and asks api.prepare for the file in the
 * chosen format; the reply stores the local path or the error, swaps the cursor and calls
 * onChange. Whether the row is on disk is checked against the file each time, so painting and
 * status text follow a file deleted behind the row's back.
 */
#include "plugin/FileRow.h"

#include "plugin/ExternalDrag.h"
#include "plugin/KaloLook.h"
#include "plugin/Palette.h"
#include "plugin/PluginProcessor.h"

namespace
{
    const juce::Colour rowFill { 0xff1c1713 };
    const juce::Colour onDiskOutline { 0xff4a3b2e };
    const juce::Colour gettingDot { 0xffffd23f };
    const juce::Colour idleDot { 0xff3a322a };
} // namespace

// The song, take and file records are moved in and passed unchanged to prepare on every fetch.
FileRow::FileRow (juce::var s, juce::var t, juce::var f, KaloProcessor& p, std::function<void()> changed)
    : song (std::move (s))
    , take (std::move (t))
    , file (std::move (f))
    , processor (p)
    , onChange (std::move (changed))
{
    // The outline of a fetched row lights up under the mouse.
    setRepaintsOnMouseActivity (true);
}

FileRow::~FileRow() = default;

bool FileRow::isOnDisk() const { return local.existsAsFile(); }

bool FileRow::isMix() const { return file["kind"].toString() == "mix"; }

juce::String FileRow::statusText() const
{
    // The first match wins: an error beats on disk, which beats getting, which beats the click
    // hint.
    if (errorText.isNotEmpty())
        return errorText;

    if (isOnDisk())
        return "Drag into your DAW";

    if (getting)
        return juce::String::fromUTF8 ("Getting it\xe2\x80\xa6");

    // The format follows processor.wav each time the row paints, so changing the format relabels
    // rows that have not been fetched.
    return juce::String ("Click to get ") + (processor.wav ? "WAV" : "MP3");
}

void FileRow::get()
{
    // This stops a second request while one is in flight, and any request for a file that is
    // already present.
    if (getting || isOnDisk())
        return;

    getting = true;
    errorText.clear();
    repaint();

    juce::Component::SafePointer<FileRow> safeThis (this);

    processor.api.prepare (song, take, file, processor.wav,
                           [safeThis] (juce::File result, juce::String error)
                           {
                               if (auto* row = safeThis.getComponent())
                               {
                                   row->getting = false;
                                   // On an error the result may not name an existing file, so
                                   // isOnDisk stays false and the row shows the pointing cursor
                                   // again.
                                   row->local = result;
                                   row->errorText = error;
                                   row->setMouseCursor (row->isOnDisk() ? juce::MouseCursor::DraggingHandCursor
                                                                        : juce::MouseCursor::PointingHandCursor);
                                   row->repaint();

                                   if (row->onChange)
                                       row->onChange();
                               }
                           });
}

void FileRow::mouseUp (const juce::MouseEvent& e)
{
    // Resetting here lets the next gesture start a new drag.
    dragging = false;

    // A click that ended a drag, or a click on a fetched row, does not fetch.
    if (e.mouseWasDraggedSinceMouseDown() || isOnDisk())
        return;

    get();
}

void FileRow::mouseDrag (const juce::MouseEvent& e)
{
    // The pointer must move 4 pixels first, and the dragging flag allows one drag per gesture.
    if (dragging || ! isOnDisk() || e.getDistanceFromDragStart() < 4)
        return;

    dragging = true;
    kalo::dragFilesOut (juce::StringArray (local.getFullPathName()), *this);
}

void FileRow::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto r = getLocalBounds().reduced (1).toFloat();
    // For a 52-pixel row, textHeight is 36 and nameHeight is 18, so the status line gets 18 pixels
    // starting at y 26; very short rows clamp to 0.
    const auto textHeight = juce::jmax (0, h - 16);
    const auto nameHeight = juce::jmin (textHeight, 18);
    const auto onDisk = isOnDisk();

    g.setColour (rowFill);
    g.fillRoundedRectangle (r, 10.0f);

    // Only a fetched row changes its outline under the mouse.
    g.setColour (onDisk ? (isMouseOver() ? kalo::flare : onDiskOutline) : kalo::line);
    g.drawRoundedRectangle (r, 10.0f, 1.0f);

    // The dot shows the row's state: flare when on disk, yellow while getting, dark when idle.
    g.setColour (onDisk ? kalo::flare : (getting ? gettingDot : idleDot));
    g.fillEllipse (14.0f, r.getCentreY() - 5.0f, 10.0f, 10.0f);

    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (14.0f));
    g.drawText (file["name"].toString(), 40, 8, juce::jmax (0, w - 46), nameHeight, juce::Justification::centredLeft,
                true);

    g.setColour (errorText.isNotEmpty() ? kalo::ember : kalo::dust);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (statusText(), 40, 8 + nameHeight, juce::jmax (0, w - 46), textHeight - nameHeight,
                juce::Justification::centredLeft, true);
}
