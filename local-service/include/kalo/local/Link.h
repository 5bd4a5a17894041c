#pragma once

#include "Records.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kalo::local
{
    /** Device-link codes, their poll handles, and the bearer tokens handed out. Codes, handles and tokens come
        from the operating system's random source. Tokens outlive the service in the records, kept only as
        digests: the records file alone does not let anyone act as the account. */
    class LinkRegistry
    {
    public:
        using Clock = std::chrono::steady_clock;

        struct Created
        {
            std::string code;
            std::string poll;
        };

        enum class State
        {
            unknown,
            pending,
            approved,
            collected,
            expired
        };

        struct PollResult
        {
            State state = State::unknown;
            std::string token; // set when this poll collected the token
        };

        explicit LinkRegistry (Records&);

        /** Reads the tokens handed out by earlier runs. */
        void load();

        Created create (const std::string& deviceName, int expiresInSeconds);
        PollResult poll (const std::string& handle, bool autoApprove, int autoApprovePolls);
        bool approve (const std::string& code);
        State codeState (const std::string& code) const;
        std::string deviceName (const std::string& code) const;
        std::string lastCode() const;

        std::string issueToken (const std::string& account);
        std::optional<std::string> accountFor (const std::string& token) const;
        void revoke (const std::string& token);

    private:
        struct Link
        {
            std::string code;
            std::string device;
            Clock::time_point expires;
            bool approved = false;
            bool collected = false;
            int polls = 0;
        };

        State stateOf (const Link&) const;
        std::string newCode();
        std::string issueTokenLocked (const std::string& account);

        Records& records;
        mutable std::mutex lock;
        std::map<std::string, Link> linksByPoll;
        std::map<std::string, std::string> pollByCode;
        std::map<std::string, std::string> accountsByDigest;
        std::string latestCode;
    };
} // namespace kalo::local
