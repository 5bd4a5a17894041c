/*
 * Lays out and paints the plug-in window for each phase: a centred loading line while checking,
 * the full working view once ready, and otherwise the connect card. resized hides every child
 * control, places controls through the phase's layout method, and only then shows those that
 * belong to the current phase and pane. The layout methods store rectangles (headerArea,
 * titleArea, hintArea, recordArea, card, recordPanel and more) that the paint methods read back,
 * so painting relies on a resize having run for the current phase and pane. Tempo, transport and
 * recorder state are read from the processor at paint time, not stored.
 */
#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/FileGrid.h"
#include "plugin/editor/Palette.h"

namespace
{
    // Separator placed between the parts of the header's status lines.
    const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

    // Fallback hint for the takes pane when no notice or tempo comparison applies.
    const char* const filesHint = "Click a file to get it, then drag it onto a track. Files are saved in Music/KALO.";
    const char* const recordHint = "Put KALO on your vocal track with input monitoring on. Arm, press play in your "
                                   "DAW and sing; when you stop the DAW, the vocal goes to this take in time. "
                                   "Uploading costs no tracks.";

    /** Cuts a gap off the left of a row, then the next control's width. */
    juce::Rectangle<int> nextFromLeft (juce::Rectangle<int>& row, int gap, int width)
    {
        // The row is taken by reference and shrinks with each call, so successive calls lay
        // controls out left to right with a gap before each.
        row.removeFromLeft (gap);
        return row.removeFromLeft (width);
    }

    // Mirror of nextFromLeft: successive calls place controls right to left, each after its gap.
    juce::Rectangle<int> nextFromRight (juce::Rectangle<int>& row, int gap, int width)
    {
        row.removeFromRight (gap);
        return row.removeFromRight (width);
    }
} // namespace

//==============================================================================
void KaloEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Placed in every phase on the bottom 18 px; the ready body stops 38 px above the window's
    // bottom, which leaves this row free.
    sourceLink.setBounds (kalo::bodyMargin, height - 18, 300, 18);

    // Clamped so a window shorter than the header never gets a header taller than itself.
    headerArea = { 0, 0, width, juce::jmin (kalo::headerHeight, height) };
    dawArea = { 130, 0, 280, headerArea.getHeight() };

    // Read before the hide loop below, because hiding the editor takes its focus away; the lyrics
    // branch at the end gives it back.
    const auto lyricsHadFocus = lyricsEditor.hasKeyboardFocus (true);

    // Every control is hidden first and the phase's controls shown again after placing them: hiding ends a
    // clicked button's flash and hands keyboard focus back to the window. The host's corner resizer is the
    // framework's child, not in the table, and stays as it is.
    for (auto& control : controls)
        if (control.home == Control::child)
            control.component.setVisible (false);

    layoutStandaloneTransport();

    // Only a rectangle is stored while checking; paint draws the loading text into it. For an 800
    // by 600 window it is x 24, y 78, 752 wide and 498 high.
    if (phase == checking)
        loadingArea = kalo::loadingArea (width, height);
    else if (phase == ready)
        layoutReady();
    else
        layoutCard();

    // Shown only after every phase layout has set its bounds, so a control never appears at its
    // previous phase's position.
    for (auto& control : controls)
        if (control.home == Control::child && control.showsIn (phase, pane))
            control.component.setVisible (true);

    // The rest sizes content inside viewports, which only exists in the ready phase.
    if (phase != ready)
        return;

    showSongsOrNoMatch();

    if (pane == takes)
    {
        layoutFiles();
        // Set after the show loop, so an empty kept list keeps its viewport hidden whatever
        // showsIn says.
        keptViewport.setVisible (keptList.getNumRows() > 0);
    }
    else
    {
        // The score panel is as wide as the viewport minus its scroll bar and 4 px, but never
        // under 160 px; a 290 px viewport with an 8 px bar gives 278.
        const auto panelWidth = juce::jmax (160, scoreViewport.getWidth() - scoreViewport.getScrollBarThickness() - 4);
        // At least as high as the viewport, and higher when render reports more for this width, so
        // the viewport scrolls only when the content needs it.
        scorePanel.setSize (panelWidth,
                            juce::jmax (scoreViewport.getHeight(), scorePanel.render (nullptr, panelWidth)));

        if (lyricsHadFocus)
            lyricsEditor.grabKeyboardFocus();
    }
}

void KaloEditor::layoutCard()
{
    // The stored card is what paintCard reads for the title, code box and text.
    card = kalo::CardLayout (getWidth(), getHeight(), phase == approving);

    connectButton.setBounds (card.connectButton);
    createAccountButton.setBounds (card.createAccountButton);
    cancelButton.setBounds (card.cancelButton);

    // The refresh button doubles as the retry button on the offline card; in the ready phase
    // layoutReady puts it in the header instead.
    if (phase == offline)
        refreshButton.setBounds (card.retryButton);
}

void KaloEditor::layoutReady()
{
    // A 54 px header reduced by 11 px top and bottom leaves a 32 px row; buttons are placed from
    // the right: disconnect, then refresh, then folder, 8 px apart.
    auto headerRow = headerArea.reduced (16, 11);
    disconnectButton.setBounds (headerRow.removeFromRight (110));
    refreshButton.setBounds (nextFromRight (headerRow, 8, 90));
    folderButton.setBounds (nextFromRight (headerRow, 8, 150));

    // The body's bottom edge lies 38 px above the window's bottom, under bodyTop at 78.
    juce::Rectangle<int> body (kalo::bodyMargin, kalo::bodyTop, kalo::bodyWidth (getWidth()),
                               juce::jmax (0, getHeight() - 116));
    auto songColumn = body.removeFromLeft (kalo::songColumnWidth);
    searchField.setBounds (songColumn.removeFromTop (kalo::searchFieldHeight));
    songColumn.removeFromTop (kalo::searchFieldGap);
    // The song list and the no-match label get the same rectangle; showSongsOrNoMatch, run after
    // the show loop in resized, settles between them.
    songList.setBounds (songColumn);
    noMatchLabel.setBounds (songColumn);
    body.removeFromLeft (24);
    auto column = body;

    // 30 px high with a 10 px gap below, matching the search field and its gap so the tops of both
    // columns line up.
    auto tabRow = column.removeFromTop (30);
    takesTab.setBounds (tabRow.removeFromLeft (84));
    lyricsTab.setBounds (nextFromLeft (tabRow, 6, 84));
    studioButton.setBounds (tabRow.removeFromRight (130));

    column.removeFromTop (10);
    const auto titleRow = column.removeFromTop (34);

    if (pane == lyrics)
        layoutLyricsPane (column, titleRow);
    else
        layoutTakesPane (column, titleRow);
}

void KaloEditor::layoutLyricsPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow)
{
    // The status area takes at most half the column, capped at 300 px; the title gets the rest of
    // the row less 8 px.
    lyricsInfoArea = titleRow.removeFromRight (juce::jmin (300, column.getWidth() / 2));
    titleArea = titleRow.withTrimmedRight (8);

    column.removeFromTop (8);
    auto buttonRow = column.removeFromTop (32);
    saveButton.setBounds (buttonRow.removeFromLeft (90));
    scoreButton.setBounds (nextFromLeft (buttonRow, 8, 110));
    rewriteButton.setBounds (nextFromLeft (buttonRow, 8, 150));
    column.removeFromTop (12);

    // A wide column puts the score beside the lyrics, a narrow one under them.
    if (column.getWidth() >= 640)
    {
        // At 640 px or more the lyrics keep at least 336 px beside the 290 px score and its 14 px
        // gap.
        scoreViewport.setBounds (column.removeFromRight (290));
        column.removeFromRight (14);
    }
    else
    {
        // Below 640 px the score goes under the lyrics with at most half the height, capped at 240
        // px.
        scoreViewport.setBounds (column.removeFromBottom (juce::jmin (240, column.getHeight() / 2)));
        column.removeFromBottom (12);
    }

    lyricsEditor.setBounds (column);

    scorePanel.fitInto (scoreViewport);
}

void KaloEditor::layoutTakesPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow)
{
    // Placed from the right, so the WAV button ends up to the left of the MP3 button.
    mp3Button.setBounds (titleRow.removeFromRight (56));
    wavButton.setBounds (titleRow.removeFromRight (56));
    titleArea = titleRow.withTrimmedRight (8);

    column.removeFromTop (10);
    auto takeRow = column.removeFromTop (32);
    takeBox.setBounds (takeRow.removeFromLeft (juce::jmin (320, column.getWidth() / 2)));
    allChannelsButton.setBounds (nextFromLeft (takeRow, 10, 160));
    // The drag label takes the all-channels button's exact bounds; which of the two shows is left
    // to the control table.
    dragAllLabel.setBounds (allChannelsButton.getBounds());

    column.removeFromTop (8);
    auto styleRow = column.removeFromTop (28);
    // Three boxes share the width less two 8 px gaps; the voice box takes what remains, so
    // rounding lands there: 701 px gives 228, 228 and 229.
    const auto styleWidth = (column.getWidth() - 16) / 3;
    energyBox.setBounds (styleRow.removeFromLeft (styleWidth));
    tempoBox.setBounds (nextFromLeft (styleRow, 8, styleWidth));
    styleRow.removeFromLeft (8);
    voiceBox.setBounds (styleRow);

    column.removeFromTop (6);
    auto notesRow = column.removeFromTop (32);
    newTakeButton.setBounds (notesRow.removeFromRight (140));
    notesRow.removeFromRight (8);
    notesEditor.setBounds (notesRow);

    hintArea = column.removeFromTop (24);

    // Kept takes widen the record panel a line at a time while the files keep room for a row of their own;
    // the lines that don't fit scroll.
    const auto keptTakes = keptList.getNumRows();
    const auto spareLines = (column.getHeight() - kalo::RecordPanelLayout::baseHeight - 12 - kalo::FileGrid::rowPitch)
                            / kalo::RecordPanelLayout::keptLineHeight;
    // spareLines counts the 28 px lines left after the base panel, its 12 px gap and one file row;
    // with 60 px spare it is 2, so five kept takes show 3 lines. A negative spare is clamped to 0,
    // and any kept take always gets at least one line.
    const auto keptLines = keptTakes == 0 ? 0 : 1 + juce::jlimit (0, keptTakes - 1, spareLines);

    // heightFor turns the line count back into the panel height: 3 lines give 150 + 20 + 56 = 226
    // px.
    recordArea = column.removeFromBottom (kalo::RecordPanelLayout::heightFor (keptLines));
    column.removeFromBottom (12);
    filesViewport.setBounds (column);

    recordPanel = kalo::RecordPanelLayout (recordArea, keptLines);
    recordButton.setBounds (recordPanel.recordButton);
    startCaption.setBounds (recordPanel.startCaption);
    startField.setBounds (recordPanel.startField);
    keptViewport.setBounds (recordPanel.keptList);
    // The list is as high as every kept take, so takes beyond the shown lines scroll; the scroll
    // bar's width is taken off only when they do.
    keptList.setSize (keptViewport.getWidth() - (keptTakes > keptLines ? keptViewport.getScrollBarThickness() : 0),
                      keptTakes * kalo::RecordPanelLayout::keptLineHeight);
}

//==============================================================================
juce::String KaloEditor::dawStatusText() const
{
    const auto tempo = processor.bpm.load();
    const auto position = processor.positionSeconds.load();
    juce::String text;

    // A whole tempo prints without decimals and any other with one: 120.0 reads "DAW 120 BPM",
    // 92.5 reads "DAW 92.5 BPM".
    if (tempo > 0.0)
        text << "DAW " << (tempo == std::floor (tempo) ? juce::String ((juce::int64) tempo) : juce::String (tempo, 1))
             << " BPM";
    else
        text << "DAW tempo unknown";

    text << dot << (processor.playing.load() ? "playing" : "stopped");

    // The position is shown only when it is zero or more.
    if (position >= 0.0)
        text << dot << juce::String (position, 1) << " s";

    return text;
}

KaloEditor::TakeHint KaloEditor::takeHint() const
{
    // A files notice takes precedence over every tempo message.
    if (filesNotice.isNotEmpty())
        return { filesNotice, false, true };

    // A take without a tempo reads as 0 and falls through to the files hint.
    const auto takeTempo = (double) currentTake()["bpm"];
    const auto dawTempo = processor.bpm.load();

    // Differences up to 0.5 BPM count as matching: a 120 BPM take matches a DAW at 120.4 but warns
    // at 121.
    if (dawTempo > 0.0 && takeTempo > 0.0 && std::abs (takeTempo - dawTempo) > 0.5)
    {
        const auto take = juce::String (juce::roundToInt (takeTempo));
        return { "This take is " + take + " BPM and your DAW is at " + juce::String (juce::roundToInt (dawTempo))
                     + ". Set the DAW to " + take + " so it lines up.",
                 true };
    }

    if (takeTempo > 0.0)
        return { "Tempo matches your DAW." };

    return { filesHint };
}

juce::String KaloEditor::recordPanelText() const
{
    // A message set on the editor takes precedence over the recorder's sentence, and the fixed
    // recording hint is used only when both are empty.
    if (message.isNotEmpty())
        return message;

    const auto status = processor.recorder.getStatus().sentence;
    return status.isNotEmpty() ? status : juce::String (recordHint);
}

//==============================================================================
void KaloEditor::paint (juce::Graphics& g)
{
    g.fillAll (kalo::ink);
    paintHeader (g);

    if (phase == checking)
    {
        g.setColour (kalo::dust);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 ("Loading\xe2\x80\xa6"), loadingArea, juce::Justification::centred);
    }
    else if (phase == ready)
        paintReady (g);
    else
        paintCard (g);
}

void KaloEditor::paintHeader (juce::Graphics& g)
{
    if (getWidth() > 0)
    {
        g.setColour (kalo::line);
        g.fillRect (0, headerArea.getBottom(), getWidth(), 1);
    }

    // The logo is a 24 px rounded square centred vertically in the header, 20 px in from the left,
    // with five bars centred on its middle line.
    const auto strip = headerArea.reduced (20, 14).removeFromLeft (24).toFloat();
    const auto logo = strip.withSizeKeepingCentre (24.0f, 24.0f);
    g.setColour (kalo::flare);
    g.fillRoundedRectangle (logo, 6.0f);

    g.setColour (kalo::ink);
    const float offsets[] = { 4.5f, 7.7f, 10.9f, 14.1f, 17.3f };
    const float heights[] = { 5.88f, 10.08f, 14.28f, 9.24f, 6.72f };

    for (int i = 0; i < 5; ++i)
        g.fillRoundedRectangle (logo.getX() + offsets[i], logo.getY() + 12.0f - heights[i] / 2.0f, 2.0f, heights[i],
                                1.0f);

    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (17.0f));
    // The name starts 10 px to the right of the logo.
    g.drawText ("KALO", (int) (logo.getX() + 24.0f) + 10, headerArea.getY(), 60, headerArea.getHeight(),
                juce::Justification::centredLeft);

    g.setColour (kalo::dust);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (dawStatusText(), dawArea, juce::Justification::centredLeft, true);

    // The account line sits between 380 px from the left and 400 px from the right, leaving the
    // DAW status and header buttons clear.
    if (phase == ready && accountName.isNotEmpty())
        g.drawText (accountName + dot + tracksLine, headerArea.withTrimmedLeft (380).withTrimmedRight (400),
                    juce::Justification::centredRight, true);
}

void KaloEditor::paintCard (juce::Graphics& g)
{
    const auto title = phase == approving ? "Approve in your browser"
                       : phase == offline ? "Can't reach KALO"
                                          : "Your KALO songs, inside your DAW";

    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (30.0f));
    g.drawFittedText (title, card.title, juce::Justification::topLeft, 2);

    if (phase == approving)
    {
        g.setColour (kalo::coal);
        g.fillRoundedRectangle (card.codeBox.toFloat(), 12.0f);
        g.setColour (kalo::paper);
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 28.0f, juce::Font::bold));
        g.drawText (linkCode, card.codeBox, juce::Justification::centred);
    }

    juce::String text = message;
    auto colour = kalo::dust;

    // Only the signed-out card turns a message red; with no message it explains how connecting
    // works. Other cards show the message as it is, in grey.
    if (phase == signedOut)
    {
        if (message.isNotEmpty())
            colour = kalo::ember;
        else
            text = "Connect the plug-in to your KALO account. Your browser opens; you approve there. "
                   "The plug-in never asks for your password.";
    }

    g.setColour (colour);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawFittedText (text, card.text, juce::Justification::topLeft, 4);
}

void KaloEditor::paintReady (juce::Graphics& g)
{
    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (24.0f));
    g.drawText (currentSong()["title"].toString(), titleArea, juce::Justification::centredLeft, true);

    // The lyrics pane shows only its status line here; the hint and record panel belong to the
    // takes pane.
    if (pane == lyrics)
    {
        g.setColour (lyricsStatusColour());
        g.setFont (juce::Font (12.5f, juce::Font::plain));
        g.drawFittedText (lyricsStatusText(), lyricsInfoArea, juce::Justification::centredRight, 2);
        return;
    }

    const auto hint = takeHint();
    g.setColour (hint.isWarning() ? kalo::ember : kalo::dust);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (hint.text, hintArea, juce::Justification::centredLeft, true);

    paintRecordPanel (g);
}

void KaloEditor::paintRecordPanel (juce::Graphics& g)
{
    g.setColour (kalo::coal);
    g.fillRoundedRectangle (recordArea.toFloat(), 12.0f);
    g.setColour (kalo::line);
    // Inset by half a pixel so the 1 px outline falls on whole pixels inside the filled area.
    g.drawRoundedRectangle (recordArea.toFloat().reduced (0.5f), 12.0f, 1.0f);

    g.setColour (kalo::paper);
    g.setFont (kalo::boldFont (14.0f));
    g.drawText ("Record your vocal", recordPanel.heading, juce::Justification::centredLeft);

    const auto recorder = processor.recorder.getStatus();
    const auto isRecording = recorder.state == kalo::VocalRecorder::recording;

    // The kept takes say what they are where the recording time shows while a take is recorded.
    if (! isRecording && keptList.getNumRows() > 0)
    {
        g.setColour (kalo::dust);
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        g.drawText (KeptTakesList::countText (keptList.getNumRows()), recordPanel.keptCaption,
                    juce::Justification::centredRight, true);
    }

    if (isRecording)
    {
        g.setColour (kalo::rec);
        g.fillEllipse (recordPanel.recordingDot);

        g.setColour (kalo::paper);
        // Recorded seconds are shown to one decimal, in the heading row's right part.
        g.drawText (juce::String (recorder.secondsRecorded, 1) + " s", recordPanel.recordedTime,
                    juce::Justification::centredRight);
    }

    g.setColour (kalo::dust);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    // The line limit follows the panel layout: three lines with no kept takes, two with them, one
    // when compact.
    g.drawFittedText (recordPanelText(), recordPanel.text, juce::Justification::topLeft, recordPanel.textLines);
}
