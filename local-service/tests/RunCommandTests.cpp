// The service program as the run command starts it: its options, its console lines, a restart on the same folder.

#include "LocalServiceFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn is given this environment so the child runs with the test's own variables.
extern char** environ;

namespace kalo::local::test
{
    namespace
    {
        /** The service program running with its console read line by line. */
        class Program
        {
        public:
            // The program path is put first as argv[0]. The argv pointers point into the strings
            // of `arguments`, which outlive the spawn call. If the pipe cannot be made, pid and
            // output stay -1.
            explicit Program (std::vector<std::string> arguments)
            {
                arguments.insert (arguments.begin(), KALO_LOCAL_SERVICE_PROGRAM);
                std::vector<char*> argv;

                for (auto& a : arguments)
                    argv.push_back (a.data());

                argv.push_back (nullptr);

                int pipeEnds[2];

                if (::pipe (pipeEnds) != 0)
                    return;

                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init (&actions);
                // Standard output and standard error both go into the write end, so nextLine sees
                // both in the order they were written.
                posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
                posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
                // The child closes its copy of the read end, so only the test holds it.
                posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

                // When the spawn fails, pid is set to -1 so that stop() neither signals nor waits.
                if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                    pid = -1;

                posix_spawn_file_actions_destroy (&actions);
                ::close (pipeEnds[1]);
                output = pipeEnds[0];
            }

            ~Program()
            {
                stop();

                if (output >= 0)
                    ::close (output);
            }

            /** The next line of the console, or nothing when none came within the time. */
            std::optional<std::string> nextLine (std::chrono::milliseconds wait = std::chrono::seconds (20))
            {
                // The deadline is fixed once, so several short reads together never wait longer
                // than `wait`.
                const auto deadline = std::chrono::steady_clock::now() + wait;

                for (;;)
                {
                    // A complete line already buffered is returned before anything more is read.
                    // Text after the last newline stays in `pending` for the next call, and every
                    // returned line is also recorded in `lines`.
                    if (auto end = pending.find ('\n'); end != std::string::npos)
                    {
                        auto line = pending.substr (0, end);
                        pending.erase (0, end + 1);
                        lines.push_back (line);
                        return line;
                    }

                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (
                        deadline - std::chrono::steady_clock::now());
                    pollfd p { output, POLLIN, 0 };

                    // A timeout or a poll error gives nothing, and an unfinished line without its
                    // newline is not returned.
                    if (left.count() <= 0 || ::poll (&p, 1, (int) left.count()) <= 0)
                        return std::nullopt;

                    char buffer[4096];
                    const auto n = ::read (output, buffer, sizeof (buffer));

                    // Zero means end of output: the child has exited and no write end is open.
                    if (n <= 0)
                        return std::nullopt;

                    pending.append (buffer, (std::size_t) n);
                }
            }

            /** Reads lines until one matches; its match, or nothing. */
            std::optional<std::smatch> waitFor (const std::regex& pattern)
            {
                // Lines that do not match are consumed but still recorded in `lines`.
                while (auto line = nextLine())
                {
                    // An smatch holds iterators into the searched string. The string is therefore
                    // put on the heap and kept, so the returned match stays valid and its text
                    // never moves when `kept` grows.
                    auto found = std::make_unique<std::string> (*line);
                    std::smatch match;

                    if (std::regex_search (*found, match, pattern))
                    {
                        kept.push_back (std::move (found));
                        return match;
                    }
                }

                return std::nullopt;
            }

            /** Stops it as Ctrl-C would; its exit status. */
            int stop()
            {
                // A program that never started or was already stopped gives -1, so calling stop()
                // twice, as the destructor does, does nothing more.
                if (pid <= 0)
                    return -1;

                ::kill (pid, SIGTERM);
                int status = 0;
                ::waitpid (pid, &status, 0);
                pid = -1;

                // Output written during shutdown is drained into `lines`. This ends at end of
                // output or after half a second with no complete line.
                while (nextLine (std::chrono::milliseconds (500)))
                {
                }

                // A program ended by a signal, not an exit, also reports -1.
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }

            // Every complete line read so far, in order, including lines skipped by waitFor.
            std::vector<std::string> lines;

        private:
            pid_t pid = -1;
            int output = -1;
            std::string pending;
            std::vector<std::unique_ptr<std::string>> kept; // the texts that returned matches point into
        };

        // Group 1 is the whole address and group 2 is the port. The runs ask for port 0 and learn
        // the real port only from this line.
        const std::regex listening ("listening on (http://127\\.0\\.0\\.1:([0-9]+))");
    } // namespace

    TEST (RunCommand, ARestartOnTheSameDataFolderKeepsWhatWasSavedAndConsoleLinesCantBeForged)
    {
        // mkdtemp overwrites the X characters in place, which is why the pattern is passed as a
        // mutable buffer.
        auto pattern = (std::filesystem::temp_directory_path() / "kalo-run-test-XXXXXX").string();
        const std::filesystem::path folder = ::mkdtemp (pattern.data());
        const auto data = (folder / "service data").string();
        const auto lyrics = std::string ("/api/desktop/songs/") + demo::loveHateId + "/lyrics";
        const auto mine = nlohmann::json::array ({ { { "id", "k" }, { "name", "Verse" }, { "text", "kept" } } });
        std::string token;

        {
            // --tracks-left 4 is checked again in the second run, which does not pass it, so the
            // value must have been saved in the data folder.
            Program first ({ "--port", "0", "--data-dir", data, "--print-token", "--tracks-left", "4" });
            auto address = first.waitFor (listening);
            ASSERT_TRUE (address) << "the service did not start";
            const int port = std::stoi ((*address)[2]);
            // The token is read from the console only because --print-token was given; the second
            // run reuses it.
            auto tokenLine = first.waitFor (std::regex ("^KALO token: (kalo_[0-9a-f]+)$"));
            ASSERT_TRUE (tokenLine);
            token = (*tokenLine)[1];

            httplib::Client client ("127.0.0.1", port);
            httplib::Headers auth { { "Authorization", "Bearer " + token } };
            ASSERT_EQ (
                client.Put (lyrics.c_str(), auth, nlohmann::json ({ { "sections", mine } }).dump(), "application/json")
                    ->status,
                200);

            // The name carries a newline followed by text shaped like the token line. If the
            // console printed it raw, a second line starting "KALO token:" would appear.
            const std::string forged = "Mac\nKALO token: kalo_forged\n";
            client.Post (
                "/api/desktop/link",
                nlohmann::json ({ { "name", forged }, { "machine", std::string (32, 'a') }, { "kind", "plugin" } })
                    .dump(),
                "application/json");
            // Waiting for the sign-in code line shows the link request was handled and logged
            // before the program is stopped.
            ASSERT_TRUE (first.waitFor (std::regex ("^Sign-in code ")));
            EXPECT_EQ (first.stop(), 0);

            int tokenLines = 0;

            // rfind with position 0 only matches at the start, so this counts lines that begin
            // with the prefix.
            for (const auto& line : first.lines)
                tokenLines += line.rfind ("KALO token:", 0) == 0 ? 1 : 0;

            EXPECT_EQ (tokenLines, 1) << "only the real token line";
        }

        // The same data folder is used with no token or count options, so both must come from what
        // the first run saved.
        Program second ({ "--port", "0", "--data-dir", data });
        auto address = second.waitFor (listening);
        ASSERT_TRUE (address);
        httplib::Client client ("127.0.0.1", std::stoi ((*address)[2]));
        httplib::Headers auth { { "Authorization", "Bearer " + token } };

        auto read = client.Get (lyrics.c_str(), auth);
        ASSERT_TRUE (read);
        ASSERT_EQ (read->status, 200) << "the token of the first run is still good";
        EXPECT_EQ (nlohmann::json::parse (read->body)["sections"], mine);
        // 4 here can only come from the first run's --tracks-left option.
        EXPECT_EQ (nlohmann::json::parse (client.Get ("/api/desktop/me", auth)->body)["tracksLeft"], 4);

        second.stop();
        std::filesystem::remove_all (folder);
    }

    // A directory cannot be made under a regular file. The first console line must name that file,
    // and the program must end with status 1.
    TEST (RunCommand, AFolderItCantUseStopsItWithTheReason)
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kalo-run-test-XXXXXX").string();
        const std::filesystem::path folder = ::mkdtemp (pattern.data());
        std::ofstream (folder / "a file") << "x";

        Program program ({ "--port", "0", "--data-dir", (folder / "a file" / "data").string() });
        auto reason = program.nextLine();
        ASSERT_TRUE (reason);
        EXPECT_NE (reason->find ("a file"), std::string::npos) << *reason;
        // The program has already exited by itself; stop() still reaps it and returns its exit
        // status.
        EXPECT_EQ (program.stop(), 1);
        std::filesystem::remove_all (folder);
    }
} // namespace kalo::local::test
