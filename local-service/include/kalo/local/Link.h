#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace kalo::local
{
    /** Device-link codes, their poll handles, and the bearer tokens handed out. */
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

        LinkRegistry();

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
        std::string randomHex (int digits);
        std::string newCode();
        std::string issueTokenLocked (const std::string& account);

        mutable std::mutex lock;
        std::mt19937_64 random;
        std::map<std::string, Link> linksByPoll;
        std::map<std::string, std::string> pollByCode;
        std::map<std::string, std::string> accountsByToken;
        std::string latestCode;
    };
} // namespace kalo::local
