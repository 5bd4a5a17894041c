/*
 * Draws the plug-in's top strip: a logo and word mark, the DAW's tempo, play state and position,
 * an account line, and the folder and disconnect buttons. It works one of two ways. Given a
 * StandaloneTransport, it puts its own Play/Stop button, position label and editable tempo field
 * where the DAW status would be, and drives that transport. Otherwise it reads readTransport on a
 * timer, redraws the status only when its text changes, and reports tempo changes through
 * onTempoChanged. keepTicking runs after each tick, play toggle and construction, and sets the
 * timer's pace from the play state.
 */
#include "plugin/editor/HeaderPanel.h"

#include "plugin/audio/StandaloneTransport.h"
#include "plugin/fit/FitChoice.h"
#include "plugin/text/TextMarks.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

namespace kalo
{
    namespace
    {
        // One decimal place: 12.345 becomes "12.3 s".
        juce::String positionText (double seconds) { return juce::String (seconds, 1) + " s"; }

        // The DAW status starts right of the word mark; without buttons beside it, it has 280 px.
        constexpr int dawStatusX = 130;
        constexpr int dawStatusWidth = 280;
        constexpr int gapBeforeButtons = 8;

        // The position moves on screen ten times a second; a DAW that starts to play is seen within a quarter.
        constexpr int playingTickMs = 100;
        constexpr int stoppedTickMs = 250;
    } // namespace

    // Cuts from the right after a 16 px side and 11 px top/bottom inset. For an 800 px header the
    // row spans 16..784, so disconnect takes 674..784, refresh 576..666 and folder 418..568.
    HeaderPanel::ButtonRow::ButtonRow (juce::Rectangle<int> header)
    {
        auto row = header.reduced (16, 11);
        disconnect = row.removeFromRight (110);
        row.removeFromRight (8);
        refresh = row.removeFromRight (90);
        row.removeFromRight (8);
        folder = row.removeFromRight (150);
    }

    HeaderPanel::HeaderPanel (ReadTransport transport, StandaloneTransport* standaloneTransport)
        : readTransport (std::move (transport))
        , standalone (standaloneTransport)
    {
        folderButton.onClick = [this]
        {
            if (onOpenFolder)
                onOpenFolder();
        };

        disconnectButton.onClick = [this]
        {
            if (onDisconnect)
                onDisconnect();
        };

        transportButton.onClick = [this] { playOrStop(); };

        transportPosition.setText (positionText (0.0), juce::dontSendNotification);
        transportPosition.setColour (juce::Label::textColourId, dust);
        transportPosition.setFont (juce::Font (13.0f, juce::Font::plain));
        transportPosition.setJustificationType (juce::Justification::centredLeft);

        tempoField.setEditable (true, true, false);
        tempoField.setColour (juce::Label::outlineColourId, line);
        tempoField.setFont (juce::Font (13.0f, juce::Font::plain));
        tempoField.setJustificationType (juce::Justification::centred);
        tempoField.onTextChange = [this] { tempoTyped(); };

        for (auto* c : std::initializer_list<juce::Component*> { &transportButton, &transportPosition, &tempoField,
                                                                 &folderButton, &disconnectButton })
            addChildComponent (c);

        // The panel itself lets clicks pass through to what lies under it; its buttons and fields
        // still receive theirs.
        setInterceptsMouseClicks (false, true);
        // Seeded here so the first paint has text, and showDawStatus repaints only when the text
        // differs from this.
        dawStatusShown = dawStatusText();
        keepTicking();
    }

    void HeaderPanel::setAccountLine (const juce::String& newLine, bool isReady)
    {
        accountLine = newLine;
        ready = isReady;
        resized();
        repaint();
    }

    // Standalone: ticks every 100 ms only while playing and stops otherwise, so playOrStop must
    // call this again to wake the timer. With a DAW the timer never stops; the ticks just slow to
    // 250 ms.
    void HeaderPanel::keepTicking()
    {
        if (standalone != nullptr)
        {
            if (standalone->isPlaying())
                startTimer (playingTickMs);
            else
                stopTimer();

            return;
        }

        const auto tickMs = readTransport().playing ? playingTickMs : stoppedTickMs;

        // Restarts only when the pace must change, since startTimer resets the countdown each time
        // it is called.
        if (getTimerInterval() != tickMs)
            startTimer (tickMs);
    }

    void HeaderPanel::showDawStatus()
    {
        // Drawn again only when what it says has changed.
        if (auto text = dawStatusText(); text != dawStatusShown)
        {
            dawStatusShown = std::move (text);
            repaint (dawArea);
        }
    }

    void HeaderPanel::resized()
    {
        const auto header = getLocalBounds();
        const ButtonRow row (header);
        folderButton.setBounds (row.folder);
        disconnectButton.setBounds (row.disconnect);

        dawArea = { dawStatusX, 0, dawStatusWidth, header.getHeight() };

        // Once ready, the buttons take the right of the header: the status ends before them.
        if (ready)
            dawArea.setRight (
                juce::jmax (dawArea.getX(), juce::jmin (dawArea.getRight(), row.folder.getX() - gapBeforeButtons)));

        if (standalone == nullptr)
            return;

        // With no DAW around, the window's own Play and Stop stand where the DAW's status would be.
        auto transportRow = juce::Rectangle<int> (dawStatusX, 0, dawStatusWidth, header.getHeight())
                                .reduced (0, juce::jmin (11, header.getHeight() / 2));
        // All three end before the smallest window's buttons begin.
        transportButton.setBounds (transportRow.removeFromLeft (64));
        transportRow.removeFromLeft (8);
        transportPosition.setBounds (transportRow.removeFromLeft (52));
        transportRow.removeFromLeft (6);
        tempoField.setBounds (transportRow.removeFromLeft (70));
        // With no DAW status, paint draws nothing there and showDawStatus's repaint covers
        // nothing.
        dawArea = {};
    }

    juce::String HeaderPanel::dawStatusText() const
    {
        const auto daw = readTransport();
        juce::String text;

        // A whole tempo prints bare (120.0 gives "DAW 120 BPM"), a fractional one with one decimal
        // (118.5 gives "DAW 118.5 BPM"); zero or less counts as unknown.
        if (daw.bpm > 0.0)
            text << "DAW "
                 << (daw.bpm == std::floor (daw.bpm) ? juce::String ((juce::int64) daw.bpm) : juce::String (daw.bpm, 1))
                 << " BPM";
        else
            text << "DAW tempo unknown";

        text << separator << (daw.playing ? "playing" : "stopped");

        // A negative position means none is known and is left out.
        if (daw.positionSeconds >= 0.0)
            text << separator << juce::String (daw.positionSeconds, 1) << " s";

        return text;
    }

    void HeaderPanel::paint (juce::Graphics& g)
    {
        const auto header = getLocalBounds();
        const auto strip = header.reduced (20, 14).removeFromLeft (24).toFloat();
        const auto logo = strip.withSizeKeepingCentre (24.0f, 24.0f);
        g.setColour (flare);
        g.fillRoundedRectangle (logo, 6.0f);

        g.setColour (ink);
        // Five bars, each centred on the logo's vertical middle (12 px down), 2 px wide and spaced
        // 3.2 px apart.
        const float offsets[] = { 4.5f, 7.7f, 10.9f, 14.1f, 17.3f };
        const float heights[] = { 5.88f, 10.08f, 14.28f, 9.24f, 6.72f };

        for (int i = 0; i < 5; ++i)
            g.fillRoundedRectangle (logo.getX() + offsets[i], logo.getY() + 12.0f - heights[i] / 2.0f, 2.0f, heights[i],
                                    1.0f);

        g.setColour (paper);
        g.setFont (boldFont (17.0f));
        drawText (g, "KALO",
                  juce::Rectangle<int> ((int) (logo.getX() + 24.0f) + 10, header.getY(), 60, header.getHeight()),
                  juce::Justification::centredLeft);

        g.setColour (dust);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (dawStatusShown, dawArea, juce::Justification::centredLeft, true);

        // Drawn only in the span that starts 380 px from the left and stops 400 px short of the
        // right, right-aligned.
        if (ready && accountLine.isNotEmpty())
            g.drawText (accountLine, header.withTrimmedLeft (380).withTrimmedRight (400),
                        juce::Justification::centredRight, true);
    }

    void HeaderPanel::timerCallback()
    {
        if (standalone != nullptr)
        {
            updateStandaloneTransport();
        }
        else
        {
            showDawStatus();

            // The header is the one place that watches the DAW while it says nothing: the take pane hears of
            // a new tempo from here instead of looking itself.
            if (const auto tempo = readTransport().bpm; tempo != tempoSeen)
            {
                tempoSeen = tempo;

                if (onTempoChanged)
                    onTempoChanged();
            }
        }

        // Runs after every tick so the pace follows the DAW starting or stopping.
        keepTicking();
    }

    // Pushed refresh: same as a tick, but without the tempo comparison.
    void HeaderPanel::transportChanged()
    {
        if (standalone != nullptr)
            updateStandaloneTransport();
        else
            showDawStatus();
    }

    void HeaderPanel::playOrStop()
    {
        if (standalone == nullptr)
            return;

        if (standalone->isPlaying())
        {
            standalone->stop();
        }
        else
        {
            // With no DAW to play along with, the selected take's fetched mix is the backing track; Play
            // starts the transport from the top, and the backing track ends when it stops.
            if (onPlay)
                onPlay();

            standalone->play();
        }

        // Refreshes the button and position at once, then keepTicking starts the 100 ms timer
        // after Play or stops it after Stop.
        updateStandaloneTransport();
        keepTicking();
    }

    void HeaderPanel::updateStandaloneTransport()
    {
        if (standalone == nullptr)
            return;

        const auto isPlaying = standalone->isPlaying();
        const juce::String text (isPlaying ? "Stop" : "Play");

        // The text is set only on change, so each tick doesn't relabel the button needlessly.
        if (transportButton.getButtonText() != text)
            transportButton.setButtonText (text);

        transportButton.setToggleState (isPlaying, juce::dontSendNotification);
        transportPosition.setText (positionText (standalone->getSeconds()), juce::dontSendNotification);

        // Left alone while being typed into, so a tick doesn't overwrite the musician's entry.
        if (! tempoField.isBeingEdited())
            tempoField.setText (standalone->getBpm() > 0.0 ? tempoText (standalone->getBpm()) + " BPM" : "BPM",
                                juce::dontSendNotification);
    }

    void HeaderPanel::tempoTyped()
    {
        // "118.5", "118.5 BPM" and "118,5" all mean the same; anything else leaves the tempo as it was.
        const auto typed = tempoField.getText().replaceCharacter (',', '.').trim();
        // getDoubleValue reads the leading number, so "118.5 BPM" yields 118.5.
        const auto bpm = typed.getDoubleValue();

        // The digit check rejects entries with no number at all. Out-of-range or rejected entries
        // change nothing.
        if (standalone != nullptr && typed.containsAnyOf ("0123456789") && bpm >= StandaloneTransport::slowestBpm
            && bpm <= StandaloneTransport::fastestBpm)
        {
            standalone->setBpm (bpm);

            if (onTempoChanged)
                onTempoChanged();
        }

        // Always run: a rejected entry is replaced by the transport's current tempo, so the field
        // never keeps text that wasn't applied.
        updateStandaloneTransport();
    }
} // namespace kalo
