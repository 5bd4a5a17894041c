// Runs the local KALO service until SIGINT or SIGTERM.

#include "kalo/local/Console.h"
#include "kalo/local/LocalService.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <pthread.h>

namespace
{
    // Describes every option parsed in main; keep the two in step.
    void printUsage()
    {
        std::cout << "Usage: kalo-local-service [options]\n"
                     "  --port N               port to listen on (0 picks a free one; default 8787)\n"
                     "  --host ADDRESS         address to listen on (default 127.0.0.1)\n"
                     "  --data-dir DIR         folder that keeps songs, lyrics, takes, tokens and received vocals\n"
                     "                         between runs (default: a temporary folder, removed on exit)\n"
                     "  --new-take-delay-ms N  how long making a new take takes (default 1500)\n"
                     "  --link-expires-s N     how long a sign-in code stays valid (default 600)\n"
                     "  --auto-approve         approve sign-in codes by themselves after a few polls\n"
                     "  --print-token          print a ready bearer token after starting\n"
                     "  --tracks-left N        tracks the demo account may still make this month\n";
    }

    // Reads the next argument as a base-10 number and moves i onto it. It fails when the argument
    // is missing, when anything trails the digits as in "12x", or when the value is outside ±1e9,
    // which keeps the cast to int from overflowing.
    bool readInt (int argc, char** argv, int& i, int& out)
    {
        if (i + 1 >= argc)
            return false;

        char* end = nullptr;
        auto value = std::strtol (argv[++i], &end, 10);

        if (end == nullptr || *end != '\0' || value < -1000000000L || value > 1000000000L)
            return false;

        out = (int) value;
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    kalo::local::Options options;
    options.port = 8787;
    options.recordRequests = false; // nobody reads the log here, and it would hold every upload until exit
    bool printToken = false;
    // Remembers whether a quota was given, since options.tracksLeft alone cannot tell a default
    // from a choice.
    bool tracksGiven = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        bool ok = true;

        // Port 0 passes the range check, and the usage says it picks a free port.
        if (arg == "--port")
            ok = readInt (argc, argv, i, options.port) && options.port >= 0 && options.port < 65536;
        else if (arg == "--host")
            ok = i + 1 < argc && ! (options.host = argv[++i]).empty();
        else if (arg == "--data-dir")
            ok = i + 1 < argc && ! (options.dataDir = argv[++i]).empty();
        else if (arg == "--new-take-delay-ms")
            ok = readInt (argc, argv, i, options.newTakeDelayMs) && options.newTakeDelayMs >= 0;
        else if (arg == "--link-expires-s")
            ok = readInt (argc, argv, i, options.linkExpiresInSeconds);
        else if (arg == "--tracks-left")
            ok = (tracksGiven = readInt (argc, argv, i, options.tracksLeft)) && options.tracksLeft >= 0;
        else if (arg == "--auto-approve")
            options.autoApprove = true;
        else if (arg == "--print-token")
            printToken = true;
        else if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        else
            ok = false;

        // Any bad option prints the usage and exits with 2. Help exits with 0, and a failed start
        // exits with 1.
        if (! ok)
        {
            std::cerr << "kalo-local-service: bad or incomplete option " << arg << "\n";
            printUsage();
            return 2;
        }
    }

    // Every thread started from here on inherits the blocked signals, so only sigwait below sees them.
    sigset_t signals;
    // Blocks SIGINT and SIGTERM before the service starts its threads, so they inherit the mask.
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a socket the client closed fails with an error instead of
    // ending the process.
    std::signal (SIGPIPE, SIG_IGN);

    // Event lines from the service's threads and the startup lines below share this lock, so lines
    // don't interleave.
    std::mutex printLock;
    options.onEvent = [&printLock] (const std::string& line)
    {
        std::lock_guard<std::mutex> guard (printLock);
        std::cout << line << std::endl;
    };

    kalo::local::LocalService service (options);

    if (! service.start())
    {
        std::cerr << "kalo-local-service: " << service.problem() << "\n";
        return 1;
    }

    // A folder used before keeps its own quota; the option sets it anew.
    if (tracksGiven)
        service.setTracksLeft (options.tracksLeft);

    {
        std::lock_guard<std::mutex> guard (printLock);
        std::cout << "KALO local service listening on " << service.baseUrl() << std::endl;
        std::cout << "Data folder: " << kalo::local::printable (service.dataFolder())
                  << (options.dataDir.empty() ? " (temporary, removed on exit)" : "") << std::endl;

        if (printToken)
            std::cout << "KALO token: " << service.issueToken() << std::endl;
    }

    // The main thread sleeps here until SIGINT or SIGTERM; which one arrived is not used.
    int received = 0;
    sigwait (&signals, &received);

    // Stopping before return shuts the service down before main exits.
    service.stop();
    std::cout << "KALO local service stopped" << std::endl;
    return 0;
}
