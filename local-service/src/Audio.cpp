/*
 * Renders short, repeatable stereo audio from a file key, and turns it into 24-bit WAV or MP3
 * bytes. It also checks the header of an uploaded WAV and makes pseudo-random filler bytes that
 * can be read from any offset. `synthesise` hashes the key into a seed and picks a voice.
 * `renderVoice` draws that voice sample by sample, and the result is mixed, normalised and
 * interleaved. `AudioCache::get` runs this path once per key and format, and keeps the encoded
 * bytes for later calls.
 */
#include "kalo/local/Audio.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kalo::local
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        // Folds each byte into the running value with an xor and then a multiply. Equal texts
        // always give equal seeds, so the same key always renders the same audio.
        std::uint64_t hashText (const std::string& text)
        {
            std::uint64_t h = 1469598103934665603ull;

            for (auto c : text)
            {
                h ^= static_cast<unsigned char> (c);
                h *= 1099511628211ull;
            }

            return h;
        }

        // Scrambles the bits of its input so that neighbouring inputs, such as successive seeds or
        // word indexes, give unrelated outputs.
        std::uint64_t splitMix (std::uint64_t x)
        {
            x += 0x9e3779b97f4a7c15ull;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
            return x ^ (x >> 31);
        }

        enum class Voice
        {
            drums,
            bass,
            vocal,
            keys,
            mix
        };

        // The key is lower-cased first and the tests run in this order, so the first match wins.
        // "Drum_Mix" gives mix, "BassVocal" gives bass, and a key that matches nothing gives keys.
        Voice voiceFor (const std::string& key, const std::string& kind)
        {
            std::string lower;

            for (auto c : key)
                lower += (char) std::tolower (static_cast<unsigned char> (c));

            if (kind == "mix" || lower.find ("mix") != std::string::npos)
                return Voice::mix;
            if (lower.find ("drum") != std::string::npos)
                return Voice::drums;
            if (lower.find ("bass") != std::string::npos)
                return Voice::bass;
            if (lower.find ("vocal") != std::string::npos || lower.find ("voice") != std::string::npos)
                return Voice::vocal;

            return Voice::keys;
        }

        /** Eight notes (one per half second), as semitones above the root, chosen by the file key. */
        std::vector<int> melodyFor (std::uint64_t seed)
        {
            // Seven steps, so `seed % 7` always indexes inside the table. Each note is re-drawn
            // from the previous seed, so one key always yields the same eight notes.
            static const int scale[] = { 0, 3, 5, 7, 10, 12, 15 };
            std::vector<int> notes;

            for (int i = 0; i < 8; ++i)
            {
                seed = splitMix (seed);
                notes.push_back (scale[seed % 7]);
            }

            return notes;
        }

        std::vector<float> renderVoice (Voice voice, std::uint64_t seed, int frames)
        {
            const auto sr = (double) renderSampleRate;
            const auto notes = melodyFor (seed);
            std::vector<float> out ((std::size_t) frames);
            double phase = 0.0;
            std::uint64_t noise = seed | 1u;

            // beat counts half seconds and tau is the time inside the current beat. At t = 1.3,
            // beat is 2, tau is 0.3 and the note is notes[2]. `beat % 8` wraps, so the melody
            // repeats every four seconds.
            for (int n = 0; n < frames; ++n)
            {
                const double t = n / sr;
                const int beat = (int) (t * 2.0);
                const double tau = t - beat * 0.5;
                const int note = notes[(std::size_t) beat % notes.size()];
                double v = 0.0;

                switch (voice)
                {
                    case Voice::bass:
                    {
                        // Only the note's position within an octave is used, above 55 Hz. A note
                        // of 15 keeps 3 semitones, so f = 55·2^0.25 ≈ 65.4 Hz. The envelope
                        // restarts on every beat.
                        const double f = 55.0 * std::pow (2.0, (note % 12) / 12.0);
                        const double env = std::exp (-3.0 * tau);
                        v = (0.6 * std::sin (twoPi * f * t) + 0.2 * std::sin (twoPi * 2.0 * f * t)) * env;
                        break;
                    }
                    case Voice::drums:
                    {
                        // A falling-pitch thump at the start of every beat. The generator below
                        // draws fresh noise for each sample, from a state seeded by the key; `|
                        // 1u` keeps that state odd.
                        v = 0.9 * std::sin (twoPi * (50.0 * tau + 2.0 * (1.0 - std::exp (-30.0 * tau))))
                            * std::exp (-8.0 * tau);
                        noise = noise * 6364136223846793005ull + 1442695040888963407ull;
                        const double white = ((double) (noise >> 33) / (double) (1ull << 31)) - 1.0;
                        const double hat = tau - 0.25;

                        // The hiss starts a quarter second into each beat, half way through it,
                        // and dies away quickly.
                        if (hat >= 0.0)
                            v += 0.3 * white * std::exp (-60.0 * hat);

                        break;
                    }
                    case Voice::vocal:
                    {
                        const double f = 220.0 * std::pow (2.0, note / 12.0);
                        // The phase is accumulated rather than computed as f·t, so the 5 Hz wobble
                        // in pitch does not make jumps in the wave.
                        phase += twoPi * f * (1.0 + 0.01 * std::sin (twoPi * 5.0 * t)) / sr;
                        // The sound fades in over the first 0.05 s of each half-second beat and
                        // out over the last 0.05 s. At tau = 0.02 the gain is 0.4; at tau = 0.48
                        // it is 0.4.
                        const double env = std::min (1.0, tau * 20.0) * std::min (1.0, (0.5 - tau) * 20.0);
                        v = 0.5 * env * (std::sin (phase) + 0.3 * std::sin (2.0 * phase));
                        break;
                    }
                    case Voice::keys:
                    case Voice::mix:
                    {
                        // The chord root moves up 5 semitones on every odd second. The envelope
                        // swells at the start of each whole second, not each beat.
                        const int chord = (int) (t) % 2 == 0 ? 0 : 5;
                        const double f = 110.0 * std::pow (2.0, (note % 7 + chord) / 12.0);
                        const double env = 0.35 * (0.6 + 0.4 * std::exp (-2.0 * (t - std::floor (t))));
                        v = env
                            * (std::sin (twoPi * f * t) + std::sin (twoPi * f * 1.259921 * t)
                               + std::sin (twoPi * f * 1.498307 * t))
                            / 3.0;
                        break;
                    }
                }

                out[(std::size_t) n] = (float) v;
            }

            return out;
        }

        std::mutex& encoderLock()
        {
            static std::mutex m;
            return m;
        }
    } // namespace

    // Returns frames × 2 samples in the order L, R, L, R. Loudness is scaled so that the loudest
    // sample of either channel ends at 0.8.
    std::vector<float> synthesise (const std::string& fileKey, const std::string& kind)
    {
        const auto frames = (int) (renderSampleRate * renderSeconds);
        const auto seed = hashText (fileKey);
        const auto voice = voiceFor (fileKey, kind);
        std::vector<float> left ((std::size_t) frames, 0.0f), right ((std::size_t) frames, 0.0f);

        // pan shifts gain between the sides. Left gets (1 − pan) and right gets (1 + pan), so pan
        // 0.2 gives 0.8 and 1.2.
        auto addVoice = [&] (Voice v, double gain, double pan)
        {
            auto mono = renderVoice (v, seed, frames);

            for (std::size_t i = 0; i < mono.size(); ++i)
            {
                left[i] += (float) (mono[i] * gain * (1.0 - pan));
                right[i] += (float) (mono[i] * gain * (1.0 + pan));
            }
        };

        if (voice == Voice::mix)
        {
            addVoice (Voice::drums, 0.5, 0.0);
            addVoice (Voice::bass, 0.5, 0.0);
            addVoice (Voice::vocal, 0.5, -0.1);
            addVoice (Voice::keys, 0.5, 0.2);
        }
        else
        {
            // seed % 21 − 10 spans −10…10, so a single voice is panned between −0.2 and 0.2
            // according to its key.
            addVoice (voice, 1.0, ((double) (seed % 21) - 10.0) / 50.0);
        }

        float peak = 0.0f;

        for (std::size_t i = 0; i < left.size(); ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

        // A silent render has a peak of 0; keeping the gain at 1 avoids dividing by zero.
        const float gain = peak > 0.0f ? 0.8f / peak : 1.0f;
        std::vector<float> interleaved;
        interleaved.reserve ((std::size_t) frames * 2);

        for (std::size_t i = 0; i < left.size(); ++i)
        {
            interleaved.push_back (left[i] * gain);
            interleaved.push_back (right[i] * gain);
        }

        return interleaved;
    }

    //==============================================================================
    namespace
    {
        // Least significant byte first, as RIFF requires.
        void putLE (std::string& out, std::uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
                out += (char) ((value >> (8 * i)) & 0xff);
        }

        // Reads `bytes` bytes from pos without a bounds check, so callers must first make sure
        // they lie inside `in`.
        std::uint32_t getLE (std::string_view in, std::size_t pos, int bytes)
        {
            std::uint32_t value = 0;

            for (int i = 0; i < bytes; ++i)
                value |= (std::uint32_t) static_cast<unsigned char> (in[pos + (std::size_t) i]) << (8 * i);

            return value;
        }
    } // namespace

    // Writes a 44-byte header followed by 3 bytes per sample. The RIFF size counts everything
    // after its own field: 36 + data. Byte rate is sampleRate × channels × 3, and block align is
    // channels × 3.
    std::string encodeWav24 (const std::vector<float>& interleaved, int channels, int sampleRate)
    {
        const auto dataBytes = (std::uint32_t) (interleaved.size() * 3);
        std::string out;
        out.reserve (44 + dataBytes);
        out += "RIFF";
        putLE (out, 36 + dataBytes, 4);
        out += "WAVEfmt ";
        putLE (out, 16, 4);
        putLE (out, 1, 2); // PCM
        putLE (out, (std::uint32_t) channels, 2);
        putLE (out, (std::uint32_t) sampleRate, 4);
        putLE (out, (std::uint32_t) (sampleRate * channels * 3), 4);
        putLE (out, (std::uint32_t) (channels * 3), 2);
        putLE (out, 24, 2);
        out += "data";
        putLE (out, dataBytes, 4);

        for (auto sample : interleaved)
        {
            const auto clipped = std::clamp ((double) sample, -1.0, 1.0);
            // Samples are clipped to ±1 and scaled. The low three bytes of the two's-complement
            // value keep the sign: −1.0 gives −8388607, stored as 01 00 80.
            const auto value = (std::int32_t) std::lround (clipped * 8388607.0);
            putLE (out, (std::uint32_t) value, 3);
        }

        return out;
    }

    std::string encodeMp3 (const std::vector<float>& interleaved, int channels, int sampleRate)
    {
        // A single process-wide mutex, so only one MP3 encode runs at a time. An empty string
        // means the encoder could not be set up.
        std::lock_guard<std::mutex> guard (encoderLock());

        auto* flags = lame_init();

        if (flags == nullptr)
            return {};

        lame_set_num_channels (flags, channels);
        lame_set_in_samplerate (flags, sampleRate);
        lame_set_brate (flags, 128);
        lame_set_mode (flags, channels == 2 ? JOINT_STEREO : MONO);
        lame_set_quality (flags, 5);

        if (lame_init_params (flags) < 0)
        {
            lame_close (flags);
            return {};
        }

        // For mono input the left and right indexes are the same sample, so both arrays get the
        // same channel.
        const auto frames = (int) (interleaved.size() / (std::size_t) channels);
        std::vector<short> left ((std::size_t) frames), right ((std::size_t) frames);

        for (int i = 0; i < frames; ++i)
        {
            auto toShort = [] (float s) { return (short) std::lround (std::clamp ((double) s, -1.0, 1.0) * 32767.0); };
            left[(std::size_t) i] = toShort (interleaved[(std::size_t) (i * channels)]);
            right[(std::size_t) i] = toShort (interleaved[(std::size_t) (i * channels + channels - 1)]);
        }

        // The buffer is sized from the frame count: 48000 frames give 67200 bytes. The flush
        // output is written into the same buffer, after the encoded part has already been
        // appended.
        std::vector<unsigned char> buffer ((std::size_t) frames * 5 / 4 + 7200);
        std::string out;
        auto written =
            lame_encode_buffer (flags, left.data(), right.data(), frames, buffer.data(), (int) buffer.size());

        if (written > 0)
            out.append (reinterpret_cast<const char*> (buffer.data()), (std::size_t) written);

        written = lame_encode_flush (flags, buffer.data(), (int) buffer.size());

        if (written > 0)
            out.append (reinterpret_cast<const char*> (buffer.data()), (std::size_t) written);

        // The first frame is a placeholder for the stream's info tag, written now that the length is known.
        unsigned char tag[2880];
        auto tagSize = lame_get_lametag_frame (flags, tag, sizeof (tag));

        // The tag is copied over the start of the output only when the output is at least that
        // long.
        if (tagSize > 0 && tagSize <= out.size())
            std::memcpy (out.data(), tag, tagSize);

        lame_close (flags);
        return out;
    }

    std::string checkWav (std::string_view bytes, WavInfo& info) { return checkWavHead (bytes, bytes.size(), info); }

    // bytes may be only the head of a file whose full length is totalBytes. Chunk lengths are
    // checked against the whole file, while the fmt fields must be inside the head. A data chunk
    // may therefore extend past the head. Returns "" when the file is accepted, and info is reset
    // first.
    std::string checkWavHead (std::string_view bytes, unsigned long long totalBytes, WavInfo& info)
    {
        info = {};

        if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
            return "The recording is not a WAV file.";

        bool haveFormat = false, haveData = false;
        std::size_t pos = 12;

        while (pos + 8 <= bytes.size())
        {
            const auto id = bytes.substr (pos, 4);
            const auto length = (unsigned long long) getLE (bytes, pos + 4, 4);
            const auto body = pos + 8;
            // The number of file bytes from this chunk's body to the end of the whole file.
            const auto available = totalBytes - (unsigned long long) body;

            if (id == "fmt ")
            {
                if (length < 16 || length > available || body + 16 > bytes.size())
                    return "The WAV file's format chunk is broken.";

                info.formatTag = (int) getLE (bytes, body, 2);
                info.channels = (int) getLE (bytes, body + 2, 2);
                info.sampleRate = (int) getLE (bytes, body + 4, 4);
                info.bitsPerSample = (int) getLE (bytes, body + 14, 2);
                haveFormat = true;
            }
            else if (id == "data")
            {
                if (length > available)
                    return "The WAV file is cut short.";

                info.dataBytes = (long long) length;
                haveData = true;
            }

            // A chunk that claims more than the file holds ends the walk; the checks below then
            // decide.
            if (length > available)
                break;

            // Chunks are padded to even length: a 5-byte chunk at 12 moves pos to 12 + 8 + 5 + 1 =
            // 26.
            pos = body + (std::size_t) length + (std::size_t) (length & 1);
        }

        if (! haveFormat)
            return "The WAV file has no format chunk.";

        if (! haveData)
            return "The WAV file has no sample data.";

        // Tag 1 is PCM, as encodeWav24 writes. The format is checked before emptiness, so an empty
        // file in an unsupported format gets the format sentence.
        const bool knownTag = info.formatTag == 1 || info.formatTag == 3 || info.formatTag == 0xfffe;
        const bool knownBits = info.bitsPerSample == 8 || info.bitsPerSample == 16 || info.bitsPerSample == 24
                               || info.bitsPerSample == 32 || info.bitsPerSample == 64;

        if (! knownTag || ! knownBits || info.channels < 1 || info.channels > 64 || info.sampleRate < 1000
            || info.sampleRate > 768000)
            return "The WAV file uses a sample format that isn't supported.";

        if (info.dataBytes == 0)
            return "The recording is empty.";

        return {};
    }

    // Each byte depends only on the seed and its absolute position, so any range can be filled
    // without producing the bytes before it. Bytes come in groups of 8 from one mixed word:
    // position 13 takes byte 5 of word 1.
    void fillSyntheticBytes (const std::string& seed, long long offset, char* out, std::size_t count)
    {
        const auto base = hashText (seed);

        for (std::size_t i = 0; i < count; ++i)
        {
            const auto position = (std::uint64_t) offset + i;
            const auto word = splitMix (base + (position >> 3));
            out[i] = (char) ((word >> (8 * (position & 7))) & 0xff);
        }
    }

    // The cache key is the file key and format only; kind is not part of it. Rendering happens
    // outside the lock, so other keys are not held up. When two threads render the same key,
    // emplace keeps the first result stored and both calls return it.
    std::shared_ptr<const std::string> AudioCache::get (const std::string& fileKey, const std::string& kind, bool wav)
    {
        const auto cacheKey = std::make_pair (fileKey, wav);

        {
            std::lock_guard<std::mutex> guard (lock);
            auto found = files.find (cacheKey);

            if (found != files.end())
                return found->second;
        }

        const auto samples = synthesise (fileKey, kind);
        auto rendered =
            std::make_shared<const std::string> (wav ? encodeWav24 (samples, renderChannels, renderSampleRate)
                                                     : encodeMp3 (samples, renderChannels, renderSampleRate));

        std::lock_guard<std::mutex> guard (lock);
        return files.emplace (cacheKey, rendered).first->second;
    }
} // namespace kalo::local
