#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "service/InFlightStreams.h"
#include "service/JobsInFlight.h"
#include "service/ServiceStream.h"
#include "service/SongListCache.h"
#include "service/WorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in's only link to the KALO service.

    It keeps the service address and the bearer token, runs every blocking network job on the worker pool
    that all clients of the process share and delivers each result on the message thread, but only while it
    is alive. One client lives inside each plug-in instance, so it outlives any number of editor windows.
    Its jobs stay its own: closing it drops and cuts off only those, and waits only for those.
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

        /** Opens a folder in the user's file manager. */
        std::function<void (const juce::File&)> openFolder;

        /** Shows a file in the system's file browser. */
        std::function<void (const juce::File&)> showInFolder;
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

    /** The client's cache folder, created (owner-only) on every call: what it holds can be rebuilt from KALO.
        macOS ~/Library/Caches/KALO, Linux $XDG_CACHE_HOME/KALO (else ~/.cache/KALO), Windows
        %LOCALAPPDATA%/KALO.
    */
    static juce::File cacheDir();

    /** Stores the token in memory and in "plugin.token"; an empty token signs out and removes the file.
        The song list kept for the token it replaces goes with it. */
    void setToken (const juce::String& newToken);

    /** True while a token is held; the service is not asked. */
    bool isSignedIn() const;

    //==============================================================================
    // Requests

    /** Sends one request and waits for its answer; only ever called on the pool. The time-out covers the
        whole exchange, the answer's body included. */
    Result request (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs);

    /** Runs request() on the pool and calls back on the message thread while the client lives. */
    void async (const juce::String& path, const juce::String& method, const juce::String& body, int timeoutMs,
                Callback callback);

    void me (Callback callback);

    /** The account's songs; a list that arrives whole is also kept on disk for this sign-in. */
    void songs (Callback callback);

    /** The song list last kept for this sign-in, read on the pool; none when there is none or it is unusable.
        Its songs' folders in Music/KALO are named as when it was loaded. */
    void keptSongs (std::function<void (std::optional<kalo::KeptSongList>)> callback);

    /** While offline, everything that needs KALO except the account and the song list (which find out
        whether it is back) answers at once with sentences::needsKalo, without a request: fetching a file,
        the lyrics, a new take, a vocal. */
    void setOffline (bool isOffline) { offline.store (isOffline); }
    bool isOffline() const { return offline.load(); }

    /** Called on the message thread when a request, a download or an upload found nobody answering. */
    std::function<void()> onUnreachable;
    void newTake (const juce::String& songId, const juce::String& style, const juce::StringArray& voiceStyle,
                  Callback callback);

    /** The song's lyrics document: its sections, version stamp, access and last score. */
    void loadLyrics (const juce::String& songId, Callback callback);

    void saveLyrics (const juce::String& songId, const juce::var& sections, juce::int64 baseUpdatedAt,
                     Callback callback);

    /** Has the service score the song's stored lyrics; the answer is the score. */
    void scoreLyrics (const juce::String& songId, Callback callback);

    /** Asks the service for new versions of one stored section; the answer holds the "options". */
    void rewriteSection (const juce::String& songId, const juce::String& sectionId, Callback callback);

    /** Waits up to timeoutMs for every lyrics save asked of this client so far to be answered (or to fail);
        true when none is left. Their callbacks still arrive only on the message thread. */
    bool waitForSaves (int timeoutMs);

    /** "/api/desktop/songs/" + the escaped song id + "/" + tail. */
    static juce::String songPath (const juce::String& songId, const char* tail);

    //==============================================================================
    // Sign-in

    /** Asks for a link code, opens the approval page and polls until the user approves this device.
        A newer call supersedes an older one, which then ends without a word. */
    void connect (bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                  std::function<void (juce::String)> onDone);

    //==============================================================================
    // Files

    /** Music/KALO, where every song has its folder; looks at nothing on disk. */
    static juce::File musicFolder();

    /** The song's own folder under Music/KALO; looks at nothing on disk. Songs whose titles clean to the
        same folder name in the last song list each get a folder of their own. */
    juce::File songFolder (const juce::var& song) const;

    /** Where a take's file lives: in its song's folder; looks at nothing on disk. */
    juce::File targetFor (const juce::var& song, const juce::var& take, const juce::var& file, bool wav) const;

    /** How much of a download has arrived: the bytes so far and the announced length (-1 when the answer
        gives none). */
    using DownloadProgress = std::function<void (juce::int64 received, juce::int64 total)>;

    /** Reports the file at once when it is already there, otherwise downloads it on the pool. A file that
        is already being downloaded in this process is not fetched twice: every caller gets its outcome.
        While it downloads, progress (when given) hears a few times a second how much has arrived, on the
        message thread; a caller that joins a running download hears from where it has got to. */
    void prepare (const juce::var& song, const juce::var& take, const juce::var& file, bool wav,
                  std::function<void (juce::File, juce::String)> callback, DownloadProgress progress = {});

    /** How much of an upload has gone, from 0 to 1; called on a pool thread while the request is sent. */
    using Progress = std::function<void (double)>;

    /** Sends a recorded vocal to a take, starting offsetMs into it. */
    void uploadVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                      Callback callback, Progress progress = {});

    //==============================================================================
    /** The service's address, fixed at construction. */
    juce::String base;

    /** True while a sign-in may keep polling; storing false cancels it. */
    std::atomic<bool> linking { false };

    Platform platform;

private:
    /** The words a kind of exchange uses for its failures. */
    struct Wording
    {
        juce::String noAnswer; // no answer, or a success whose body broke off
        juce::String failed;   // an error answer that gives no reason; empty: "KALO answered " + status
    };

    juce::CriticalSection lock;
    juce::String token;

    // Held while the kept song list is written or removed, so that a list that arrives as the user signs
    // out is not written again after its sign-in's file has gone.
    juce::CriticalSection keptSongsLock;

    std::atomic<bool> offline { false };

    std::shared_ptr<std::atomic<bool>> alive;
    kalo::InFlightStreams inFlight;

    // The lyrics saves handed to the pool and not yet done; each job holds one of these until it ends,
    // also when it is dropped unstarted.
    std::shared_ptr<kalo::JobsInFlight> saves = std::make_shared<kalo::JobsInFlight>();

    // Each sign-in's number; only the latest one may end the sign-in for everybody.
    juce::CriticalSection signInLock;
    std::atomic<juce::uint32> latestSignIn { 0 };

    // Folder names (as folderKey) that more than one song of the last song list cleans to.
    mutable juce::CriticalSection sharedTitlesLock;
    juce::StringArray sharedTitles;

    // This client's jobs handed to the workers and not yet ended, dropped unstarted ones included.
    std::shared_ptr<kalo::JobsInFlight> jobs = std::make_shared<kalo::JobsInFlight>();

    // Declared last so that it goes first: should this be the last client of the process, a job that
    // outlasts the destructor's wait still finds every other member alive while the pool stops. (Every
    // network call of this client is cut off before that wait, so none outlasts it in practice.)
    juce::SharedResourcePointer<kalo::WorkerPool> workers;

    juce::String currentToken() const;

    /** Keeps the song list for the sign-in whose token asked for it, unless that sign-in has ended. */
    void keepSongs (const juce::String& sentToken, const juce::var& songList);

    /** Removes the song list kept for a sign-in that has ended. */
    void forgetSongs (const juce::String& endedToken);

    /** While offline: hands the callback the needsKalo answer (posted, like any answer) and returns true. */
    bool answeredOffline (Callback& callback);

    /** Lets the message thread hear that nobody answered. */
    void noteUnreachable();

    /** The one place that opens a network stream to the service: the URL, the headers (the bearer token
        when signed in), method, body and time-out, registered so that it can be broken off. */
    std::unique_ptr<kalo::ServiceStream> open (const kalo::Exchange& exchange);

    /** Reads an opened exchange's answer into a Result, in the given words. */
    static Result collect (kalo::ServiceStream& stream, size_t maxBytes, const Wording& wording);

    /** The "error" text of an answer body, or the fallback when it gives none. */
    static juce::String errorSentence (const juce::var& json, const juce::String& fallback);

    /** Signs out after a 401, unless the token has changed since the one that was sent. */
    void signOutIfStill (const juce::String& sentToken);

    void rememberSharedTitles (const juce::var& songList);

    void runSignIn (juce::uint32 attempt, bool createAccount, std::function<void (juce::String, juce::String)> onCode,
                    std::function<void (juce::String)> onDone);
    bool isLatestSignIn (juce::uint32 attempt) const { return latestSignIn.load() == attempt; }
    void endSignIn (juce::uint32 attempt);

    /** Runs the download of a file on the pool and settles it with everyone waiting for that file. */
    void runDownload (const juce::File& target, const juce::String& songId, const juce::String& fileKey, bool wav);

    /** Stops waiting for the downloads of this process, and takes on none of them from now on. */
    void leaveDownloads();

    std::pair<juce::File, juce::String> download (const juce::File& target, const juce::String& songId,
                                                  const juce::String& fileKey, bool wav, DownloadProgress onPoolThread);
    Result sendVocal (const juce::String& songId, const juce::String& takeId, const juce::File& file, int offsetMs,
                      const Progress& progress);

    /** async(), with the job holding the ticket until it ends. */
    void asyncHolding (kalo::JobsInFlight::Ticket, const juce::String& path, const juce::String& method,
                       const juce::String& body, int timeoutMs, Callback callback);

    /** Runs the job on the shared workers as one of this client's jobs. */
    void addJob (std::function<void()> job);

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
    addJob (
        [this, aliveFlag = alive, work = std::move (work), deliver = std::move (deliver)]() mutable
        {
            auto result = work();
            post (aliveFlag,
                  [deliver = std::move (deliver), result = std::move (result)]() mutable { deliver (result); });
        });
}
