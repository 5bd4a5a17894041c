#include "service/KaloApi.h"

#include "service/ClientConstants.h"
#include "service/DownloadProgress.h"
#include "service/FileNames.h"
#include "service/PartFile.h"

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
        instead of starting a second one writing the same place. */
    class DownloadsInProgress
    {
    public:
        static DownloadsInProgress& get()
        {
            static DownloadsInProgress downloads;
            return downloads;
        }

        /** Adds the waiter and its progress listener (which may be empty); true when it is the first, so the
            caller starts the download. A later one hears at once how far the transfer has got.

            Listeners only post to the message thread, so they are called under the lock: that keeps the
            steps every listener posts in the order the transfer made them. */
        bool join (const juce::File& target, Waiter waiter, ProgressListener progress)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& download = byTarget[target.getFullPathName()];
            const auto first = download.waiters.empty();
            download.waiters.push_back (std::move (waiter));

            if (progress)
            {
                if (download.lastStep.has_value())
                    progress (download.lastStep->received, download.lastStep->total);

                download.listeners.push_back (std::move (progress));
            }

            return first;
        }

        void progress (const juce::File& target, juce::int64 received, juce::int64 total)
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto found = byTarget.find (target.getFullPathName());

            if (found == byTarget.end())
                return;

            found->second.lastStep = Step { received, total };

            for (auto& listener : found->second.listeners)
                listener (received, total);
        }

        void finish (const juce::File& target, const Outcome& outcome)
        {
            std::vector<Waiter> waiting;

            {
                const std::lock_guard<std::mutex> guard (lock);
                const auto found = byTarget.find (target.getFullPathName());

                if (found == byTarget.end())
                    return;

                waiting = std::move (found->second.waiters);
                byTarget.erase (found);
            }

            for (auto& waiter : waiting)
                waiter (outcome);
        }

    private:
        struct Step
        {
            juce::int64 received = 0, total = -1;
        };

        struct Download
        {
            std::vector<Waiter> waiters;
            std::vector<ProgressListener> listeners;
            std::optional<Step> lastStep;
        };

        std::mutex lock;
        std::map<juce::String, Download> byTarget;
    };

    /** Hands a download's outcome to its waiters exactly once, also when the job is dropped unstarted
        because its client is going away. */
    class DownloadTicket
    {
    public:
        explicit DownloadTicket (juce::File t)
            : target (std::move (t))
        {
        }

        ~DownloadTicket()
        {
            if (! delivered)
                DownloadsInProgress::get().finish (target, { juce::File(), kalo::sentences::unreachableShort });
        }

        void deliver (const Outcome& outcome)
        {
            delivered = true;
            DownloadsInProgress::get().finish (target, outcome);
        }

    private:
        juce::File target;
        bool delivered = false;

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

    Waiter waiter = [aliveFlag = alive, callback = std::move (callback)] (const Outcome& outcome)
    { post (aliveFlag, [callback, outcome] { callback (outcome.first, outcome.second); }); };

    // Progress steps travel like results: posted, and dropped once this client is gone.
    ProgressListener listener;

    if (progress)
        listener = [aliveFlag = alive, progress = std::move (progress)] (juce::int64 received, juce::int64 total)
        { post (aliveFlag, [progress, received, total] { progress (received, total); }); };

    if (! DownloadsInProgress::get().join (target, std::move (waiter), std::move (listener)))
        return;

    pool.addJob (
        [this, ticket = std::make_shared<DownloadTicket> (target), target, songId = song["id"].toString(),
         fileKey = file["file"].toString(), wav]
        {
            ticket->deliver (download (target, songId, fileKey, wav,
                                       [target] (juce::int64 received, juce::int64 total)
                                       { DownloadsInProgress::get().progress (target, received, total); }));
        });
}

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
