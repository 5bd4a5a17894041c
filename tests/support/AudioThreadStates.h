#pragma once

#include "plugin/audio/PluginProcessor.h"
#include "support/HostAudioThread.h"

#include <functional>

namespace kalo::test
{
    /** Drives a processor through the states its audio thread goes through, from the message thread while
        a host thread plays, as a user and a DAW would. Each program that checks the audio thread checks
        every block of them its own way: the allocation tests count what each block allocates, the real-time
        sanitizer program marks each block real-time.

        Takes go to the service, so a test first sends uploads where nothing listens (refuseUploads()): every
        take long enough is refused at once and kept. A step that fails is a fatal test failure; callers
        wrap each call in ASSERT_NO_FATAL_FAILURE.
    */
    namespace audio_thread_states
    {
        using BlockFunction = std::function<void (KaloProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

        /** Audio passed through by processors of its own, in mono and in stereo, thousands of blocks long, with every
            answer a host's play head gives and with no play head, in blocks of the prepared length, shorter ones down
            to a single sample, and none. process runs each block; the play head changes between blocks. */
        void passThrough (const BlockFunction& process);

        /** Uploads go where nothing listens, so each take is refused at once and kept as an unsent vocal. */
        void refuseUploads();

        /** The song and take that the takes are recorded for. */
        kalo::SongRecord song();
        kalo::SongTake take();

        /** Armed with the transport stopped; armed and disarmed while blocks come; short takes started and
            ended by the transport; a longer take kept after some blocks with fewer channels than its file; a
            disk that stalls, so that blocks are dropped and the audio thread writes their silence once the disk
            takes audio again; a take through blocks without a transport; the recording delay measured through a
            looped-back interface, cancelled once on the way. */
        void everyStateOfATake (KaloProcessor&, HostAudioThread&);

        /** Previews started, stopped, replaced, played to their end and ended by the transport; a backing
            track started with the transport playing and waiting for it; a file that cannot be read. The
            files are written into the folder. */
        void previews (KaloProcessor&, HostAudioThread&, const juce::File& folder);

        /** The standalone app's Play and Stop with nothing armed, short takes started and ended by them, and
            a take sung over the backing track. The processor must be the standalone app's. */
        void standaloneTransport (KaloProcessor&, HostAudioThread&, const juce::File& folder);

        /** The processor's input and output become this channel set. */
        bool useLayout (KaloProcessor&, const juce::AudioChannelSet&);

        /** Waits until the take is over: refused and kept, or too short to send. */
        bool waitUntilTakeIsOver (KaloProcessor&);

        /** Waits until the take has recorded more than a second, so that it is kept when it ends. */
        bool recordASecond (KaloProcessor&);
    } // namespace audio_thread_states
} // namespace kalo::test
