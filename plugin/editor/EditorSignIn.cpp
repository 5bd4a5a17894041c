#include "plugin/editor/PluginEditor.h"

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

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    processor.api.me (
        [safeThis] (KaloApi::Result r)
        {
            if (auto* editor = safeThis.getComponent())
                editor->onAccount (r);
        });
}

void KaloEditor::startAgain()
{
    message.clear();
    linkCode.clear();
    start();
}

void KaloEditor::showSignedOut (const juce::String& sentence)
{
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

    message = r.error;
    setPhase (offline);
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

    juce::Component::SafePointer<KaloEditor> safeThis (this);

    auto onCode = [safeThis, createAccount] (juce::String code, juce::String error)
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr)
            return;

        if (error.isNotEmpty())
        {
            editor->showSignedOut (error);
            return;
        }

        editor->linkCode = code;
        editor->message = createAccount ? createAccountCodeText : codeText;
        editor->setPhase (approving);
    };

    auto onDone = [safeThis] (juce::String error)
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr)
            return;

        if (error.isNotEmpty())
            editor->showSignedOut (error);
        else
            editor->startAgain(); // a token was stored
    };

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
    // Offline, the button retries from the account check; once ready it reloads the songs.
    if (phase == offline)
        startAgain();
    else
        loadSongs();
}
