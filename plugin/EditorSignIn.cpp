/*
 * Runs the editor's sign-in flow. start checks whether the API holds a session: if it does, it
 * shows the checking phase and asks the service for the account, whose reply either loads songs or
 * falls back to an offline or signed-out card. connect gives the API two callbacks: the first
 * shows the link code to compare in the browser and moves to approving, and the second clears the
 * card and runs start again. Every change to phase, message or linkCode is followed by
 * phaseChanged, so layout and painting follow it. Replies reach the editor only through a
 * SafePointer, so a reply that arrives after the window has closed is dropped.
 */
#include "plugin/PluginEditor.h"

namespace
{
    const char* const disconnectedText = "You were disconnected. Connect again to continue.";
    const char* const codeText = "Your browser opened KALO. Check that it shows this code, then click Connect the app.";
    const char* const createAccountCodeText = "Your browser opened KALO. Make your account and choose a plan; "
                                              "then check that the browser shows this code and click Connect the app.";
} // namespace

void KaloEditor::start()
{
    // Holding a session is not proof it still works, so the account request decides between signed
    // in, offline and disconnected.
    if (processor.api.isSignedIn())
    {
        phase = checking;
        phaseChanged();

        juce::Component::SafePointer<KaloEditor> safeThis (this);

        processor.api.me (
            [safeThis] (KaloApi::Result r)
            {
                if (auto* editor = safeThis.getComponent())
                    editor->onAccount (r);
            });
    }
    else
    {
        phase = signedOut;
        message.clear();
        linkCode.clear();
        phaseChanged();
    }
}

// Offline keeps the request's error text as the message, so the card can say what failed.
void KaloEditor::showLoadFailure (const KaloApi::Result& r)
{
    // A 401 has signed the client out: that is a disconnection, not a network problem.
    if (! processor.api.isSignedIn())
    {
        showDisconnected();
        return;
    }

    phase = offline;
    message = r.error;
    phaseChanged();
}

void KaloEditor::showSignInError (const juce::String& error)
{
    phase = signedOut;
    message = error;
    linkCode.clear();
    phaseChanged();
}

void KaloEditor::onAccount (const KaloApi::Result& r)
{
    if (! r.succeeded())
    {
        showLoadFailure (r);
        return;
    }

    // A missing field reads as an empty string; with tracksLeft 3 and tracksPerMonth 10 the line
    // reads "3 of 10 tracks left".
    accountName = r.json["name"].toString();
    tracksLine = r.json["tracksLeft"].toString() + " of " + r.json["tracksPerMonth"].toString() + " tracks left";

    // The phase stays at checking until the songs arrive.
    loadSongs();
}

void KaloEditor::showDisconnected() { showSignInError (disconnectedText); }

void KaloEditor::connect (bool createAccount)
{
    // A sign-in error from an earlier attempt is cleared before the new one starts.
    message.clear();

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    // Called once the API has a link code, or an error; createAccount is captured so the card
    // picks the sentence that matches the button that was pressed.
    auto onCode = [safeThis, createAccount] (juce::String code, juce::String error)
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr)
            return;

        if (error.isNotEmpty())
        {
            editor->showSignInError (error);
            return;
        }

        editor->linkCode = code;
        editor->message = createAccount ? createAccountCodeText : codeText;
        editor->phase = approving;
        editor->phaseChanged();
    };

    // Called when linking ends; on success start runs again and, now signed in, fetches the
    // account.
    auto onDone = [safeThis] (juce::String error)
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr)
            return;

        if (error.isNotEmpty())
        {
            editor->showSignInError (error);
            return;
        }

        // Signed in: the card's sentence and code are done with.
        editor->message.clear();
        editor->linkCode.clear();
        editor->start();
    };

    // The callbacks are moved into the API, which owns them until it calls them.
    processor.api.connect (createAccount, std::move (onCode), std::move (onDone));
}

void KaloEditor::cancelSignIn()
{
    // Clearing linking tells the API to stop waiting for approval; the card returns to signed out
    // at once.
    processor.api.linking = false;
    phase = signedOut;
    message.clear();
    linkCode.clear();
    phaseChanged();
}

void KaloEditor::signOut()
{
    // An armed recorder is disarmed before the token goes; disarm leaves a take that is recording,
    // stopping or sending alone.
    processor.disarm();
    processor.api.linking = false;
    // An empty token leaves the API signed out.
    processor.api.setToken ({});
    phase = signedOut;
    message.clear();
    linkCode.clear();
    phaseChanged();
}

void KaloEditor::installRetryAction()
{
    // The first click runs start again and then puts the refresh button back to reloading songs,
    // so a later click only reloads.
    refreshButton.onClick = [this]
    {
        // Reassigning onClick destroys this closure, so only the editor pointer is used after it.
        auto* editor = this;
        editor->refreshButton.onClick = [editor] { editor->loadSongs(); };
        // Signed in: the card's sentence and code are done with.
        editor->message.clear();
        editor->linkCode.clear();
        editor->start();
    };
}
