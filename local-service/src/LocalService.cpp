/*
 * Implements the public LocalService by forwarding each call to its Impl, which holds the link
 * registry, fault table, store and request log. Beyond those forwards, it adds case-insensitive
 * header lookup for recorded requests and locked access to the request log. It also reads stored
 * vocal audio from disk and parses score JSON before handing it to the store. Every read or clear
 * of the log takes logLock.
 */
#include "ServiceImpl.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace kalo::local
{
    namespace
    {
        // Compares byte by byte after ASCII case folding through tolower on an unsigned char, so
        // "Content-Type" matches "content-type". Strings of different length never match.
        bool sameNameIgnoringCase (const std::string& a, const std::string& b)
        {
            if (a.size() != b.size())
                return false;

            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::tolower (static_cast<unsigned char> (a[i]))
                    != std::tolower (static_cast<unsigned char> (b[i])))
                    return false;

            return true;
        }
    } // namespace

    // Returns the value of the first header whose name matches regardless of case, or an empty
    // string when none does. hasHeader is what tells a missing header from an empty one.
    std::string RecordedRequest::header (const std::string& name) const
    {
        for (const auto& h : headers)
            if (sameNameIgnoringCase (h.first, name))
                return h.second;

        return {};
    }

    bool RecordedRequest::hasHeader (const std::string& name) const
    {
        for (const auto& h : headers)
            if (sameNameIgnoringCase (h.first, name))
                return true;

        return false;
    }

    //==============================================================================
    LocalService::LocalService (Options options)
        : impl (std::make_unique<Impl> (std::move (options)))
    {
    }

    // Stops the service in the destructor, before the Impl is destroyed together with this object.
    LocalService::~LocalService() { impl->stop(); }

    bool LocalService::start() { return impl->start(); }
    void LocalService::stop() { impl->stop(); }

    std::string LocalService::problem() const { return impl->problem; }
    std::string LocalService::dataFolder() const { return impl->folder.path().string(); }

    int LocalService::port() const { return impl->boundPort; }

    std::string LocalService::baseUrl() const { return impl->baseUrl(); }

    std::string LocalService::issueToken (const std::string& account) { return impl->links.issueToken (account); }
    // Writes a note only when the registry accepted the code; a refused code returns false and
    // leaves no note.
    bool LocalService::approve (const std::string& code)
    {
        if (! impl->links.approve (code))
            return false;

        impl->note ("Code " + code + " approved");
        return true;
    }
    std::string LocalService::lastLinkCode() const { return impl->links.lastCode(); }
    void LocalService::revoke (const std::string& token) { impl->links.revoke (token); }

    // Returns a copy taken under the log lock, so the caller can go through it while logging
    // continues.
    std::vector<RecordedRequest> LocalService::requests() const
    {
        std::lock_guard<std::mutex> guard (impl->logLock);
        return impl->log;
    }

    void LocalService::clearRequests()
    {
        std::lock_guard<std::mutex> guard (impl->logLock);
        impl->log.clear();
    }

    void LocalService::setFault (const std::string& method, const std::string& path, Fault fault)
    {
        impl->faults.set (method, path, fault);
    }

    void LocalService::clearFaults() { impl->faults.clear(); }

    void LocalService::setTracksLeft (int tracks) { impl->store.setTracksLeft (tracks); }
    int LocalService::tracksLeft() const { return impl->store.tracksLeft(); }
    void LocalService::setNewTakeDelayMs (int ms) { impl->newTakeDelayMs = ms; }

    void LocalService::addSyntheticFile (const std::string& songId, const std::string& fileKey, long long sizeBytes)
    {
        impl->store.addSyntheticFile (songId, fileKey, sizeBytes);
    }

    // Fills each vocal's bytes by reading, in binary, the whole file it names. A file that can't
    // be opened leaves that vocal's bytes empty.
    std::vector<StoredVocal> LocalService::storedVocals() const
    {
        auto vocals = impl->store.vocals();

        for (auto& vocal : vocals)
        {
            std::ifstream audio (vocal.file, std::ios::binary);
            vocal.bytes.assign (std::istreambuf_iterator<char> (audio), std::istreambuf_iterator<char>());
        }

        return vocals;
    }

    // Parses without exceptions, so malformed text reaches the store as a discarded value, and the
    // store's answer is returned.
    bool LocalService::setStoredScore (const std::string& songId, const std::string& scoreJson)
    {
        return impl->store.setStoredScore (songId, nlohmann::json::parse (scoreJson, nullptr, false));
    }

    // Malformed text is refused with false. An empty string is let through: it parses as a
    // discarded value and is passed to the store as that value.
    bool LocalService::setScoreAnswer (const std::string& songId, const std::string& answerJson)
    {
        auto answer = nlohmann::json::parse (answerJson, nullptr, false);

        if (answer.is_discarded() && ! answerJson.empty())
            return false;

        impl->store.setScoreAnswer (songId, answer);
        return true;
    }
} // namespace kalo::local
