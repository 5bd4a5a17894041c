// Downloads a 200 MB file from the local KALO service through KaloApi::prepare and fetches the same
// URL with the curl command-line tool in the same run. Prints the client's throughput as a ratio of
// curl's (goal >= 0.9) and the process's peak memory after a 20 MB and after a 200 MB download
// (goal: the peak does not grow with the file size).

#include "service/KaloApi.h"
#include "support/TestHome.h"

#include <kalo/local/LocalService.h>

#include <iostream>
#include <optional>

namespace
{
    constexpr const char* songId = "night-drive";

    long long peakResidentKiB()
    {
        juce::StringArray lines;
        juce::File ("/proc/self/status").readLines (lines);

        for (const auto& line : lines)
            if (line.startsWith ("VmHWM:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    juce::var record (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : fields)
            o->setProperty (name, value);

        return juce::var (o);
    }

    /** Downloads one synthetic file through the client; returns seconds taken, or a negative value on failure. */
    double clientDownload (KaloApi& api, const juce::String& fileKey)
    {
        const auto song = record ({ { "id", songId }, { "title", "Benchmark" } });
        const auto take = record ({ { "number", 1 } });
        const auto file = record ({ { "name", fileKey }, { "file", fileKey } });

        api.targetFor (song, take, file, true).deleteFile();

        std::optional<juce::String> error;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        api.prepare (song, take, file, true, [&] (juce::File, juce::String e) { error = e; });

        while (! error.has_value())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (error->isNotEmpty())
        {
            std::cerr << "download failed: " << error->toStdString() << std::endl;
            return -1.0;
        }

        api.targetFor (song, take, file, true).deleteFile();
        return seconds;
    }

    /** Fetches the URL with curl into a file next to the client's downloads, so both write to the same disk. */
    double curlDownload (const std::string& url, const std::string& token, const juce::File& destination)
    {
        juce::ChildProcess curl;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        juce::StringArray args { "curl",
                                 "-s",
                                 "-f",
                                 "-o",
                                 destination.getFullPathName(),
                                 "-H",
                                 "Authorization: Bearer " + juce::String (token),
                                 juce::String (url) };

        if (! curl.start (args, 0) || ! curl.waitForProcessToFinish (600000) || curl.getExitCode() != 0)
            return -1.0;

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        destination.deleteFile();
        return seconds;
    }
} // namespace

int main()
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    kalo::local::LocalService service;

    if (! service.start())
    {
        std::cerr << "the local service did not start" << std::endl;
        return 1;
    }

    constexpr long long small = 20LL << 20, large = 200LL << 20;
    service.addSyntheticFile (songId, "bench-small", small);
    service.addSyntheticFile (songId, "bench-large", large);

    KaloApi::appDir().getChildFile ("server.txt").replaceWithText (service.baseUrl());
    const auto token = service.issueToken();

    KaloApi api;
    api.setToken (token);

    const auto smallSeconds = clientDownload (api, "bench-small");
    const auto peakAfterSmall = peakResidentKiB();

    const auto url = service.baseUrl() + "/api/desktop/file?song=" + songId + "&file=bench-large&format=wav";
    const auto curlTarget =
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("curl-download.bin");

    // Alternate the two so both see the same machine load; keep the best run of each.
    double clientSeconds = 1.0e9, curlSeconds = 1.0e9;

    for (int round = 0; round < 3; ++round)
    {
        const auto c = clientDownload (api, "bench-large");
        const auto r = curlDownload (url, token, curlTarget);

        if (c < 0 || r < 0)
        {
            std::cerr << "a download failed" << std::endl;
            return 1;
        }

        clientSeconds = std::min (clientSeconds, c);
        curlSeconds = std::min (curlSeconds, r);
    }

    const auto peakAfterLarge = peakResidentKiB();

    if (smallSeconds < 0)
    {
        std::cerr << "a download failed" << std::endl;
        return 1;
    }

    const auto mb = (double) large / (1 << 20);
    std::cout << "client: " << mb / clientSeconds << " MB/s, curl: " << mb / curlSeconds << " MB/s" << std::endl;
    std::cout << "client / curl throughput ratio: " << curlSeconds / clientSeconds << " (goal >= 0.9)" << std::endl;
    std::cout << "peak memory after 20 MB: " << peakAfterSmall / 1024 << " MB, after 200 MB: " << peakAfterLarge / 1024
              << " MB (growth " << (peakAfterLarge - peakAfterSmall) / 1024 << " MB; goal: no growth with file size)"
              << std::endl;
    return 0;
}
