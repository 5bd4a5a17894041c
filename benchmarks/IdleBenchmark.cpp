// The standalone app left alone on its song list, signed in against the local KALO service, against the
// framework's empty standalone app (an effect with KALO's buses and nothing else, benchmarks/reference): both
// run side by side as processes of their own, and their CPU time is read from /proc over the same seconds.
// Prints each one's share of a core and KALO's ratio to the empty app (goal <= 1.2). Run it under a display:
//
//     xvfb-run -a build/benchmarks/kalo_idle_benchmark [seconds]      (default 20)
//
// Neither app finds a sound card on a headless machine, so neither runs an audio thread: what is measured is
// what each window costs while nothing on it changes.

#include "service/KaloApi.h"
#include "support/TestHome.h"

#include <kalo/local/LocalService.h>

#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    /** One of the two apps, started as a process of its own with this process's environment (its home). */
    class App
    {
    public:
        explicit App (const char* path)
        {
            pid = ::fork();

            if (pid == 0)
            {
                ::execl (path, path, static_cast<char*> (nullptr));
                ::_exit (127);
            }
        }

        ~App()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);
            int status = 0;

            for (int i = 0; i < 50 && ::waitpid (pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));

            if (::waitpid (pid, &status, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
            }
        }

        bool isRunning() const { return pid > 0 && ::kill (pid, 0) == 0 && ! hasExited(); }

        /** CPU time its threads have used so far, in nanoseconds (the scheduler's own count, finer than the
            clock ticks of /proc/<pid>/stat); -1 once the process is gone. */
        long long cpuNanoseconds() const
        {
            const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task")
                                   .findChildFiles (juce::File::findDirectories, false);

            if (tasks.isEmpty())
                return -1;

            long long total = 0;

            for (const auto& task : tasks)
                total += task.getChildFile ("schedstat")
                             .loadFileAsString()
                             .upToFirstOccurrenceOf (" ", false, false)
                             .getLargeIntValue();

            return total;
        }

    private:
        bool hasExited() const
        {
            int status = 0;
            return ::waitpid (pid, &status, WNOHANG) == pid;
        }

        pid_t pid = -1;
    };

    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
             juce::Time::getMillisecondCounter() < until;)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return condition();
    }

    double percentOfACore (long long nanoseconds, int seconds)
    {
        return 100.0 * (double) nanoseconds / (1.0e9 * seconds);
    }
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (5, juce::String (argv[1]).getIntValue()) : 20;

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "the apps need a display: run under xvfb-run -a\n";
        return 1;
    }

    kalo::test::ScopedTempHome home;
    kalo::local::LocalService service;

    if (! service.start())
    {
        std::cerr << "the local service did not start\n";
        return 1;
    }

    // Signed in and pointed at the local service, as a singer's app is after connecting once.
    KaloApi::appDir().createDirectory();
    KaloApi::appDir().getChildFile ("server.txt").replaceWithText (juce::String (service.baseUrl()) + "\n");
    KaloApi().setToken (service.issueToken());

    App kalo (KALO_STANDALONE_APP);
    App empty (KALO_REFERENCE_STANDALONE_APP);

    const auto songsListed = [&]
    {
        for (const auto& request : service.requests())
            if (request.path == "/api/desktop/songs")
                return true;

        return false;
    };

    if (! waitFor (songsListed, 30000) || ! kalo.isRunning() || ! empty.isRunning())
    {
        std::cerr << "the app did not reach its song list\n";
        return 1;
    }

    // What the window does on opening (the list arriving, its first drawing) is over before measuring.
    std::this_thread::sleep_for (std::chrono::seconds (3));

    const auto kaloBefore = kalo.cpuNanoseconds();
    const auto emptyBefore = empty.cpuNanoseconds();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto kaloAfter = kalo.cpuNanoseconds();
    const auto emptyAfter = empty.cpuNanoseconds();
    const auto kaloUsed = kaloAfter - kaloBefore;
    const auto emptyUsed = emptyAfter - emptyBefore;

    if (kaloBefore < 0 || emptyBefore < 0 || kaloAfter < 0 || emptyAfter < 0 || emptyUsed <= 0)
    {
        std::cerr << "an app ended while it was measured\n";
        return 1;
    }

    std::cout << "idle on the song list over " << seconds << " s: KALO "
              << juce::String (percentOfACore (kaloUsed, seconds), 3) << " % of a core, the empty standalone "
              << juce::String (percentOfACore (emptyUsed, seconds), 3) << " %\n";
    std::cout << "ratio " << juce::String ((double) kaloUsed / (double) emptyUsed, 2) << " (goal <= 1.2)\n";
    return 0;
}
