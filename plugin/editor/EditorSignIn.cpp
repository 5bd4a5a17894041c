// Sign-in, the account and the arrival of the song list: the transitions between the window's phases, and
// going offline and back.

#include "plugin/editor/PluginEditor.h"

#include "plugin/editor/SafeCallback.h"
#include "service/ClientConstants.h"

namespace
{
    const char* const disconnectedText = "You were disconnected. Connect again to continue.";
    const char* const codeText = "Your browser opened KALO. Check that it shows this code, then click Connect the app.";
    const char* const createAccountCodeText = "Your browser opened KALO. Make your account and choose a plan; "
                                              "then check that the browser shows this code and click Connect the app.";
} // namespace

void KaloEditor::start()
{
    if (! processor.api.isSignedIn())
    {
        showSignedOut();
        return;
    }

    setPhase (checking);
    checkAccount();
}

void KaloEditor::checkAccount()
{
    processor.api.me (kalo::whileAlive (*this, [] (KaloEditor& editor, KaloApi::Result r) { editor.onAccount (r); }));
}

void KaloEditor::startAgain()
{
    message.clear();
    linkCode.clear();
    start();
}

void KaloEditor::showSignedOut (const juce::String& sentence)
{
    goOnline();
    message = sentence;
    linkCode.clear();
    setPhase (signedOut);
}

void KaloEditor::showDisconnected() { showSignedOut (disconnectedText); }

void KaloEditor::showLoadFailure (const KaloApi::Result& r)
{
    // A 401 has signed the client out: that is a disconnection, not a network problem.
    if (! processor.api.isSignedIn())
    {
        showDisconnected();
        return;
    }

    goOffline (r.error);
}

void KaloEditor::goOffline (const juce::String& sentence)
{
    message = sentence;
    processor.api.setOffline (true);
    reconnect.failed();

    // Mid-session the songs on screen are the last ones loaded: they stay, marked as such.
    if (phase == ready)
    {
        if (! songColumn.isShowingOffline())
        {
            songColumn.showOffline (songsLoadedAt);
            resized();
            repaint();
        }

        return;
    }

    processor.api.keptSongs (kalo::whileAlive (*this, [] (KaloEditor& editor, std::optional<kalo::KeptSongList> kept)
                                               { editor.showKeptSongs (kept); }));
}

void KaloEditor::showKeptSongs (const std::optional<kalo::KeptSongList>& kept)
{
    // Only for the wait that asked: meanwhile KALO may have answered, or the user signed out or in.
    if ((phase != checking && phase != offline) || ! processor.api.isOffline())
        return;

    if (! kept.has_value())
    {
        setPhase (offline);
        return;
    }

    songsLoadedAt = kept->loadedAt;
    showSongs (kept->songs);
    songColumn.showOffline (kept->loadedAt);
    setPhase (ready);
}

void KaloEditor::goOnline()
{
    reconnect.stop();
    processor.api.setOffline (false);

    if (songColumn.isShowingOffline())
        songColumn.showOffline ({});
}

void KaloEditor::kaloUnreachable()
{
    if (phase == ready && ! songColumn.isShowingOffline())
        goOffline (kalo::sentences::unreachable);
}

void KaloEditor::onAccount (const KaloApi::Result& r)
{
    if (! r.succeeded())
    {
        showLoadFailure (r);
        return;
    }

    accountName = r.json["name"].toString();
    tracksLine = r.json["tracksLeft"].toString() + " of " + r.json["tracksPerMonth"].toString() + " tracks left";

    // The phase stays at checking until the songs arrive.
    loadSongs();
}

void KaloEditor::connect (bool createAccount)
{
    message.clear();

    auto onCode = kalo::whileAlive (*this,
                                    [createAccount] (KaloEditor& editor, juce::String code, juce::String error)
                                    {
                                        if (error.isNotEmpty())
                                        {
                                            editor.showSignedOut (error);
                                            return;
                                        }

                                        editor.linkCode = code;
                                        editor.message = createAccount ? createAccountCodeText : codeText;
                                        editor.setPhase (approving);
                                    });

    auto onDone = kalo::whileAlive (*this,
                                    [] (KaloEditor& editor, juce::String error)
                                    {
                                        if (error.isNotEmpty())
                                            editor.showSignedOut (error);
                                        else
                                            editor.startAgain(); // a token was stored
                                    });

    processor.api.connect (createAccount, std::move (onCode), std::move (onDone));
}

void KaloEditor::cancelSignIn()
{
    processor.api.linking = false;
    showSignedOut();
}

void KaloEditor::signOut()
{
    processor.recorder.disarm();
    processor.api.linking = false;
    processor.api.setToken ({});
    showSignedOut();
}

void KaloEditor::refresh()
{
    // Offline, the button retries from the account check (at once, whatever pause is under way); once ready it
    // reloads the songs.
    if (phase == offline)
        startAgain();
    else if (songColumn.isShowingOffline())
        reconnect.tryNow();
    else
        loadSongs();
}

//==============================================================================
void KaloEditor::loadSongs()
{
    processor.api.songs (kalo::whileAlive (*this, [] (KaloEditor& editor, KaloApi::Result r) { editor.onSongs (r); }));
}

void KaloEditor::onSongs (const KaloApi::Result& r)
{
    if (! r.succeeded())
    {
        showLoadFailure (r);
        return;
    }

    // Coming from a card, its sentence (an error, a sign-in hint) must not linger in the record panel, nor
    // one the panel showed before the card, nor one said while offline; a sentence shown while already ready
    // stays.
    if (phase != ready || songColumn.isShowingOffline())
    {
        message.clear();
        recordPanel.setNotice ({});
    }

    goOnline();
    songsLoadedAt = juce::Time::getCurrentTime();
    showSongs (r.json);
    setPhase (ready);
    takePane.fetchNewTakeFirstFile (true);
}

void KaloEditor::showSongs (const juce::var& songs)
{
    songColumn.setSongs (songs);

    // The saved song, even when the search hides it; else the first song the list shows. Selecting it also
    // highlights its row, without scrolling the list.
    if (const auto index = songColumn.indexToSelect (processor.song); index >= 0)
    {
        selectSong (songColumn.songRecord (index).id());
    }
    else
    {
        // Nothing to select: the window shows no song, while the processor keeps the saved song and take.
        songColumn.showSelected ({});
        takePane.showSong ({}, {});
    }
}
