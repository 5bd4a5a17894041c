/*
 * Keeps a mutex-guarded list of faults keyed by method and path, so that requests can be failed on
 * demand. set adds or replaces an entry, take hands out the first matching fault and counts down
 * its uses, and clear empties the list.
 */
#include "kalo/local/Faults.h"

namespace kalo::local
{
    void FaultTable::set (const std::string& method, const std::string& path, const Fault& fault)
    {
        std::lock_guard<std::mutex> guard (lock);

        for (auto& entry : entries)
        {
            // Setting the same method and path again replaces that entry's fault.
            if (entry.method == method && entry.path == path)
            {
                entry.fault = fault;
                return;
            }
        }

        entries.push_back ({ method, path, fault });
    }

    void FaultTable::clear()
    {
        std::lock_guard<std::mutex> guard (lock);
        entries.clear();
    }

    std::optional<Fault> FaultTable::take (const std::string& method, const std::string& rawPath,
                                           const std::string& decodedPath)
    {
        std::lock_guard<std::mutex> guard (lock);

        auto matches = [&] (const Entry& e, bool anyMethod)
        { return (anyMethod ? e.method.empty() : e.method == method) && (e.path == rawPath || e.path == decodedPath); };

        // Entries for the exact method are tried first; an entry with an empty method matches any
        // method, but only when no exact entry matched.
        for (auto anyMethod : { false, true })
        {
            for (auto it = entries.begin(); it != entries.end(); ++it)
            {
                // A count of 0 is skipped and left in place. A negative count is never
                // decremented, so it fires every time. With times 2, the first take leaves 1 and
                // the second erases the entry.
                if (! matches (*it, anyMethod) || it->fault.times == 0)
                    continue;

                // Copied before the count changes, so the returned fault shows the count before
                // this use.
                auto fault = it->fault;

                if (it->fault.times > 0 && --it->fault.times == 0)
                    entries.erase (it);

                return fault;
            }
        }

        return std::nullopt;
    }
} // namespace kalo::local
