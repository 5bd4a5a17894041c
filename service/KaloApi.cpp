#include "service/KaloApi.h"

#include "service/ClientConstants.h"
#include "service/DeviceIdentity.h"
#include "service/OwnerOnlyFile.h"

#ifndef KALO_DEFAULT_SERVER
    #define KALO_DEFAULT_SERVER "https://kalo.example"
#endif

namespace
{
    juce::String readTrimmed (const juce::File& file) { return file.loadFileAsString().trim(); }
} // namespace

KaloApi::KaloApi()
{
    alive = std::make_shared<std::atomic<bool>> (true);

    platform.hostName = [] { return kalo::readHostName(); };
    platform.openBrowser = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    platform.openFolder = [] (const juce::File& folder) { juce::Process::openDocument (folder.getFullPathName(), {}); };
    platform.showInFolder = [] (const juce::File& file) { file.revealToUser(); };

    const auto serverFile = appDir().getChildFile (kalo::clientFiles::server);
    base = serverFile.existsAsFile() ? readTrimmed (serverFile) : juce::String (KALO_DEFAULT_SERVER);

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    const auto tokenFile = appDir().getChildFile (kalo::clientFiles::token);

    if (tokenFile.existsAsFile())
        token = readTrimmed (tokenFile);
}

KaloApi::~KaloApi()
{
    alive->store (false);
    linking.store (false);

    // Before this client's transfers are cut off, so that another instance waiting for one of them takes
    // it over rather than this one.
    leaveDownloads();

    // Break off running network calls so closing a project never waits for a slow answer, and drop what
    // has not started: it may be queued behind other instances' jobs, which this one never waits for.
    inFlight.cancelAll();
    workers->dropQueued (this);

    jobs->waitForAll (kalo::timeouts::jobsOnClose);
    alive.reset();
}

void KaloApi::addJob (std::function<void()> job)
{
    workers->add (this,
                  [ticket = kalo::JobsInFlight::start (jobs), job = std::move (job)]() mutable
                  {
                      job();

                      // What the job holds goes before its ticket, while the destructor still waits.
                      job = nullptr;
                  });
}

void KaloApi::signOutIfStill (const juce::String& sentToken)
{
    {
        const juce::ScopedLock sl (lock);

        // A sign-in since the request went out (here, or stored by another instance) is not undone.
        if (sentToken.isEmpty() || token != sentToken)
            return;

        token = {};
    }

    forgetSongs (sentToken);

    const auto file = appDir().getChildFile (kalo::clientFiles::token);

    if (file.existsAsFile() && file.loadFileAsString().trim() == sentToken)
        file.deleteFile();
}

void KaloApi::keepSongs (const juce::String& sentToken, const juce::var& songList)
{
    const juce::ScopedLock sl (keptSongsLock);

    // Signed out (or in again) since the list was asked for: it is no longer this sign-in's to keep.
    if (sentToken.isEmpty() || currentToken() != sentToken)
        return;

    kalo::songListCache::write (kalo::songListCache::fileFor (cacheDir(), sentToken), sentToken, songList,
                                juce::Time::getCurrentTime());
}

void KaloApi::forgetSongs (const juce::String& endedToken)
{
    if (endedToken.isEmpty())
        return;

    const juce::ScopedLock sl (keptSongsLock);
    kalo::songListCache::fileFor (cacheDir(), endedToken).deleteFile();
}

bool KaloApi::answeredOffline (Callback& callback)
{
    if (! isOffline())
        return false;

    post (alive,
          [callback = std::move (callback)]
          {
              Result result;
              result.error = kalo::sentences::needsKalo;
              callback (result);
          });

    return true;
}

void KaloApi::noteUnreachable()
{
    post (alive,
          [this]
          {
              if (onUnreachable)
                  onUnreachable();
          });
}

namespace
{
    /** The folder an XDG variable names, when it is absolute (as XDG asks); else this one under the home. */
    [[maybe_unused]] juce::File xdgFolder (const char* variable, const char* underHome)
    {
        const auto named = juce::SystemStats::getEnvironmentVariable (variable, {});

        if (juce::File::isAbsolutePath (named))
            return juce::File (named);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (underHome);
    }

    juce::File ownerOnly (const juce::File& dir)
    {
        kalo::createOwnerOnlyDirectory (dir);
        return dir;
    }
} // namespace

juce::File KaloApi::appDir()
{
#if JUCE_MAC
    return ownerOnly (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Application Support")
                          .getChildFile ("KALO"));
#elif JUCE_WINDOWS
    return ownerOnly (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KALO"));
#else
    return ownerOnly (xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("KALO"));
#endif
}

juce::File KaloApi::cacheDir()
{
#if JUCE_MAC
    return ownerOnly (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Caches")
                          .getChildFile ("KALO"));
#elif JUCE_WINDOWS
    const auto local = juce::SystemStats::getEnvironmentVariable ("LOCALAPPDATA", {});
    return ownerOnly (juce::File::isAbsolutePath (local) ? juce::File (local).getChildFile ("KALO")
                                                         : appDir().getChildFile ("Cache"));
#else
    return ownerOnly (xdgFolder ("XDG_CACHE_HOME", ".cache").getChildFile ("KALO"));
#endif
}

void KaloApi::setToken (const juce::String& newToken)
{
    juce::String previous;

    {
        const juce::ScopedLock sl (lock);
        previous = token;
        token = newToken;
    }

    if (previous != newToken)
        forgetSongs (previous);

    const auto file = appDir().getChildFile (kalo::clientFiles::token);

    if (newToken.isEmpty())
    {
        file.deleteFile();
        return;
    }

    // Failures only cost persistence: this instance stays signed in until it closes.
    kalo::replaceWithOwnerOnlyText (file, newToken);
}

juce::String KaloApi::currentToken() const
{
    const juce::ScopedLock sl (lock);
    return token;
}

bool KaloApi::isSignedIn() const { return currentToken().isNotEmpty(); }
