#include "kalo/local/Link.h"

#include <algorithm>

namespace kalo::local
{
    LinkRegistry::LinkRegistry()
    {
        std::random_device device;
        random.seed (((std::uint64_t) device() << 32) ^ device());
    }

    std::string LinkRegistry::randomHex (int digits)
    {
        static const char hex[] = "0123456789abcdef";
        std::string s;

        for (int i = 0; i < digits; ++i)
            s += hex[random() % 16];

        return s;
    }

    std::string LinkRegistry::newCode()
    {
        // No I, O, 0 or 1: the code is read off one screen and compared with another.
        static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
        static const char digits[] = "23456789";

        for (;;)
        {
            std::string code;

            for (int i = 0; i < 4; ++i)
                code += letters[random() % (sizeof (letters) - 1)];

            code += '-';

            for (int i = 0; i < 4; ++i)
                code += digits[random() % (sizeof (digits) - 1)];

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
        link.expires = Clock::now() + std::chrono::seconds (std::max (0, expiresInSeconds));

        auto handle = randomHex (40);
        pollByCode[link.code] = handle;
        latestCode = link.code;
        linksByPoll[handle] = link;
        return { link.code, handle };
    }

    LinkRegistry::State LinkRegistry::stateOf (const Link& link) const
    {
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

        if (state == State::pending && autoApprove && link.polls++ >= autoApprovePolls)
        {
            link.approved = true;
            state = State::approved;
        }

        if (state != State::approved)
            return { state, {} };

        link.collected = true;
        return { State::approved, issueTokenLocked ("demo") };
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
        auto token = "kalo_" + randomHex (48);
        accountsByToken[token] = account;
        return token;
    }

    std::string LinkRegistry::issueToken (const std::string& account)
    {
        std::lock_guard<std::mutex> guard (lock);
        return issueTokenLocked (account);
    }

    std::optional<std::string> LinkRegistry::accountFor (const std::string& token) const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = accountsByToken.find (token);

        if (found == accountsByToken.end())
            return std::nullopt;

        return found->second;
    }

    void LinkRegistry::revoke (const std::string& token)
    {
        std::lock_guard<std::mutex> guard (lock);
        accountsByToken.erase (token);
    }
} // namespace kalo::local
