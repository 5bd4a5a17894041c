/*
 * Tests that openAudioFile accepts a WAV or RF64 file only when its bytes cover the frames its
 * header claims, and that WaveformCache builds thumbnails off the calling thread, within
 * WaveformCache::maxBytes. Test files are a handwritten header grown with truncate, so gigabytes
 * on paper take little disk. load() starts a cache load, checks that nothing arrives during the
 * call, then waits for the callback and checks it ran on the message thread.
 */
#include "plugin/audio/AudioFiles.h"
#include "plugin/editor/WaveformCache.h"
#include "support/MessageLoop.h"
#include "support/TestAudio.h"
#include "support/TestHome.h"

#include <optional>
#include <unistd.h>

using namespace kalo::test;

namespace
{
    constexpr int fileRate = 8000;

    /** A PCM WAV file's header, plain (RIFF) or 64-bit (RF64), that claims the given number of frames. The
        audio that follows is up to the caller. */
    juce::MemoryBlock wavHeader (bool rf64, int channels, int bits, juce::int64 claimedFrames)
    {
        // For example, 2 channels of 16 bits give 4 bytes a frame, so bytes / 4 frames fill 64 KiB
        // exactly.
        const auto blockAlign = channels * bits / 8;
        const auto dataBytes = claimedFrames * blockAlign;
        juce::MemoryOutputStream out;

        if (rf64)
        {
            out.write ("RF64", 4);
            // In RF64 the 32-bit sizes are set to all ones, and the real sizes come from the ds64
            // chunk.
            out.writeInt (-1);
            out.write ("WAVE", 4);
            out.write ("ds64", 4);
            // The ds64 body is 28 bytes: three 64-bit sizes and a 4-byte table count.
            out.writeInt (28);
            out.writeInt64 (dataBytes + 72); // the RIFF size: everything after its own field
            out.writeInt64 (dataBytes);
            out.writeInt64 (claimedFrames);
            // The table count: no further sizes follow.
            out.writeInt (0);
        }
        else
        {
            out.write ("RIFF", 4);
            // 36 covers "WAVE" (4 bytes), the fmt chunk (8 + 16) and the data chunk's header (8).
            out.writeInt ((int) (juce::uint32) (dataBytes + 36));
            out.write ("WAVE", 4);
        }

        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort ((short) channels);
        out.writeInt (fileRate);
        out.writeInt (fileRate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (rf64 ? -1 : (int) (juce::uint32) dataBytes);
        return out.getMemoryBlock();
    }

    class AudioFileTest : public TempHomeTest
    {
    protected:
        /** A WAV file made of the header and that many bytes of audio (zeros, left sparse on disk). */
        juce::File writeWavFile (const juce::MemoryBlock& header, juce::int64 audioBytes)
        {
            // The counter gives each file of a test its own name.
            const auto file = tempHome.home().getChildFile ("file " + juce::String (++files) + ".wav");
            EXPECT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
            // truncate grows the file to header plus audio, and the added part reads as zeros. A
            // shorter audioBytes lets a case hold less than its header claims.
            EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) header.getSize() + audioBytes), 0);
            return file;
        }

        int files = 0;
    };

    TEST_F (AudioFileTest, AWavFileIsOpenedOnlyWhenItsBytesHoldTheAudioItsHeaderPromises)
    {
        struct Case
        {
            const char* name;
            bool rf64;
            int channels, bits;
            juce::int64 claimedFrames, audioBytes;
            bool opens;
        };

        constexpr juce::int64 bytes = 64 * 1024;

        // Trace: 2 channels of 16 bits make 4 bytes a frame, so bytes / 4 frames fill the file
        // exactly. bytes / 2 frames would need twice the bytes. The RF64 case at 6 bytes a frame
        // claims 65,532 bytes of the 65,536 present.
        const Case cases[] = {
            { "a whole WAV file", false, 2, 16, bytes / 4, bytes, true },
            { "a whole RF64 file", true, 2, 24, bytes / 6, bytes, true },
            { "a WAV file without its last frame", false, 2, 16, bytes / 4, bytes - 4, false },
            { "a WAV file claiming twice the audio it holds", false, 2, 16, bytes / 2, bytes, false },
            // What a hostile service could send: far less than a frame a byte, yet within what MP3 can promise.
            { "an RF64 file claiming 16 channels of 60 frames a byte", true, 16, 16, bytes * 60, bytes, false },
            { "an RF64 file claiming 2^40 frames", true, 1, 8, juce::int64 (1) << 40, bytes, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto file = writeWavFile (wavHeader (c.rf64, c.channels, c.bits, c.claimedFrames), c.audioBytes);
            const auto reader = kalo::openAudioFile (file);
            EXPECT_EQ (reader != nullptr, c.opens);

            if (reader != nullptr)
            {
                // A reader that opens reports the header's frame count and channels unchanged.
                EXPECT_EQ (reader->lengthInSamples, c.claimedFrames);
                EXPECT_EQ ((int) reader->numChannels, c.channels);
            }
        }
    }

    //==============================================================================
    class WaveformTest : public AudioFileTest
    {
    protected:
        std::unique_ptr<juce::AudioThumbnail> load (WaveformCache& cache, const juce::File& file)
        {
            // The optional tells "not called yet" apart from "called with no thumbnail".
            std::optional<std::unique_ptr<juce::AudioThumbnail>> loaded;
            cache.load (file,
                        [&] (std::unique_ptr<juce::AudioThumbnail> t)
                        {
                            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                            loaded = std::move (t);
                        });
            EXPECT_FALSE (loaded.has_value()) << "the file is opened in the background, not while load() runs";
            EXPECT_TRUE (runUntil ([&] { return loaded.has_value(); }));
            return loaded.has_value() ? std::move (*loaded) : nullptr;
        }

        /** The bytes the thumbnail's points take, as it writes them out (a 52-byte header, then the points). */
        static juce::int64 pointBytes (const juce::AudioThumbnail& thumbnail)
        {
            juce::MemoryOutputStream out;
            thumbnail.saveTo (out);
            return (juce::int64) out.getDataSize() - 52;
        }
    };

    TEST_F (WaveformTest, AWaveformTakesBoundedMemoryWhateverTheLengthOfTheFile)
    {
        WaveformCache cache;

        // 1.5 GB of 8-bit audio in 16 channels, three and a quarter hours: at the finest points its waveform
        // would take 11 MB, and a file a few times longer hundreds.
        constexpr juce::int64 frames = 93750000;
        // 93,750,000 frames × 16 bytes is 1.5 GB, written as a sparse file.
        const auto longFile = writeWavFile (wavHeader (false, 16, 8, frames), frames * 16);
        const auto thumbnail = load (cache, longFile);
        ASSERT_NE (thumbnail, nullptr);
        EXPECT_LE (pointBytes (*thumbnail), WaveformCache::maxBytes);
        // The lower bound checks the waveform is not made coarser than the bound needs.
        EXPECT_GT (pointBytes (*thumbnail), WaveformCache::maxBytes / 2) << "as fine as the bound allows";
        // 93,750,000 frames at 8000 a second is 11,718.75 seconds.
        EXPECT_NEAR (thumbnail->getTotalLength(), (double) frames / fileRate, 1.0);

        // A song keeps the finest points.
        const auto song = tempHome.home().getChildFile ("song.wav");
        ASSERT_TRUE (writeWav (song, silenceThenTone (2, 48000 * 4, 48000.0, 220.0), 48000.0));
        const auto songThumbnail = load (cache, song);
        ASSERT_NE (songThumbnail, nullptr);
        // 48000 × 4 = 192,000 frames. The expected size is one point more than 192,000 /
        // samplesPerPoint, times 2 × 2 for the two channels.
        EXPECT_EQ (pointBytes (*songThumbnail), 2 * 2 * (1 + 48000 * 4 / WaveformCache::samplesPerPoint));
    }

    TEST_F (WaveformTest, AnUnreadableFileGivesNoWaveformAndAGoneCacheHandsNothingOver)
    {
        const auto notAudio = tempHome.home().getChildFile ("not audio.wav");
        // Text under a .wav name, so only its bytes can show it is not audio.
        ASSERT_TRUE (notAudio.replaceWithText ("not audio"));

        {
            WaveformCache cache;
            EXPECT_EQ (load (cache, notAudio), nullptr);
        }

        const auto song = tempHome.home().getChildFile ("song.wav");
        ASSERT_TRUE (writeWav (song, silenceThenTone (2, 48000, 48000.0, 220.0), 48000.0));
        bool handedOver = false;

        {
            WaveformCache cache;
            // The cache is destroyed as soon as this scope ends, while its load may still be under
            // way.
            cache.load (song, [&] (std::unique_ptr<juce::AudioThumbnail>) { handedOver = true; });
        }

        // Gives any work left in the background time to finish. The callback must still never run.
        pump (300);
        EXPECT_FALSE (handedOver);
    }
} // namespace
