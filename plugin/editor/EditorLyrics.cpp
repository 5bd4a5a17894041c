// The lyrics pane: loading a song's lyrics, tracking and keeping unsaved edits, saving with a version
// check and settling a conflict, scoring, and rewriting the section under the caret.

#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/Palette.h"
#include "plugin/editor/PopupMenus.h"

#include <utility>

namespace
{
    const juce::String ellipsis (juce::String::fromUTF8 ("\xe2\x80\xa6"));

    const juce::String loadingText = "Loading lyrics" + ellipsis;
    const juce::String savingText = "Saving" + ellipsis;
    const juce::String scoringButtonText = "Scoring" + ellipsis;
    const juce::String rewritingButtonText = "Rewriting" + ellipsis;
    const juce::String scoringText = "Scoring" + ellipsis + " this takes about half a minute.";
    const juce::String unsavedText (juce::String::fromUTF8 ("Unsaved changes  \xc2\xb7  \xe2\x8c\x98S saves"));
    const juce::String dirtyTabText (juce::String::fromUTF8 ("Lyrics \xe2\x80\xa2"));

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

    const char* const viewAccess = "view";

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
        dialog->setColour (juce::AlertWindow::backgroundColourId, kalo::coal);
        dialog->setColour (juce::AlertWindow::textColourId, kalo::paper);
        dialog->setColour (juce::AlertWindow::outlineColourId, kalo::line);
        return dialog;
    }
} // namespace

//==============================================================================
bool KaloEditor::lyricsEditable() const
{
    return lyricsSongId.isNotEmpty() && ! lyricsLoading && lyricsAccess != viewAccess;
}

bool KaloEditor::lyricsDirty() const { return lyricsEditable() && lyricsEditor.getText() != savedText; }

juce::String KaloEditor::lyricsStatusText() const
{
    if (! lyricsInfoIsError && lyricsDirty() && ! lyricsSaving && ! scoring && ! rewriting)
        return unsavedText;

    return lyricsInfo;
}

juce::Colour KaloEditor::lyricsStatusColour() const
{
    return lyricsInfoIsError || lyricsDirty() ? kalo::ember : kalo::dust;
}

void KaloEditor::setLyricsInfo (const juce::String& text, bool isError)
{
    lyricsInfo = text;
    lyricsInfoIsError = isError;
    repaint (lyricsInfoArea);
}

void KaloEditor::configureLyricsActions()
{
    saveButton.onClick = [this] { saveLyrics (false, {}); };
    scoreButton.onClick = [this] { runScore(); };
    rewriteButton.onClick = [this] { runRewrite(); };
    lyricsEditor.onSave = [this] { saveLyrics (false, {}); };
    lyricsEditor.onTextChange = [this] { lyricsTextChanged(); };

    // Leaving the text (for the DAW's own window, say) hands it over at once rather than at the next tick.
    lyricsEditor.onFocusLost = [this] { handOverLyrics(); };
}

void KaloEditor::lyricsTextChanged()
{
    lyricsHandOverDue = true;
    updateLyricsButtons();
}

void KaloEditor::handOverLyrics()
{
    if (! std::exchange (lyricsHandOverDue, false) || ! lyricsEditable())
        return;

    // Typing comes here at most once a timer tick, so a host saving its project takes the text as it is
    // on screen: nothing waits for Save, a song switch or the window to close.
    if (const auto text = lyricsEditor.getText(); text != savedText)
        processor.unsavedLyrics.set (lyricsSongId, text);
    else
        processor.unsavedLyrics.remove (lyricsSongId);
}

bool KaloEditor::keyPressed (const juce::KeyPress& key)
{
    // The lyrics editor handles the shortcut itself while it has focus; this catches it anywhere else
    // in the window while the lyrics are shown.
    if (! LyricsEditor::isSaveShortcut (key) || phase != ready || pane != lyrics)
        return false;

    saveLyrics (false, {});
    return true;
}

void KaloEditor::lyricsCallFailed (const KaloApi::Result& r)
{
    // A 401 has signed the client out: the whole window goes back to the connect card.
    if (! processor.api.isSignedIn())
    {
        showDisconnected();
        return;
    }

    setLyricsInfo (r.error, true);
    updateLyricsButtons();
}

//==============================================================================
void KaloEditor::updateLyricsButtons()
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

    if (const auto tab = dirty ? dirtyTabText : juce::String ("Lyrics"); lyricsTab.getButtonText() != tab)
        lyricsTab.setButtonText (tab);

    scorePanel.score = lyricsScore;
    scorePanel.stale = lyricsScore.isObject() && scoredText.isNotEmpty() && lyricsEditor.getText() != scoredText;
    scorePanel.fitInto (scoreViewport);
    scorePanel.repaint();

    repaint (lyricsInfoArea);
}

//==============================================================================
void KaloEditor::loadLyrics()
{
    const auto song = currentSong();

    if (! song.isObject())
        return;

    const auto id = song["id"].toString();
    lyricsSongId = id;
    lyricsLoading = true;

    lyricsEditor.clear();
    lyricsEditor.setReadOnly (true);

    setLyricsInfo (loadingText, false);
    updateLyricsButtons();

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    processor.api.loadLyrics (id,
                              [safeThis, id] (KaloApi::Result r)
                              {
                                  if (auto* editor = safeThis.getComponent();
                                      editor != nullptr && editor->lyricsSongId == id)
                                      editor->onLyricsLoaded (r);
                              });
}

void KaloEditor::onLyricsLoaded (const KaloApi::Result& r)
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

    const auto pending = processor.unsavedLyrics.get (lyricsSongId);

    if (pending.isEmpty() || lyricsAccess == viewAccess)
        return;

    if (pending == savedText)
    {
        // The service holds this very text already (its save went through, but the answer never came back),
        // so keeping it would only bring an old text back once the lyrics change elsewhere.
        processor.unsavedLyrics.removeIfUnchanged (lyricsSongId, pending);
        return;
    }

    lyricsEditor.setText (pending, false);
    setLyricsInfo (restoredText, false);
    updateLyricsButtons();
}

void KaloEditor::applyLyrics (const juce::var& answer)
{
    lyricsSections = answer["sections"];
    lyricsUpdatedAt = (juce::int64) answer["updatedAt"];
    lyricsAccess = answer["access"].toString();
    savedText = sectionsToText (lyricsSections);

    lyricsEditor.setReadOnly (lyricsAccess == viewAccess);
    lyricsEditor.setText (savedText, false);

    const auto& score = answer["score"];
    lyricsScore = isRecord (score) ? score : juce::var();
    scoredText = lyricsScore.isObject() ? savedText : juce::String();

    setLyricsInfo (lyricsAccess == viewAccess ? juce::String (readOnlyText) : juce::String(), false);
    updateLyricsButtons();
}

//==============================================================================
void KaloEditor::flushLyrics()
{
    if (lyricsSongId.isEmpty() || lyricsLoading || lyricsAccess == viewAccess)
        return;

    // Kept even when the text breaks a limit: it is the user's work, and it comes back on the next load.
    lyricsHandOverDue = true;
    handOverLyrics();

    const auto text = lyricsEditor.getText();

    if (text == savedText)
        return;

    juce::String error;
    const auto sections = textToSections (text, lyricsSections, error);

    if (error.isNotEmpty() || lyricsSaving)
        return;

    // The answer may come after this window has closed; only the processor is needed to settle it.
    auto* owner = &processor;
    const auto id = lyricsSongId;

    processor.api.saveLyrics (id, sections, lyricsUpdatedAt,
                              [owner, id, text] (KaloApi::Result r)
                              {
                                  if (r.succeeded())
                                      owner->unsavedLyrics.removeIfUnchanged (id, text);
                              });
}

void KaloEditor::saveLyrics (bool overwrite, std::function<void()> then)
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
    const auto sections = textToSections (text, lyricsSections, error);

    if (error.isNotEmpty())
    {
        setLyricsInfo (error, true);
        return;
    }

    const auto id = lyricsSongId;
    processor.unsavedLyrics.set (id, text);
    lyricsSaving = true;
    setLyricsInfo (savingText, false);
    updateLyricsButtons();

    juce::Component::SafePointer<KaloEditor> safeThis (this);
    auto* owner = &processor;

    processor.api.saveLyrics (id, sections, overwrite ? 0 : lyricsUpdatedAt,
                              [safeThis, owner, id, text, then] (KaloApi::Result r)
                              {
                                  // Settled even when the window has gone: the text is in KALO now.
                                  if (r.succeeded())
                                      owner->unsavedLyrics.removeIfUnchanged (id, text);

                                  if (auto* editor = safeThis.getComponent();
                                      editor != nullptr && editor->lyricsSongId == id)
                                      editor->onLyricsSaved (r, text, then);
                              });
}

void KaloEditor::onLyricsSaved (const KaloApi::Result& r, const juce::String& text, const std::function<void()>& then)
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

void KaloEditor::showConflictDialog (const juce::String& songId, const juce::var& stored)
{
    conflictDialog = makeDialog (conflictOptions (this));
    conflictDialog->setLookAndFeel (&look);

    juce::Component::SafePointer<KaloEditor> safeThis (this);
    auto* shown = conflictDialog.get();

    conflictDialog->enterModalState (true,
                                     juce::ModalCallbackFunction::create (
                                         [safeThis, shown, songId, stored] (int choice)
                                         {
                                             auto* editor = safeThis.getComponent();

                                             if (editor == nullptr)
                                                 return;

                                             // A newer dialog may have replaced this one; that one is not ours to
                                             // close.
                                             if (editor->conflictDialog.get() == shown)
                                                 editor->conflictDialog.reset();

                                             if (editor->lyricsSongId == songId)
                                                 editor->settleConflict (choice, stored);
                                         }),
                                     false);
}

void KaloEditor::settleConflict (int choice, const juce::var& stored)
{
    if (choice == keepMine)
    {
        saveLyrics (true, {});
    }
    else if (choice == loadFromKalo)
    {
        processor.unsavedLyrics.remove (lyricsSongId);
        applyLyrics (stored);
    }

    // Closing the box decides nothing: the text stays in the editor, unsaved and pending, and the status
    // line keeps saying why.
}

//==============================================================================
void KaloEditor::leaveLyricsSong (const juce::String& newSongId)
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

void KaloEditor::lyricsSongSelected()
{
    if (const auto song = currentSong(); pane == lyrics && song.isObject() && song["id"].toString() != lyricsSongId)
        loadLyrics();

    updateLyricsButtons();
}

//==============================================================================
bool KaloEditor::savedFirstThenRuns (void (KaloEditor::*action)())
{
    if (! lyricsDirty())
        return false;

    // The service scores and rewrites the stored text, so unsaved typing is saved first; the action runs
    // again once the save has landed.
    juce::Component::SafePointer<KaloEditor> safeThis (this);
    saveLyrics (false,
                [safeThis, action]
                {
                    if (auto* editor = safeThis.getComponent())
                        (editor->*action)();
                });
    return true;
}

//==============================================================================
void KaloEditor::runScore()
{
    if (scoring || ! lyricsEditable())
        return;

    const auto text = lyricsEditor.getText();

    if (text.trim().isEmpty())
    {
        setLyricsInfo (noLyricsText, true);
        return;
    }

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    if (savedFirstThenRuns (&KaloEditor::runScore))
        return;

    scoring = true;
    scorePanel.busy = true;
    scorePanel.repaint();

    setLyricsInfo (scoringText, false);
    updateLyricsButtons();

    const auto id = lyricsSongId;

    processor.api.scoreLyrics (id,
                               [safeThis, id, text] (KaloApi::Result r)
                               {
                                   if (auto* editor = safeThis.getComponent();
                                       editor != nullptr && editor->lyricsSongId == id)
                                       editor->onScored (r, text);
                               });
}

void KaloEditor::onScored (const KaloApi::Result& r, const juce::String& text)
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
void KaloEditor::runRewrite()
{
    if (rewriting || ! lyricsEditable())
        return;

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    if (savedFirstThenRuns (&KaloEditor::runRewrite))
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
        textToSections (lyricsEditor.getText().substring (0, lyricsEditor.getCaretPosition()), juce::var(), ignored)
            .size();
    const auto target = lyricsSections[before >= 1 ? juce::jmin (stored, before) - 1 : 0];

    const auto id = lyricsSongId;
    const auto sectionId = target["id"].toString();
    const auto name = target["name"].toString();

    rewriting = true;
    setLyricsInfo ("Rewriting [" + name + "]" + ellipsis, false);
    updateLyricsButtons();

    processor.api.rewriteSection (id, sectionId,
                                  [safeThis, id, sectionId, name] (KaloApi::Result r)
                                  {
                                      if (auto* editor = safeThis.getComponent();
                                          editor != nullptr && editor->lyricsSongId == id)
                                          editor->onRewritten (r, sectionId, name);
                                  });
}

juce::PopupMenu KaloEditor::rewriteMenu (const juce::String& sectionName, const juce::var& options)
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
        for (const auto& line : lines)
            if (line.trim().isNotEmpty())
                menu.addItem (i + 1, line.trim());
    }

    return menu;
}

void KaloEditor::onRewritten (const KaloApi::Result& r, const juce::String& sectionId, const juce::String& name)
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

    juce::Component::SafePointer<KaloEditor> safeThis (this);
    const auto id = lyricsSongId;

    kalo::showMenu (rewriteMenu (name, options), juce::PopupMenu::Options().withTargetComponent (&rewriteButton),
                    [safeThis, id, sectionId, options] (int choice)
                    {
                        if (auto* editor = safeThis.getComponent(); editor != nullptr && editor->lyricsSongId == id)
                            editor->useRewrite (choice, sectionId, options);
                    });
}

void KaloEditor::useRewrite (int choice, const juce::String& sectionId, const juce::var& options)
{
    if (choice < 1 || choice > options.size())
    {
        setLyricsInfo ({}, false);
        return;
    }

    // Matched by id in the text as it is now: the user may have edited it while the rewrite was made.
    juce::String ignored;
    const auto sections = textToSections (lyricsEditor.getText(), lyricsSections, ignored);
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

    lyricsEditor.setText (sectionsToText (sections), false);
    setLyricsInfo (rewriteInPlaceText, false);
    lyricsTextChanged();
}
