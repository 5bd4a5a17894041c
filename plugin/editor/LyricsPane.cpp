// The lyrics pane: loading a song's lyrics, tracking and keeping unsaved edits, saving with a version
// check and settling a conflict, scoring, and rewriting the section under the caret.

#include "plugin/editor/LyricsPane.h"

#include "plugin/text/TextMarks.h"
#include "plugin/editor/KaloLook.h"
#include "plugin/lyrics/LyricsFormat.h"

#include "plugin/editor/Palette.h"
#include "plugin/editor/PopupMenus.h"
#include "plugin/editor/SafeCallback.h"

#include <utility>

namespace kalo
{
    namespace
    {
        const juce::String loadingText = "Loading lyrics" + ellipsis;
        const juce::String savingText = "Saving" + ellipsis;
        const juce::String scoringButtonText = "Scoring" + ellipsis;
        const juce::String rewritingButtonText = "Rewriting" + ellipsis;
        const juce::String scoringText = "Scoring" + ellipsis + " this takes about half a minute.";
        const juce::String unsavedText ("Unsaved changes" + separator
                                        + juce::String (juce::CharPointer_UTF8 ("\xe2\x8c\x98S saves")));

        const char* const readOnlyText = "Shared with you to read only.";
        const char* const restoredText = "Your unsaved edits are back. Save to keep them.";
        const char* const savedInKaloText = "Saved in KALO.";
        const char* const conflictText = "Changed in KALO since you opened it.";
        const char* const conflictTitle = "These lyrics changed in KALO";
        const char* const conflictMessage = "They were edited somewhere else (maybe in your browser) after you opened "
                                            "them here. Keep your version here, or load the one in KALO?";
        const char* const noLyricsText = "Write some lyrics first.";
        const char* const noScoreText = "No score came back. Try again.";
        const char* const noSectionText = "Write a section first: a heading like [Verse 1] with lines under it.";
        const char* const noRewriteText = "No rewrite came back. Try again.";
        const char* const rewriteInPlaceText = "New take in place. Save to keep it.";
        const char* const sectionGoneText = "That section isn't in the lyrics any more.";

        /** A JSON object; the framework counts arrays as objects too. */
        bool isRecord (const juce::var& value) { return value.getDynamicObject() != nullptr; }

        bool setButton (juce::Button& button, bool enabled, const juce::String& text)
        {
            button.setEnabled (enabled);

            if (button.getButtonText() == text)
                return false;

            button.setButtonText (text);
            return true;
        }

        /** The conflict dialog's options: what the framework's OK/Cancel options hold, with our own texts. */
        juce::MessageBoxOptions conflictOptions (juce::Component* associated)
        {
            return juce::MessageBoxOptions()
                .withIconType (juce::MessageBoxIconType::WarningIcon)
                .withTitle (conflictTitle)
                .withMessage (conflictMessage)
                .withButton ("Keep mine")
                .withButton ("Load from KALO")
                .withAssociatedComponent (associated);
        }

        /** A dialog built from message-box options in which every button answers with its own number counted
            from 1, so that closing the box (Escape, the close button) answers 0 and is never taken for a choice.
            The framework's own two-button box answers 0 for its second button too. */
        std::unique_ptr<juce::AlertWindow> makeDialog (const juce::MessageBoxOptions& options)
        {
            auto dialog = std::make_unique<juce::AlertWindow> (options.getTitle(), options.getMessage(),
                                                               options.getIconType(), options.getAssociatedComponent());

            for (int i = 0; i < options.getNumButtons(); ++i)
                dialog->addButton (options.getButtonText (i), i + 1,
                                   i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());

            dialog->setEscapeKeyCancels (true);
            dialog->setColour (juce::AlertWindow::backgroundColourId, coal);
            dialog->setColour (juce::AlertWindow::textColourId, paper);
            dialog->setColour (juce::AlertWindow::outlineColourId, line);
            return dialog;
        }
    } // namespace

    //==============================================================================
    bool LyricsPane::lyricsEditable() const { return lyricsSongId.isNotEmpty() && ! lyricsLoading && ! lyricsReadOnly; }

    bool LyricsPane::lyricsDirty() const { return lyricsEditable() && lyricsEditor.getText() != savedText; }

    juce::String LyricsPane::lyricsStatusText() const
    {
        if (! lyricsInfoIsError && lyricsDirty() && ! lyricsSaving && ! scoring && ! rewriting)
            return unsavedText;

        return lyricsInfo;
    }

    juce::Colour LyricsPane::lyricsStatusColour() const { return lyricsInfoIsError || lyricsDirty() ? ember : dust; }

    void LyricsPane::setLyricsInfo (const juce::String& text, bool isError)
    {
        lyricsInfo = text;
        lyricsInfoIsError = isError;
        repaint (lyricsInfoArea);
    }

    LyricsPane::LyricsPane (KaloApi& client, PendingLyrics& pending)
        : api (client)
        , unsavedLyrics (pending)
    {
        primary (scoreButton);

        saveButton.onClick = [this] { saveLyrics (false, {}); };
        scoreButton.onClick = [this] { runScore(); };
        rewriteButton.onClick = [this] { runRewrite(); };
        lyricsEditor.onSave = [this] { saveLyrics (false, {}); };
        lyricsEditor.onTextChange = [this] { lyricsTextChanged(); };

        // Leaving the text (for the DAW's own window, say) hands it over at once rather than at the next tick.
        lyricsEditor.onFocusLost = [this] { handOverLyrics(); };

        lyricsEditor.setMultiLine (true, true);
        lyricsEditor.setReturnKeyStartsNewLine (true);
        lyricsEditor.setFont (juce::Font (15.0f, juce::Font::plain));
        lyricsEditor.setIndents (14, 12);
        lyricsEditor.setColour (juce::TextEditor::outlineColourId, line);
        lyricsEditor.setColour (juce::TextEditor::focusedOutlineColourId, flare);
        lyricsEditor.setTextToShowWhenEmpty (
            "[Verse 1]  then your lines underneath; a new [Chorus] starts the next section", dust);

        // Nothing is loaded into the pane yet, so there is nothing to edit, save, score or rewrite.
        lyricsEditor.setReadOnly (true);

        scoreViewport.setViewedComponent (&scorePanel, false);
        scoreViewport.setScrollBarsShown (true, false);

        for (auto* c : std::initializer_list<juce::Component*> { &saveButton, &scoreButton, &rewriteButton,
                                                                 &lyricsEditor, &scoreViewport })
            addChildComponent (c);

        updateLyricsButtons();
    }

    LyricsPane::~LyricsPane() = default;

    void LyricsPane::timerCallback()
    {
        // Typing starts the timer again.
        stopTimer();
        handOverLyrics();
    }

    //==============================================================================
    void LyricsPane::resized()
    {
        auto column = getLocalBounds();
        auto titleRow = column.removeFromTop (34);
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

        // A wide column puts the score beside the lyrics, a narrow one under them.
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
        scorePanel.fitInto (scoreViewport);
    }

    void LyricsPane::fitScorePanel()
    {
        const auto panelWidth = juce::jmax (160, scoreViewport.getWidth() - scoreViewport.getScrollBarThickness() - 4);
        scorePanel.setSize (panelWidth,
                            juce::jmax (scoreViewport.getHeight(), scorePanel.render (nullptr, panelWidth)));
    }

    void LyricsPane::paint (juce::Graphics& g)
    {
        paintSongTitle (g, song, titleArea);

        g.setColour (lyricsStatusColour());
        g.setFont (juce::Font (12.5f, juce::Font::plain));
        g.drawFittedText (lyricsStatusText(), lyricsInfoArea, juce::Justification::centredRight, 2);
    }

    juce::String LyricsPane::shownText() const
    {
        return song.isValid() && lyricsSongId == song.id() && ! lyricsLoading ? lyricsEditor.getText() : juce::String();
    }

    void LyricsPane::lyricsTextChanged()
    {
        lyricsHandOverDue = true;
        updateLyricsButtons();

        if (onTextChanged)
            onTextChanged();

        if (! isTimerRunning())
            startTimer (handOverTickMs);
    }

    void LyricsPane::handOverLyrics()
    {
        if (! std::exchange (lyricsHandOverDue, false) || ! lyricsEditable())
            return;

        // Typing comes here at most once a timer tick, so a host saving its project takes the text as it is
        // on screen: nothing waits for Save, a song switch or the window to close.
        if (const auto text = lyricsEditor.getText(); text != savedText)
            unsavedLyrics.set (lyricsSongId, text);
        else
            unsavedLyrics.remove (lyricsSongId);
    }

    void LyricsPane::lyricsCallFailed (const KaloApi::Result& r)
    {
        // A 401 has signed the client out: the whole window goes back to the connect card.
        if (! api.isSignedIn())
        {
            onDisconnected();
            return;
        }

        setLyricsInfo (r.error, true);
        updateLyricsButtons();
    }

    //==============================================================================
    void LyricsPane::updateLyricsButtons()
    {
        const auto editable = lyricsEditable();
        const auto dirty = lyricsDirty();

        setButton (saveButton, dirty && ! lyricsSaving, lyricsSaving ? savingText : juce::String ("Save"));
        setButton (scoreButton, editable && ! scoring,
                   scoring                  ? scoringButtonText
                   : lyricsScore.isObject() ? juce::String ("Score again")
                                            : juce::String ("Score"));
        setButton (rewriteButton, editable && ! rewriting,
                   rewriting ? rewritingButtonText : juce::String ("Rewrite section"));

        if (dirty != dirtyShown)
        {
            dirtyShown = dirty;
            onDirtyChanged (dirty);
        }

        scorePanel.score = lyricsScore;
        scorePanel.stale = lyricsScore.isObject() && scoredText.isNotEmpty() && lyricsEditor.getText() != scoredText;
        scorePanel.fitInto (scoreViewport);
        scorePanel.repaint();

        repaint (lyricsInfoArea);
    }

    //==============================================================================
    void LyricsPane::loadLyrics()
    {
        if (! song.isValid())
            return;

        const auto id = song.id();
        lyricsSongId = id;
        lyricsLoading = true;

        lyricsEditor.clear();
        lyricsEditor.setReadOnly (true);

        setLyricsInfo (loadingText, false);
        updateLyricsButtons();

        api.loadLyrics (
            id, whileSameSong (*this, id, [] (LyricsPane& pane, KaloApi::Result r) { pane.onLyricsLoaded (r); }));
    }

    void LyricsPane::onLyricsLoaded (const KaloApi::Result& r)
    {
        lyricsLoading = false;

        if (! r.succeeded())
        {
            // Showing the pane again, or selecting the song again after signing in, tries once more.
            lyricsSongId.clear();
            lyricsCallFailed (r);
            return;
        }

        applyLyrics (r.json);

        // Told once whatever the text turns out to be, saved or restored.
        const auto told = juce::ScopeGuard { [this]
                                             {
                                                 if (onTextChanged)
                                                     onTextChanged();
                                             } };

        const auto pending = unsavedLyrics.get (lyricsSongId);

        if (pending.isEmpty() || lyricsReadOnly)
            return;

        if (pending == savedText)
        {
            // The service holds this very text already (its save went through, but the answer never came back),
            // so keeping it would only bring an old text back once the lyrics change elsewhere.
            unsavedLyrics.removeIfUnchanged (lyricsSongId, pending);
            return;
        }

        lyricsEditor.setText (pending, false);
        setLyricsInfo (restoredText, false);
        updateLyricsButtons();
    }

    void LyricsPane::applyLyrics (const juce::var& answer)
    {
        lyricsSections = answer["sections"];
        lyricsUpdatedAt = (juce::int64) answer["updatedAt"];
        lyricsReadOnly = accessOf (answer) == SongAccess::readOnly;
        savedText = LyricsFormat::sectionsToText (lyricsSections);

        lyricsEditor.setReadOnly (lyricsReadOnly);
        lyricsEditor.setText (savedText, false);

        const auto& score = answer["score"];
        lyricsScore = isRecord (score) ? score : juce::var();
        scoredText = lyricsScore.isObject() ? savedText : juce::String();

        setLyricsInfo (lyricsReadOnly ? juce::String (readOnlyText) : juce::String(), false);
        updateLyricsButtons();
    }

    //==============================================================================
    void LyricsPane::flushLyrics()
    {
        if (lyricsSongId.isEmpty() || lyricsLoading || lyricsReadOnly)
            return;

        // Kept even when the text breaks a limit: it is the user's work, and it comes back on the next load.
        lyricsHandOverDue = true;
        handOverLyrics();

        const auto text = lyricsEditor.getText();

        if (text == savedText)
            return;

        juce::String error;
        const auto sections = LyricsFormat::textToSections (text, lyricsSections, error);

        if (error.isNotEmpty() || lyricsSaving)
            return;

        // The answer may come after this window has closed; only the pending texts are needed to settle it.
        auto* pending = &unsavedLyrics;
        const auto id = lyricsSongId;

        api.saveLyrics (id, sections, lyricsUpdatedAt,
                        [pending, id, text] (KaloApi::Result r)
                        {
                            if (r.succeeded())
                                pending->removeIfUnchanged (id, text);
                        });
    }

    void LyricsPane::saveLyrics (bool overwrite, std::function<void()> then)
    {
        if (! lyricsEditable() || lyricsSaving)
            return;

        const auto text = lyricsEditor.getText();

        if (text == savedText)
        {
            if (then)
                then();

            return;
        }

        juce::String error;
        const auto sections = LyricsFormat::textToSections (text, lyricsSections, error);

        if (error.isNotEmpty())
        {
            setLyricsInfo (error, true);
            return;
        }

        const auto id = lyricsSongId;
        unsavedLyrics.set (id, text);
        lyricsSaving = true;
        setLyricsInfo (savingText, false);
        updateLyricsButtons();

        auto* pending = &unsavedLyrics;
        auto whenSaved = whileSameSong (*this, id,
                                        [text, then] (LyricsPane& pane, const KaloApi::Result& r)
                                        { pane.onLyricsSaved (r, text, then); });

        api.saveLyrics (id, sections, overwrite ? 0 : lyricsUpdatedAt,
                        [pending, id, text, whenSaved] (KaloApi::Result r)
                        {
                            // Settled even when the window has gone: the text is in KALO now.
                            if (r.succeeded())
                                pending->removeIfUnchanged (id, text);

                            whenSaved (r);
                        });
    }

    void LyricsPane::onLyricsSaved (const KaloApi::Result& r, const juce::String& text,
                                    const std::function<void()>& then)
    {
        lyricsSaving = false;

        if (r.status == 409)
        {
            setLyricsInfo (conflictText, true);
            updateLyricsButtons();
            showConflictDialog (lyricsSongId, r.json);
            return;
        }

        if (! r.succeeded())
        {
            lyricsCallFailed (r);
            return;
        }

        lyricsSections = r.json["sections"];
        lyricsUpdatedAt = (juce::int64) r.json["updatedAt"];
        savedText = text;

        // What was typed while the save went out is unsaved against the new baseline.
        lyricsHandOverDue = true;
        setLyricsInfo (savedInKaloText, false);
        updateLyricsButtons();

        if (then)
            then();
    }

    void LyricsPane::showConflictDialog (const juce::String& songId, const juce::var& stored)
    {
        conflictDialog = makeDialog (conflictOptions (this));
        conflictDialog->setLookAndFeel (&getLookAndFeel());

        auto* shown = conflictDialog.get();

        conflictDialog->enterModalState (
            true,
            juce::ModalCallbackFunction::create (whileAlive (*this,
                                                             [shown, songId, stored] (LyricsPane& pane, int choice)
                                                             {
                                                                 // A newer dialog may have replaced this one; that one
                                                                 // is not ours to close.
                                                                 if (pane.conflictDialog.get() == shown)
                                                                     pane.conflictDialog.reset();

                                                                 if (pane.lyricsSongId == songId)
                                                                     pane.settleConflict (choice, stored);
                                                             })),
            false);
    }

    void LyricsPane::settleConflict (int choice, const juce::var& stored)
    {
        if (choice == keepMine)
        {
            saveLyrics (true, {});
        }
        else if (choice == loadFromKalo)
        {
            unsavedLyrics.remove (lyricsSongId);
            applyLyrics (stored);
        }

        // Closing the box decides nothing: the text stays in the editor, unsaved and pending, and the status
        // line keeps saying why.
    }

    //==============================================================================
    void LyricsPane::leaveLyricsSong (const juce::String& newSongId)
    {
        if (lyricsSongId.isEmpty() || lyricsSongId == newSongId)
            return;

        flushLyrics();

        lyricsSongId.clear();
        savedText.clear();
        scoredText.clear();
        lyricsScore = juce::var();
        lyricsSections = juce::var();
        lyricsLoading = lyricsSaving = scoring = rewriting = false;
        lyricsUpdatedAt = 0;

        lyricsEditor.clear();
        lyricsEditor.repaint();

        scorePanel.busy = false;
        scorePanel.repaint();

        setLyricsInfo ({}, false);
    }

    void LyricsPane::selectSong (const SongRecord& newSong, bool paneChosen)
    {
        leaveLyricsSong (newSong.id());
        song = newSong;

        if (paneChosen)
            paneShown();

        updateLyricsButtons();
    }

    void LyricsPane::paneShown()
    {
        if (song.isValid() && song.id() != lyricsSongId)
            loadLyrics();
    }

    //==============================================================================
    bool LyricsPane::savedFirstThenRuns (void (LyricsPane::*action)())
    {
        if (! lyricsDirty())
            return false;

        // The service scores and rewrites the stored text, so unsaved typing is saved first; the action runs
        // again once the save has landed.
        saveLyrics (false, whileAlive (*this, [action] (LyricsPane& pane) { (pane.*action)(); }));
        return true;
    }

    //==============================================================================
    void LyricsPane::runScore()
    {
        if (scoring || ! lyricsEditable())
            return;

        const auto text = lyricsEditor.getText();

        if (text.trim().isEmpty())
        {
            setLyricsInfo (noLyricsText, true);
            return;
        }

        if (savedFirstThenRuns (&LyricsPane::runScore))
            return;

        scoring = true;
        scorePanel.busy = true;
        scorePanel.repaint();

        setLyricsInfo (scoringText, false);
        updateLyricsButtons();

        const auto id = lyricsSongId;

        api.scoreLyrics (
            id, whileSameSong (*this, id, [text] (LyricsPane& pane, KaloApi::Result r) { pane.onScored (r, text); }));
    }

    void LyricsPane::onScored (const KaloApi::Result& r, const juce::String& text)
    {
        scoring = false;
        scorePanel.busy = false;
        scorePanel.repaint();

        if (! r.succeeded())
        {
            lyricsCallFailed (r);
            return;
        }

        // A success without a score object would show an empty panel as if it were a result.
        if (! isRecord (r.json))
        {
            setLyricsInfo (noScoreText, true);
            updateLyricsButtons();
            return;
        }

        lyricsScore = r.json;
        scoredText = text;
        setLyricsInfo ("Hit score " + ScorePanel::hitText (r.json) + ": " + r.json["band"]["label"].toString(), false);
        updateLyricsButtons();
        scoreViewport.setViewPosition (0, 0);
    }

    //==============================================================================
    void LyricsPane::runRewrite()
    {
        if (rewriting || ! lyricsEditable())
            return;

        if (savedFirstThenRuns (&LyricsPane::runRewrite))
            return;

        const auto stored = lyricsSections.size();

        if (! lyricsSections.isArray() || stored == 0)
        {
            setLyricsInfo (noSectionText, true);
            return;
        }

        // The text is the saved one here, so the sections before the caret are the stored sections in order;
        // a stored text holding a heading-like line can make more of them, hence the limit.
        juce::String ignored;
        const auto before =
            LyricsFormat::textToSections (lyricsEditor.getText().substring (0, lyricsEditor.getCaretPosition()),
                                          juce::var(), ignored)
                .size();
        const auto target = lyricsSections[before >= 1 ? juce::jmin (stored, before) - 1 : 0];

        const auto id = lyricsSongId;
        const auto sectionId = target["id"].toString();
        const auto name = target["name"].toString();

        rewriting = true;
        setLyricsInfo ("Rewriting [" + name + "]" + ellipsis, false);
        updateLyricsButtons();

        api.rewriteSection (id, sectionId,
                            whileSameSong (*this, id,
                                           [sectionId, name] (LyricsPane& pane, KaloApi::Result r)
                                           { pane.onRewritten (r, sectionId, name); }));
    }

    juce::PopupMenu LyricsPane::rewriteMenu (const juce::String& sectionName, const juce::var& options)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("New takes on [" + sectionName + "]: click one to use it");

        for (int i = 0; i < options.size(); ++i)
        {
            menu.addSeparator();
            menu.addSectionHeader (options[i]["label"].toString());

            juce::StringArray lines;
            lines.addLines (options[i]["text"].toString());

            // Every line of an option picks that option; blank lines would be items that say nothing.
            for (const auto& optionLine : lines)
                if (optionLine.trim().isNotEmpty())
                    menu.addItem (i + 1, optionLine.trim());
        }

        return menu;
    }

    void LyricsPane::onRewritten (const KaloApi::Result& r, const juce::String& sectionId, const juce::String& name)
    {
        rewriting = false;
        updateLyricsButtons();

        const auto options = r.json["options"];

        if (! r.succeeded() || ! options.isArray() || options.size() == 0)
        {
            if (r.succeeded())
            {
                setLyricsInfo (noRewriteText, true);
                return;
            }

            lyricsCallFailed (r);
            return;
        }

        setLyricsInfo ("Pick one of the new takes on [" + name + "].", false);

        showMenu (rewriteMenu (name, options), juce::PopupMenu::Options().withTargetComponent (&rewriteButton),
                  whileSameSong (*this, lyricsSongId,
                                 [sectionId, options] (LyricsPane& pane, int choice)
                                 { pane.useRewrite (choice, sectionId, options); }));
    }

    void LyricsPane::useRewrite (int choice, const juce::String& sectionId, const juce::var& options)
    {
        if (choice < 1 || choice > options.size())
        {
            setLyricsInfo ({}, false);
            return;
        }

        // Matched by id in the text as it is now: the user may have edited it while the rewrite was made.
        juce::String ignored;
        const auto sections = LyricsFormat::textToSections (lyricsEditor.getText(), lyricsSections, ignored);
        const auto take = options[choice - 1]["text"].toString().trim();
        bool found = false;

        for (int i = 0; i < sections.size(); ++i)
        {
            if (sections[i]["id"].toString() == sectionId)
            {
                sections[i].getDynamicObject()->setProperty ("text", take);
                found = true;
            }
        }

        if (! found)
        {
            setLyricsInfo (sectionGoneText, true);
            return;
        }

        lyricsEditor.setText (LyricsFormat::sectionsToText (sections), false);
        setLyricsInfo (rewriteInPlaceText, false);
        lyricsTextChanged();
    }
} // namespace kalo
