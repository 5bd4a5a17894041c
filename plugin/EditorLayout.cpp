/*
 * Lays out and paints the plug-in editor for each connection phase. resized() hides every child
 * except the source link and the host's resizer, then places and shows only what the phase and
 * pane need: one button on a centred card while signedOut, approving or offline, or the header
 * row, song list, tabs and the lyrics or takes pane when ready. It also stores rectangles such as
 * titleArea, hintArea and recordArea that the paint methods draw into, so painting relies on
 * resized having run for the current phase. Status text is read from the processor's atomics, and
 * the record status under its lock.
 */
#include "plugin/PluginEditor.h"

#include "plugin/Palette.h"

namespace
{
    // Separator placed between the parts of the header status lines.
    const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

    const char* const filesHint = "Click a file to get it, then drag it onto a track. Files are saved in Music/KALO.";
    const char* const recordHint = "Put KALO on your vocal track with input monitoring on. Arm, press play in your "
                                   "DAW and sing; when you stop the DAW, the vocal goes to this take in time. "
                                   "Uploading costs no tracks.";

    // The body starts below the 54 px header.
    constexpr int bodyTop = 78;

    /** Width of the body between the 24 px margins. */
    int bodyWidth (int width) { return juce::jmax (0, width - 48); }

    /** The card of the connect phases: its width and left edge. */
    int cardWidth (int width) { return juce::jmin (520, bodyWidth (width)); }
    // Centres the card in the body: width 1000 gives body 952, card 520 and x = 24 + 432 / 2 =
    // 240.
    int cardX (int width) { return 24 + (bodyWidth (width) - cardWidth (width)) / 2; }
} // namespace

//==============================================================================
void KaloEditor::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    sourceLink.setBounds (24, H - 18, 300, 18);

    // The header is 54 px tall, clamped so it never exceeds the window height.
    headerArea = { 0, 0, W, juce::jmin (54, H) };
    dawArea = { 130, 0, 280, headerArea.getHeight() };

    // Focus is read before the children are hidden below, since hiding may take it away;
    // layoutLyricsPane hands it back.
    const auto lyricsHadFocus = lyricsEditor.hasKeyboardFocus (true);

    // The host's corner resizer is the framework's child and stays as it is.
    for (auto* child : getChildren())
        if (child != &sourceLink && child != resizableCorner.get())
            child->setVisible (false);

    layoutStandaloneTransport();

    const auto B = bodyWidth (W);

    // While checking no button is shown; paint draws the loading text instead.
    if (phase == checking)
        return;

    if (phase == signedOut || phase == approving || phase == offline)
    {
        const auto CW = cardWidth (W);
        const auto CX = cardX (W);
        // Row of the card's button: with H = 600, (jmax (62, 546) - 422) / 2 = 62, so signedOut
        // puts it at 78 + 160 + 62 = 300 and approving 70 px lower.
        const auto RY = bodyTop + (phase == approving ? 230 : 160) + (juce::jmax (62, H - 54) - 422) / 2;

        if (phase == signedOut)
        {
            const auto CB = juce::jmin (180, B);
            // The gap shrinks when the card has less than 190 px beside the connect button, and
            // the jmax below keeps the second width from going negative.
            const auto G = juce::jmin (10, CW - CB);
            connectButton.setBounds (CX, RY, CB, 40);
            createAccountButton.setBounds (CX + CB + G, RY, juce::jmax (0, juce::jmin (270, CW - CB - G)), 40);
            connectButton.setVisible (true);
            createAccountButton.setVisible (true);
        }
        else if (phase == approving)
        {
            cancelButton.setBounds (CX, RY, juce::jmin (110, B), 40);
            cancelButton.setVisible (true);
        }
        else
        {
            refreshButton.setBounds (CX, RY, juce::jmin (120, B), 40);
            installRetryAction();
            refreshButton.setVisible (true);
        }

        return;
    }

    // ready
    auto headerRow = headerArea.reduced (16, 11);
    disconnectButton.setBounds (headerRow.removeFromRight (110));
    headerRow.removeFromRight (8);
    refreshButton.setBounds (headerRow.removeFromRight (90));
    headerRow.removeFromRight (8);
    folderButton.setBounds (headerRow.removeFromRight (150));

    for (auto* c : std::initializer_list<juce::Component*> { &disconnectButton, &refreshButton, &folderButton })
        c->setVisible (true);

    // A fixed 252 px song list and a 24 px gap on the left; the rest of the body is the pane
    // column.
    juce::Rectangle<int> body (24, bodyTop, B, juce::jmax (0, H - 116));
    songList.setBounds (body.removeFromLeft (252));
    songList.setVisible (true);
    body.removeFromLeft (24);
    auto column = body;

    auto tabRow = column.removeFromTop (30);
    takesTab.setBounds (tabRow.removeFromLeft (84));
    tabRow.removeFromLeft (6);
    lyricsTab.setBounds (tabRow.removeFromLeft (84));
    studioButton.setBounds (tabRow.removeFromRight (130));

    for (auto* c : std::initializer_list<juce::Component*> { &takesTab, &lyricsTab, &studioButton })
        c->setVisible (true);

    column.removeFromTop (10);
    const auto titleRow = column.removeFromTop (34);

    if (pane == lyrics)
        layoutLyricsPane (column, titleRow, lyricsHadFocus);
    else
        layoutTakesPane (column, titleRow);
}

void KaloEditor::layoutLyricsPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow, bool lyricsHadFocus)
{
    // The info text gets at most 300 px or half the column; the title keeps the rest less 8 px.
    lyricsInfoArea = titleRow.removeFromRight (juce::jmin (300, column.getWidth() / 2));
    titleArea = titleRow.withTrimmedRight (8);

    column.removeFromTop (8);
    auto buttonRow = column.removeFromTop (32);
    saveButton.setBounds (buttonRow.removeFromLeft (90));
    buttonRow.removeFromLeft (8);
    scoreButton.setBounds (buttonRow.removeFromLeft (110));
    buttonRow.removeFromLeft (8);
    rewriteButton.setBounds (buttonRow.removeFromLeft (150));
    column.removeFromTop (12);

    // Columns at least 640 px wide put the 290 px score panel at the right; narrower ones stack it
    // below, at most 240 px or half the height.
    if (column.getWidth() >= 640)
    {
        scoreViewport.setBounds (column.removeFromRight (290));
        column.removeFromRight (14);
    }
    else
    {
        scoreViewport.setBounds (column.removeFromBottom (juce::jmin (240, column.getHeight() / 2)));
        column.removeFromBottom (12);
    }

    lyricsEditor.setBounds (column);

    for (auto* c : std::initializer_list<juce::Component*> { &saveButton, &scoreButton, &rewriteButton, &lyricsEditor,
                                                             &scoreViewport })
        c->setVisible (true);

    // The panel leaves room for the scrollbar and is never under 160 px; its height is the larger
    // of the viewport and what render reports for that width, so it scrolls rather than clips.
    const auto panelWidth = juce::jmax (160, scoreViewport.getWidth() - scoreViewport.getScrollBarThickness() - 4);
    scorePanel.setSize (panelWidth, juce::jmax (scoreViewport.getHeight(), scorePanel.render (nullptr, panelWidth)));

    // Gives focus back to the editor when it held focus before the re-layout.
    if (lyricsHadFocus)
        lyricsEditor.grabKeyboardFocus();
}

void KaloEditor::layoutTakesPane (juce::Rectangle<int> column, juce::Rectangle<int> titleRow)
{
    mp3Button.setBounds (titleRow.removeFromRight (56));
    wavButton.setBounds (titleRow.removeFromRight (56));
    titleArea = titleRow.withTrimmedRight (8);

    column.removeFromTop (10);
    auto takeRow = column.removeFromTop (32);
    takeBox.setBounds (takeRow.removeFromLeft (juce::jmin (320, column.getWidth() / 2)));
    takeRow.removeFromLeft (10);
    allChannelsButton.setBounds (takeRow.removeFromLeft (160));
    // dragAllLabel takes the exact rectangle of allChannelsButton; neither is in the list of
    // controls shown at the end of this method.
    dragAllLabel.setBounds (allChannelsButton.getBounds());

    column.removeFromTop (8);
    auto styleRow = column.removeFromTop (28);
    // Three style boxes share the width less two 8 px gaps, and voiceBox takes what remains: width
    // 600 gives 194, 194 and 196.
    const auto n = (column.getWidth() - 16) / 3;
    energyBox.setBounds (styleRow.removeFromLeft (n));
    styleRow.removeFromLeft (8);
    tempoBox.setBounds (styleRow.removeFromLeft (n));
    styleRow.removeFromLeft (8);
    voiceBox.setBounds (styleRow);

    column.removeFromTop (6);
    auto notesRow = column.removeFromTop (32);
    newTakeButton.setBounds (notesRow.removeFromRight (140));
    notesRow.removeFromRight (8);
    notesEditor.setBounds (notesRow);

    hintArea = column.removeFromTop (24);
    // The record panel takes a fixed 150 px at the bottom, and the files viewport gets whatever is
    // left between the hint and the panel.
    recordArea = column.removeFromBottom (150);
    column.removeFromBottom (12);
    filesViewport.setBounds (column);

    const auto inner = recordArea.reduced (14, 12);
    const auto controls = inner.withTop (inner.getBottom() - juce::jmin (34, inner.getHeight()));
    // Record controls sit on the panel's bottom 34 px. With an inner width of 800, A = 680: the
    // button gets 380 px, the caption starts at 392 and the field at 612 with width jmin (302,
    // 420) - 232 = 70.
    const auto A = juce::jmin (680, inner.getWidth());
    recordButton.setBounds (inner.getX(), controls.getY(), juce::jmax (0, A - 300), controls.getHeight());
    startCaption.setBounds (inner.getX() + A - 288, controls.getY(), 220, controls.getHeight());
    startField.setBounds (inner.getX() + A - 68, controls.getY(),
                          juce::jmax (0, juce::jmin (302, inner.getWidth() - A + 300) - 232), controls.getHeight());

    for (auto* c : std::initializer_list<juce::Component*> {
             &studioButton, &mp3Button, &wavButton, &takeBox, &filesViewport, &recordButton, &startCaption, &startField,
             &newTakeButton, &notesEditor, &energyBox, &tempoBox, &voiceBox })
        c->setVisible (true);

    layoutFiles();
}

//==============================================================================
juce::String KaloEditor::dawStatusText() const
{
    const auto tempo = processor.bpm.load();
    const auto position = processor.positionSeconds.load();
    juce::String text;

    // Whole tempos drop the decimal: 120.0 shows as "120" and 92.5 as "92.5"; a tempo of zero or
    // less means the host gave none.
    if (tempo > 0.0)
        text << "DAW " << (tempo == std::floor (tempo) ? juce::String ((juce::int64) tempo) : juce::String (tempo, 1))
             << " BPM";
    else
        text << "DAW tempo unknown";

    text << dot << (processor.playing.load() ? "playing" : "stopped");

    // A negative position is left out of the line.
    if (position >= 0.0)
        text << dot << juce::String (position, 1) << " s";

    return text;
}

juce::String KaloEditor::hintText() const
{
    const auto takeTempo = (double) currentTake()["bpm"];
    const auto dawTempo = processor.bpm.load();

    // A difference above 0.5 BPM gives the mismatch warning, for example "This take is 92 BPM and
    // your DAW is at 120". A take tempo without that warning says the tempos match, and no take
    // tempo falls back to the files hint.
    if (dawTempo > 0.0 && takeTempo > 0.0 && std::abs (takeTempo - dawTempo) > 0.5)
    {
        const auto take = juce::String (juce::roundToInt (takeTempo));
        return "This take is " + take + " BPM and your DAW is at " + juce::String (juce::roundToInt (dawTempo))
               + ". Set the DAW to " + take + " so it lines up.";
    }

    if (takeTempo > 0.0)
        return "Tempo matches your DAW.";

    return filesHint;
}

juce::String KaloEditor::recordPanelText() const
{
    // A pending message wins over the processor's record status, which wins over the standing
    // hint.
    if (message.isNotEmpty())
        return message;

    juce::String status;

    {
        // The status is copied under the processor's lock, so the string is never read while being
        // written, and the lock is released before returning.
        const juce::ScopedLock sl (processor.recordStatusLock);
        status = processor.recordStatus;
    }

    return status.isNotEmpty() ? status : juce::String (recordHint);
}

//==============================================================================
void KaloEditor::paint (juce::Graphics& g)
{
    g.fillAll (kalo::ink);
    paintHeader (g);

    if (phase == checking)
    {
        // Height below the header, never under 48 px, used to centre the loading text.
        const auto AP = juce::jmax (48, getHeight() - 54);
        g.setColour (kalo::dust);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 ("Loading\xe2\x80\xa6"),
                    juce::Rectangle<int> (24, bodyTop, bodyWidth (getWidth()), AP - 48), juce::Justification::centred);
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
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("KALO", (int) (logo.getX() + 24.0f) + 10, headerArea.getY(), 60, headerArea.getHeight(),
                juce::Justification::centredLeft);

    g.setColour (kalo::dust);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (dawStatusText(), dawArea, juce::Justification::centredLeft, true);

    if (phase == ready && accountName.isNotEmpty())
        g.drawText (accountName + dot + tracksLine, headerArea.withTrimmedLeft (380).withTrimmedRight (400),
                    juce::Justification::centredRight, true);
}

void KaloEditor::paintCard (juce::Graphics& g)
{
    const auto AP = juce::jmax (48, getHeight() - 54);
    const auto CW = cardWidth (getWidth());
    const auto CX = cardX (getWidth());
    // Centres a 408 px card vertically: H = 600 gives AP = 546 and CY = 78 + 69 = 147.
    const auto CY = bodyTop + (AP - 408) / 2;

    const auto title = phase == approving ? "Approve in your browser"
                       : phase == offline ? "Can't reach KALO"
                                          : "Your KALO songs, inside your DAW";

    g.setColour (kalo::paper);
    g.setFont (juce::Font (30.0f, juce::Font::bold));
    g.drawFittedText (title, CX, CY, CW, 76, juce::Justification::topLeft, 2);

    auto textY = CY + 76;

    if (phase == approving)
    {
        g.setColour (kalo::coal);
        g.fillRoundedRectangle (juce::Rectangle<int> (CX, CY + 76, 260, 64).toFloat(), 12.0f);
        g.setColour (kalo::paper);
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 28.0f, juce::Font::bold));
        g.drawText (linkCode, CX, CY + 76, 260, 64, juce::Justification::centred);
        // The text below moves down past the link-code box.
        textY = CY + 152;
    }

    juce::String text = message;
    auto colour = kalo::dust;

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
    g.drawFittedText (text, CX, textY, CW, 60, juce::Justification::topLeft, 4);
}

void KaloEditor::paintReady (juce::Graphics& g)
{
    g.setColour (kalo::paper);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText (currentSong()["title"].toString(), titleArea, juce::Justification::centredLeft, true);

    if (pane == lyrics)
    {
        auto text = lyricsInfo;
        auto colour = kalo::ember;

        if (! lyricsInfoIsError)
        {
            // Unsaved means lyrics are loaded for a song, not loading, not view-only, and the
            // editor's text differs from what was last saved.
            const auto dirty = lyricsSongId.isNotEmpty() && ! lyricsLoading && lyricsAccess != "view"
                               && lyricsEditor.getText() != savedText;

            if (dirty && ! lyricsSaving && ! scoring && ! rewriting)
                text = juce::String::fromUTF8 ("Unsaved changes  \xc2\xb7  \xe2\x8c\x98S saves");

            colour = dirty ? kalo::ember : kalo::dust;
        }

        g.setColour (colour);
        g.setFont (juce::Font (12.5f, juce::Font::plain));
        g.drawFittedText (text, lyricsInfoArea, juce::Justification::centredRight, 2);
        return;
    }

    const auto hint = hintText();
    // Only the tempo-mismatch hint starts with "This take", so only that one is coloured as a
    // warning.
    g.setColour (hint.startsWith ("This take") ? kalo::ember : kalo::dust);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (hint, hintArea, juce::Justification::centredLeft, true);

    paintRecordPanel (g);
}

void KaloEditor::paintRecordPanel (juce::Graphics& g)
{
    const auto area = recordArea;

    g.setColour (kalo::coal);
    g.fillRoundedRectangle (area.toFloat(), 12.0f);
    g.setColour (kalo::line);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 12.0f, 1.0f);

    g.setColour (kalo::paper);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("Record your vocal", area.getX() + 14, area.getY() + 12, area.getWidth() - 28,
                juce::jmin (20, area.getHeight() - 24), juce::Justification::centredLeft);

    if (processor.recordState.load() == KaloProcessor::recording)
    {
        g.setColour (kalo::rec);
        g.fillEllipse ((float) area.getRight() - 30.0f, (float) area.getY() + 15.0f, 12.0f, 12.0f);

        const auto rate = processor.sampleRate;
        // Elapsed time is samplesRecorded / sampleRate, and 0 while the rate is unknown.
        const auto seconds = rate > 0.0 ? (double) processor.samplesRecorded.load() / rate : 0.0;
        g.setColour (kalo::paper);
        g.drawText (juce::String (seconds, 1) + " s", area.getRight() - 110, area.getY() + 10, 70, 22,
                    juce::Justification::centredRight);
    }

    g.setColour (kalo::dust);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    // The text box starts under the title and stops 88 px above the panel's bottom, clear of the
    // controls row placed in layoutTakesPane.
    g.drawFittedText (recordPanelText(), area.getX() + 14, area.getY() + 36, juce::jmax (0, area.getWidth() - 28),
                      juce::jmax (0, area.getHeight() - 88), juce::Justification::topLeft, 3);
}
