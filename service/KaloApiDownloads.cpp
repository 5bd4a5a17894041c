#include "service/KaloApi.h"

#include "service/ClientConstants.h"
#include "service/DownloadProgress.h"
#include "service/FileNames.h"
#include "service/PartFile.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
    // Large reads keep the per-call overhead of the network stream low on big files.
    constexpr int readBlockSize = 256 * 1024;

    using Outcome = std::pair<juce::File, juce::String>;
    using Waiter = std::function<void (const Outcome&)>;
    using ProgressListener = KaloApi::DownloadProgress;

    /** The downloads running in this process, with everyone waiting for each: every plug-in instance
        that asks for a file already on its way gets that transfer's outcome, and hears its progress,
        instead of starting a second one writing the same place.

        A transfer runs as a job of the client that asked first. When that client goes (its plug-in
        instance is closed) before the file is in, the transfer starts again as a job of a client still
        waiting, so that closing one instance never fails a download another one is waiting for. */
    class DownloadsInProgress
    {
    public:
        static DownloadsInProgress& get()
        {
            static DownloadsInProgress downloads;
            return downloads;
        }

        /** One client's interest in a download: where its outcome and progress go, and how to run the
            transfer as that client's job should the one running it go away. */
        struct Party
        {
            const KaloApi* client = nullptr;
            Waiter waiter;
            ProgressListener progress; // may be empty
            std::function<void()> run;
        };

        /** Adds the party; true when it is the first, so the caller runs the download. A later one hears at
            once how far the transfer has got.

            Listeners only post to the message thread, so they are called under the lock: that keeps the
            steps every listener posts in the order the transfer made them. */
        bool join (const juce::File& target, Party party)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& download = byTarget[target.getFullPathName()];
            const auto first = download.parties.empty() && download.runner == nullptr;

            if (first)
                download.runner = party.client;

            if (party.progress && download.lastStep.has_value())
                party.progress (download.lastStep->received, download.lastStep->total);

            download.parties.push_back (std::move (party));
            return first;
        }

        void progress (const juce::File& target, juce::int64 received, juce::int64 total)
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto found = byTarget.find (target.getFullPathName());

            if (found == byTarget.end())
                return;

            found->second.lastStep = Step { received, total };

            for (auto& party : found->second.parties)
                if (party.progress)
                    party.progress (received, total);
        }

        void finish (const juce::File& target, const Outcome& outcome)
        {
            std::vector<Party> waiting;

            {
                const std::lock_guard<std::mutex> guard (lock);
                const auto found = byTarget.find (target.getFullPathName());

                if (found == byTarget.end())
                    return;

                waiting = std::move (found->second.parties);
                byTarget.erase (found);
            }

            for (auto& party : waiting)
                party.waiter (outcome);
        }

        /** A client is going away: it waits for nothing any more (its results could not be delivered), and
            nothing will be handed to it to run. Call it before the client cancels its own transfers. */
        void leave (const KaloApi& client)
        {
            const std::lock_guard<std::mutex> guard (lock);

            for (auto& [path, download] : byTarget)
                download.parties.erase (std::remove_if (download.parties.begin(), download.parties.end(),
                                                        [&] (const Party& p) { return p.client == &client; }),
                                        download.parties.end());
        }

        /** The transfer run by this client ended without the file because the client is going away: it starts
            again as a job of a client still waiting, or is forgotten when nobody waits. */
        void handOver (const juce::File& target, const KaloApi& from)
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto found = byTarget.find (target.getFullPathName());

            if (found == byTarget.end() || found->second.runner != &from)
                return;

            auto& download = found->second;
            const auto next = std::find_if (download.parties.begin(), download.parties.end(),
                                            [&] (const Party& p) { return p.client != &from; });

            if (next == download.parties.end())
            {
                byTarget.erase (found);
                return;
            }

            // Under the lock: a client leaves through this lock first, so the one chosen is still there to
            // take the job.
            download.runner = next->client;
            download.lastStep.reset();
            next->run();
        }

    private:
        struct Step
        {
            juce::int64 received = 0, total = -1;
        };

        struct Download
        {
            std::vector<Party> parties;
            const KaloApi* runner = nullptr; // whose job the transfer is
            std::optional<Step> lastStep;
        };

        std::mutex lock;
        std::map<juce::String, Download> byTarget;
    };

    /** Settles a download's run exactly once: it hands the outcome to the waiters, or, when the run ends
        without the file because its client is going away (cut off, or dropped unstarted), hands the transfer
        over to another client still waiting. */
    class DownloadTicket
    {
    public:
        DownloadTicket (juce::File t, const KaloApi& c)
            : target (std::move (t))
            , client (c)
        {
        }

        ~DownloadTicket()
        {
            if (! settled)
                DownloadsInProgress::get().handOver (target, client);
        }

        void deliver (const Outcome& outcome)
        {
            settled = true;
            DownloadsInProgress::get().finish (target, outcome);
        }

    private:
        juce::File target;
        const KaloApi& client;
        bool settled = false;

        JUCE_DECLARE_NON_COPYABLE (DownloadTicket)
    };
} // namespace

juce::File KaloApi::musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("KALO");
}

juce::File KaloApi::songFolder (const juce::var& song) const
{
    const auto title = song["title"].toString();
    bool shared = false;

    {
        const juce::ScopedLock sl (sharedTitlesLock);
        shared = sharedTitles.contains (kalo::folderKey (title));
    }

    return musicFolder().getChildFile (kalo::songFolderName (title, song["id"].toString(), shared));
}

juce::File KaloApi::targetFor (const juce::var& song, const juce::var& take, const juce::var& file, bool wav) const
{
    kalo::TakeFileParts parts;
    parts.title = song["title"].toString();
    parts.number = take["number"].toString();
    parts.fileName = file["name"].toString();
    parts.key = take["key"].toString();
    parts.bpm = (double) take["bpm"];
    parts.wav = wav;

    return songFolder (song).getChildFile (kalo::takeFileName (parts));
}

void KaloApi::prepare (const juce::var& song, const juce::var& take, const juce::var& file, bool wav,
                       std::function<void (juce::File, juce::String)> callback, DownloadProgress progress)
{
    const auto target = targetFor (song, take, file, wav);

    // Every piece is cleaned, so this holds by construction; it is checked anyway before anything is
    // created or offered, as a name from the service must never reach beyond the song's folder.
    if (target.getParentDirectory().getParentDirectory() != musicFolder())
    {
        callback ({}, kalo::sentences::cantSave);
        return;
    }

    if (target.existsAsFile())
    {
        callback (target, {});
        return;
    }

    if (isOffline())
    {
        post (alive, [callback = std::move (callback)] { callback ({}, kalo::sentences::needsKalo); });
        return;
    }

    DownloadsInProgress::Party party;
    party.client = this;
    party.waiter = [aliveFlag = alive, callback = std::move (callback)] (const Outcome& outcome)
    { post (aliveFlag, [callback, outcome] { callback (outcome.first, outcome.second); }); };

    // Progress steps travel like results: posted, and dropped once this client is gone.
    if (progress)
        party.progress = [aliveFlag = alive, progress = std::move (progress)] (juce::int64 received, juce::int64 total)
        { post (aliveFlag, [progress, received, total] { progress (received, total); }); };

    party.run = [this, target, songId = song["id"].toString(), fileKey = file["file"].toString(), wav]
    { runDownload (target, songId, fileKey, wav); };

    auto run = party.run;

    if (DownloadsInProgress::get().join (target, std::move (party)))
        run();
}

void KaloApi::runDownload (const juce::File& target, const juce::String& songId, const juce::String& fileKey, bool wav)
{
    addJob (
        [this, ticket = std::make_shared<DownloadTicket> (target, *this), target, songId, fileKey, wav]
        {
            auto outcome = download (target, songId, fileKey, wav,
                                     [target] (juce::int64 received, juce::int64 total)
                                     { DownloadsInProgress::get().progress (target, received, total); });

            // Cut off because this client is closing: the ticket hands the transfer to whoever still waits.
            if (outcome.second.isNotEmpty() && inFlight.isCancelled())
                return;

            ticket->deliver (outcome);
        });
}

void KaloApi::leaveDownloads() { DownloadsInProgress::get().leave (*this); }

std::pair<juce::File, juce::String> KaloApi::download (const juce::File& target, const juce::String& songId,
                                                       const juce::String& fileKey, bool wav,
                                                       DownloadProgress onPoolThread)
{
    target.getParentDirectory().createDirectory();

    kalo::Exchange exchange;
    exchange.path = "/api/desktop/file";
    exchange.parameters = { { "song", songId }, { "file", fileKey }, { "format", wav ? "wav" : "mp3" } };
    exchange.timeoutMs = kalo::timeouts::download;
    exchange.bearerWhenSignedOut = true;

    const auto stream = open (exchange);
    const auto failed = [] (const juce::String& error) { return Outcome { juce::File(), error }; };

    if (stream->getState() == kalo::ServiceStream::State::refused)
        return failed (kalo::sentences::needsHttps);

    if (stream->getState() == kalo::ServiceStream::State::unreachable)
    {
        // An answer that began and then broke off is a failed download, not a missing service.
        if (stream->getStatus() != 200)
            noteUnreachable();

        return failed (stream->getStatus() == 200 ? kalo::sentences::downloadFailed
                                                  : kalo::sentences::unreachableShort);
    }

    const auto status = stream->getStatus();

    if (status >= 300 && status <= 399)
        return failed (kalo::sentences::answered (status));

    if (status != 200)
    {
        const auto answer = stream->readAnswer (kalo::answerLimits::otherBytes);
        return failed (errorSentence (answer.value_or (juce::var()), kalo::sentences::downloadFailed));
    }

    // The file may take as long as it keeps coming.
    stream->dropDeadline();

    kalo::PartFile part (target);

    if (! part.isOpen())
        return failed (kalo::sentences::cantSave);

    juce::HeapBlock<char> buffer (readBlockSize);
    juce::int64 received = 0;
    const auto announced = stream->getAnnouncedLength();
    kalo::ProgressThrottle progress (std::move (onPoolThread));
    progress.update (received, announced);

    for (;;)
    {
        const auto n = stream->read (buffer.get(), readBlockSize);

        if (n <= 0)
            break;

        if (! part.write (buffer.get(), (size_t) n))
            return failed (kalo::sentences::cantSave);

        received += n;
        progress.update (received, announced);
    }

    // A connection that broke off mid-transfer must not leave a short file that counts as present.
    if (stream->endedEarly (received) || inFlight.isCancelled())
        return failed (kalo::sentences::downloadFailed);

    if (! part.commit())
        return failed (kalo::sentences::cantSave);

    // A partial file under the plain ".part" name is what an interrupted download of earlier builds
    // left behind; the file is in place now, so it can go.
    target.getSiblingFile (target.getFileName() + ".part").deleteFile();

    return { target, {} };
}
