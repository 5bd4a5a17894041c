#pragma once

#include "LocalService.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kalo::local
{
    /** Faults planned by tests, matched by method and exact path. */
    class FaultTable
    {
    public:
        void set (const std::string& method, const std::string& path, const Fault& fault);
        void clear();

        /** The fault for this request, counting it as used once; a method-specific entry wins over "any". */
        std::optional<Fault> take (const std::string& method, const std::string& rawPath,
                                   const std::string& decodedPath);

    private:
        struct Entry
        {
            std::string method;
            std::string path;
            Fault fault;
        };

        std::mutex lock;
        std::vector<Entry> entries;
    };
} // namespace kalo::local
