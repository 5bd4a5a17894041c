#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalo::local
{
    inline constexpr int renderSampleRate = 44100;
    inline constexpr int renderChannels = 2;
    inline constexpr double renderSeconds = 4.0;

    /** Interleaved stereo samples in -1..1, the same for the same file key every time. */
    std::vector<float> synthesise (const std::string& fileKey, const std::string& kind);

    /** A 24-bit PCM WAV file of interleaved samples. */
    std::string encodeWav24 (const std::vector<float>& interleaved, int channels, int sampleRate);

    /** An MP3 file (128 kbit/s) of interleaved samples; empty if the encoder fails. */
    std::string encodeMp3 (const std::vector<float>& interleaved, int channels, int sampleRate);

    struct WavInfo
    {
        int formatTag = 0;
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        long long dataBytes = 0;
    };

    /** Checks that bytes form a RIFF/WAVE file with a fmt chunk and sample data; "" when fine, else the problem. */
    std::string checkWav (std::string_view bytes, WavInfo& info);

    /** The same for a file of `totalBytes` of which `head` is the start (its chunks up to the sample data). */
    std::string checkWavHead (std::string_view head, unsigned long long totalBytes, WavInfo& info);

    /** Deterministic filler bytes for large synthetic downloads. */
    void fillSyntheticBytes (const std::string& seed, long long offset, char* out, std::size_t count);

    /** Rendered files kept in memory, keyed by file key and format. */
    class AudioCache
    {
    public:
        std::shared_ptr<const std::string> get (const std::string& fileKey, const std::string& kind, bool wav);

    private:
        std::mutex lock;
        std::map<std::pair<std::string, bool>, std::shared_ptr<const std::string>> files;
    };
} // namespace kalo::local
