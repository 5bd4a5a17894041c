#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "service/InFlightStreams.h"

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in's only link to the KALO service.

    It keeps the service address and the bearer token, runs every blocking network job on its own
    worker pool and delivers each result on the message thread, but only while it is alive.
    One client lives inside each plug-in instance, so it outlives any number of editor windows.
*/
class KaloApi
{
public:
    /** The outcome of one service call. It is a success when status is 200 to 299 and error is empty. */
    struct Result
    {
        int status = 0;     // HTTP status, 0 when no answer arrived
        juce::var json;     // the answer body parsed as JSON, void when it is not JSON
        juce::String error; // the sentence to show the user; empty on success

        bool succeeded() const noexcept { return status >= 200 && status <= 299 && error.isEmpty(); }
    };

    using Callback = std::function<void (Result)>;

    /** What the client asks of the computer it runs on; tests replace these to watch them. */
    struct Platform
    {
        /** The computer's host name, at most 255 bytes; empty when it cannot be read. */
        std::function<juce::String()> hostName;

        /** Opens a page in the user's web browser. */
        std::function<void (const juce::URL&)> openBrowser;
    };

    KaloApi();
    ~KaloApi();

    //==============================================================================
    // Storage and credentials

    /** The client's data folder, created (owner-only) on every call:
        macOS ~/Library/Application Support/KALO, Linux $XDG_CONFIG_HOME/KALO (else ~/.config/KALO),
        Windows %APPDATA%/KALO.
    */
    static juce::File appDir();

    /** Stores the token in memory and in "plugin.token"; an empty token signs out and removes the file. */
    void setToken (const juce::String& newToken);

    /** True while a token is held; the service is not asked. */
    bool isSignedIn() const;

    //==============================================================================
    // Requests

    /** Sends one request and waits for its answer; only ever called on the pool. */
    Result request (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs);

    /** Runs request() on the pool and calls back on the message thread while the client lives. */
    void async (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs,
                Callback callback);

    void me (Callback callback);
    void songs (Callback callback);
    void newTake (const juce::String& songId, const juce::String& style, const juce::StringArray& voiceStyle,
                  Callback callback);
    void saveLyrics (const juce::String& songId, const juce::var& sections, juce::int64 baseUpdatedAt,
                     Callback callback);

    /** "/api/desktop/songs/" + the escaped song id + "/" + tail. */
    static juce::String songPath (const juce::String& songId, const char* tail);

    //==============================================================================
    // Sign-in

    /** Asks for a link code, opens the approval page and polls until the user approves this device. */
    void connect (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                  std::function<void (juce::String)> onDone);

    //==============================================================================
    // Files

    /** The song's own folder under Music/KALO; looks at nothing on disk. */
    juce::File songFolder (const juce::var& song) const;

    /** Where a take's file lives under Music/KALO; looks at nothing on disk. */
    juce::File targetFor (const juce::var& song, const juce::var& take, const juce::var& file, bool wav) const;

    /** Reports the file at once when it is already there, otherwise downloads it on the pool. */
    void prepare (const juce::var& song, const juce::var& take, const juce::var& file, bool wav,
                  std::function<void (juce::File, juce::String)> callback);

    /** How much of an upload has gone, from 0 to 1; called on a pool thread while the request is sent. */
    using Progress = std::function<void (double)>;

    /** Sends a recorded vocal to a take, starting offsetMs into it. */
    void uploadVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                      Callback callback, Progress progress = {});

    //==============================================================================
    juce::String base;

private:
    juce::CriticalSection lock;
    juce::String token;
    juce::ThreadPool pool;

public:
    std::atomic<bool> linking { false };
    Platform platform;

private:
    std::shared_ptr<std::atomic<bool>> alive;
    kalo::InFlightStreams inFlight;

    juce::String currentToken() const;
    void runSignIn (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                    std::function<void (juce::String)> onDone);
    std::pair<juce::File, juce::String> download (const juce::File& target, const juce::String& songId,
                                                  const juce::String& fileKey, bool wav);
    Result sendVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                      const Progress& progress);

    /** Runs work on the pool, then hands its result to deliver on the message thread while the client lives. */
    template<typename Work, typename Deliver>
    void runJob (Work work, Deliver deliver);

    /** Posts a call to the message thread that runs only while the client lives. */
    template<typename Fn>
    static void post (std::shared_ptr<std::atomic<bool>> aliveFlag, Fn fn)
    {
        juce::MessageManager::callAsync (
            [aliveFlag = std::move (aliveFlag), fn = std::move (fn)]() mutable
            {
                if (aliveFlag->load())
                    fn();
            });
    }

    JUCE_DECLARE_NON_COPYABLE (KaloApi)
};

template<typename Work, typename Deliver>
void KaloApi::runJob (Work work, Deliver deliver)
{
    pool.addJob (
        [this, aliveFlag = alive, work = std::move (work), deliver = std::move (deliver)]() mutable
        {
            auto result = work();
            post (aliveFlag,
                  [deliver = std::move (deliver), result = std::move (result)]() mutable { deliver (result); });
        });
}

/** Makes a service text safe as a file or folder name. */
juce::String cleanName (const juce::String& text);
