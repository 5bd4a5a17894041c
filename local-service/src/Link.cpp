/*
 * Pairs devices with accounts through short codes and issues access tokens. create makes a code
 * and a random poll handle. The code is approved through approve, or automatically during polling,
 * and the device's poll then receives a token once. Tokens are kept in Records and in
 * accountsByDigest only as SHA-256 digests, and load fills the map from Records. One mutex guards
 * all the maps, and issueTokenLocked expects it already held.
 */
#include "kalo/local/Link.h"

#include "kalo/local/Random.h"

#include <openssl/evp.h>

#include <algorithm>

namespace kalo::local
{
    namespace
    {
        std::string tokenDigest (const std::string& token)
        {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;

            // A SHA-256 digest is 32 bytes, so the text is 64 lowercase hex digits.
            if (EVP_Digest (token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1)
                throw StorageError ("Can't compute a token digest.");

            static const char hex[] = "0123456789abcdef";
            std::string text;

            for (unsigned int i = 0; i < length; ++i)
            {
                text += hex[digest[i] >> 4];
                text += hex[digest[i] & 15];
            }

            return text;
        }
    } // namespace

    LinkRegistry::LinkRegistry (Records& r)
        : records (r)
    {
    }

    void LinkRegistry::load()
    {
        // The tokens are read before the lock is taken and then swapped in whole, replacing every
        // digest held before.
        auto stored = records.readTokens();
        std::lock_guard<std::mutex> guard (lock);
        accountsByDigest = std::move (stored);
    }

    std::string LinkRegistry::newCode()
    {
        // No I, O, 0 or 1: the code is read off one screen and compared with another.
        static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
        static const char digits[] = "23456789";

        for (;;)
        {
            std::string code;

            // sizeof counts the terminating NUL, hence the minus one: 24 letters here and 8 digits
            // below, so codes are four letters, a dash and four digits.
            for (int i = 0; i < 4; ++i)
                code += letters[randomBelow (sizeof (letters) - 1)];

            code += '-';

            for (int i = 0; i < 4; ++i)
                code += digits[randomBelow (sizeof (digits) - 1)];

            // Only codes already in pollByCode are avoided; newCode runs under the lock create
            // holds.
            if (pollByCode.count (code) == 0)
                return code;
        }
    }

    LinkRegistry::Created LinkRegistry::create (const std::string& deviceName, int expiresInSeconds)
    {
        std::lock_guard<std::mutex> guard (lock);

        Link link;
        link.code = newCode();
        link.device = deviceName;
        // A negative lifetime is clamped to 0, so the link is already expired the first time
        // stateOf looks at it.
        link.expires = Clock::now() + std::chrono::seconds (std::max (0, expiresInSeconds));

        auto handle = randomHex (20);
        // Code and handle go in together, so every code in pollByCode has its link in linksByPoll,
        // which is why the lookups below can use at.
        pollByCode[link.code] = handle;
        latestCode = link.code;
        linksByPoll[handle] = link;
        return { link.code, handle };
    }

    LinkRegistry::State LinkRegistry::stateOf (const Link& link) const
    {
        // Order matters: collected beats approved, and approved beats expired.
        if (link.collected)
            return State::collected;

        // An approved code can still be collected after its time ran out: the user did their part in time.
        if (link.approved)
            return State::approved;

        if (Clock::now() >= link.expires)
            return State::expired;

        return State::pending;
    }

    LinkRegistry::PollResult LinkRegistry::poll (const std::string& handle, bool autoApprove, int autoApprovePolls)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = linksByPoll.find (handle);

        if (found == linksByPoll.end())
            return { State::unknown, {} };

        auto& link = found->second;
        auto state = stateOf (link);

        // polls only counts while autoApprove is on, because of the short-circuit. Starting from 0
        // with autoApprovePolls 2, the third pending poll approves.
        if (state == State::pending && autoApprove && link.polls++ >= autoApprovePolls)
        {
            link.approved = true;
            state = State::approved;
        }

        if (state != State::approved)
            return { state, {} };

        // Tokens from polls always go to the account "demo". Marking the link collected makes the
        // next poll report collected, so a token is handed out only once.
        auto token = issueTokenLocked ("demo");
        link.collected = true;
        return { State::approved, token };
    }

    bool LinkRegistry::approve (const std::string& code)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto handle = pollByCode.find (code);

        if (handle == pollByCode.end())
            return false;

        auto& link = linksByPoll[handle->second];
        auto state = stateOf (link);

        if (state == State::pending)
            link.approved = true;

        // True for a code that is waiting or already approved; false for unknown, expired or
        // collected codes.
        return state == State::pending || state == State::approved;
    }

    LinkRegistry::State LinkRegistry::codeState (const std::string& code) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto handle = pollByCode.find (code);

        if (handle == pollByCode.end())
            return State::unknown;

        return stateOf (linksByPoll.at (handle->second));
    }

    std::string LinkRegistry::deviceName (const std::string& code) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto handle = pollByCode.find (code);
        return handle == pollByCode.end() ? std::string() : linksByPoll.at (handle->second).device;
    }

    std::string LinkRegistry::lastCode() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return latestCode;
    }

    std::string LinkRegistry::issueTokenLocked (const std::string& account)
    {
        auto token = "kalo_" + randomHex (24);
        const auto digest = tokenDigest (token);
        // Only the digest is stored, and in Records before the map, so if addToken throws the map
        // is left unchanged; the token itself leaves only as the return value.
        records.addToken (digest, account);
        accountsByDigest[digest] = account;
        return token;
    }

    std::string LinkRegistry::issueToken (const std::string& account)
    {
        std::lock_guard<std::mutex> guard (lock);
        return issueTokenLocked (account);
    }

    std::optional<std::string> LinkRegistry::accountFor (const std::string& token) const
    {
        // Hashing happens before the lock is taken, keeping the locked part to one lookup.
        const auto digest = tokenDigest (token);
        std::lock_guard<std::mutex> guard (lock);
        auto found = accountsByDigest.find (digest);

        if (found == accountsByDigest.end())
            return std::nullopt;

        return found->second;
    }

    void LinkRegistry::revoke (const std::string& token)
    {
        const auto digest = tokenDigest (token);
        std::lock_guard<std::mutex> guard (lock);
        // Removed from Records first and then from memory, so later lookups with this token find
        // no account.
        records.removeToken (digest);
        accountsByDigest.erase (digest);
    }
} // namespace kalo::local
