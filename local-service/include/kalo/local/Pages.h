#pragma once

#include "DemoLibrary.h"
#include "LocalService.h"

#include <string>
#include <vector>

namespace kalo::local
{
    std::string escapeHtml (const std::string& text);

    /** True for a path on this site: starts with one "/", not "//", with no backslash or control character. */
    bool isLocalPath (const std::string& path);

    std::string homePage();
    std::string approvalPage (const std::string& code, const std::string& deviceName);
    std::string approvedPage (const std::string& deviceName);
    std::string linkProblemPage (const std::string& sentence);
    /** What the registration form shows: where it leads afterwards, what was typed, and why it came back. */
    struct RegisterForm
    {
        std::string next;
        std::string name;
        std::string email;
        std::string problem;
    };

    std::string registerPage (const RegisterForm&);
    /** The song's takes, each with the vocals received for it (offset, length, format) and a player. */
    std::string songPage (const Song& song, const std::vector<StoredVocal>& vocals);
    std::string notFoundPage();
} // namespace kalo::local
