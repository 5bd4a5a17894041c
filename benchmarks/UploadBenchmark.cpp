// Sends a 1 GB take (a 24-bit stereo WAV at 48 kHz, about 1 h 15 min) to the local KALO service through
// KaloApi::uploadVocal, and the same file with the curl command-line tool as the same multipart form, in the
// same run. Prints the client's throughput as a ratio of curl's (goal >= 0.9) and how far the process's
// resident memory rose above its idle figure while the client sent (goal: within 64 MB). The service runs in
// this process too and writes each upload to disk as it arrives.

#include "service/KaloApi.h"
#include "support/TestHome.h"

#include <kalo/local/DemoLibrary.h>
#include <kalo/local/LocalService.h>

#include <iostream>
#include <optional>

#include <unistd.h>

namespace
{
    namespace demo = kalo::local::demo;

    constexpr long long takeBytes = 1000LL * 1000 * 1000;

    long long statusKiB (const char* field)
    {
        juce::StringArray lines;
        juce::File ("/proc/self/status").readLines (lines);

        for (const auto& line : lines)
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    /** Starts the peak resident figure again from the current one. */
    void resetPeak() { juce::File ("/proc/self/clear_refs").replaceWithText ("5"); }

    /** A WAV header for `dataBytes` of 24-bit stereo at 48 kHz, then that many bytes of silence. The silence is
        a hole in the file, so it costs no disk; both senders read it the same way. */
    bool writeTake (const juce::File& file, long long dataBytes)
    {
        juce::MemoryOutputStream header;
        const auto le32 = [&] (long long v) { header.writeInt ((int) (juce::uint32) v); };
        header.write ("RIFF", 4);
        le32 (36 + dataBytes);
        header.write ("WAVEfmt ", 8);
        le32 (16);
        header.writeShort (1);
        header.writeShort (2);
        le32 (48000);
        le32 (48000 * 6);
        header.writeShort (6);
        header.writeShort (24);
        header.write ("data", 4);
        le32 (dataBytes);

        return file.replaceWithData (header.getData(), header.getDataSize())
               && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getDataSize() + dataBytes)) == 0;
    }

    /** Sends the take through the client; seconds taken and the peak resident memory meanwhile (KiB). */
    std::optional<std::pair<double, long long>> clientUpload (KaloApi& api, const juce::File& take)
    {
        std::optional<KaloApi::Result> result;
        resetPeak();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        api.uploadVocal (demo::nightDriveId, demo::nightDriveTake1, take, 0, [&] (KaloApi::Result r) { result = r; });

        while (! result.has_value())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (! result->succeeded())
        {
            std::cerr << "upload failed: " << result->status << " " << result->error.toStdString() << std::endl;
            return std::nullopt;
        }

        return std::make_pair (seconds, statusKiB ("VmHWM:"));
    }

    /** Sends the same form with curl; seconds taken, or a negative value on failure. */
    double curlUpload (const std::string& baseUrl, const std::string& token, const juce::File& take)
    {
        const juce::String query =
            juce::String ("song=") + demo::nightDriveId + "&track=" + demo::nightDriveTake1 + "&rights=yes&offsetMs=0";
        juce::StringArray args {
            "curl", "-s",     "-f", "-o", "/dev/null", "-H", "Authorization: Bearer " + juce::String (token),
            "-H",   "Expect:"
        };

        for (const auto& field : juce::StringArray::fromTokens (query, "&", {}))
            args.addArray ({ "-F", field });

        args.addArray ({ "-F", "file=@" + take.getFullPathName() + ";type=audio/wav",
                         juce::String (baseUrl) + "/api/desktop/vocal?" + query });

        juce::ChildProcess curl;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! curl.start (args, 0) || ! curl.waitForProcessToFinish (600000) || curl.getExitCode() != 0)
            return -1.0;

        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
} // namespace

int main()
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    kalo::local::Options options;
    options.recordRequests = false;
    kalo::local::LocalService service (options);

    if (! service.start())
    {
        std::cerr << "the local service did not start: " << service.problem() << std::endl;
        return 1;
    }

    const auto take = home.home().getChildFile ("Take 1 from 0.00 s.wav");

    if (! writeTake (take, takeBytes))
    {
        std::cerr << "could not write the take" << std::endl;
        return 1;
    }

    KaloApi::appDir().getChildFile ("server.txt").replaceWithText (service.baseUrl());
    const auto token = service.issueToken();

    KaloApi api;
    api.setToken (token);

    const auto idle = statusKiB ("VmRSS:");

    // Alternate the two so both see the same machine load; keep the best run of each, and the highest peak.
    double clientSeconds = 1.0e9, curlSeconds = 1.0e9;
    long long peak = 0;

    for (int round = 0; round < 3; ++round)
    {
        const auto c = clientUpload (api, take);
        const auto r = curlUpload (service.baseUrl(), token, take);

        if (! c.has_value() || r < 0)
        {
            std::cerr << "an upload failed" << std::endl;
            return 1;
        }

        clientSeconds = std::min (clientSeconds, c->first);
        peak = std::max (peak, c->second);
        curlSeconds = std::min (curlSeconds, r);
    }

    const auto mb = (double) takeBytes / 1.0e6;
    std::cout << "client: " << mb / clientSeconds << " MB/s, curl: " << mb / curlSeconds << " MB/s" << std::endl;
    std::cout << "client / curl throughput ratio: " << curlSeconds / clientSeconds << " (goal >= 0.9)" << std::endl;
    std::cout << "resident memory idle: " << idle / 1024 << " MB, peak while sending 1 GB: " << peak / 1024
              << " MB (rise " << (peak - idle) / 1024 << " MB; goal <= 64 MB)" << std::endl;
    return 0;
}
