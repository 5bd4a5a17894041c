// The standalone app's window, built as the app builds it, recording a vocal through a real audio device:
// ALSA's default device, redirected by an .asoundrc in the test's home to a capture fed with a test tone
// through a named pipe, at the pace of real time, and a playback that goes nowhere. No sound card is
// needed, so the test runs headless under Xvfb.

#include "editor/EditorFixture.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// JUCE's own standalone window, as the app creates it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kalo::test;
namespace demo = kalo::local::demo;

namespace
{
    constexpr double toneRate = 48000.0;
    constexpr int toneChannels = 2;
    constexpr float toneLevel = 0.5f;

    /** Writes a 440 Hz tone, as 32-bit float stereo frames, into a named pipe at the pace of real time. */
    class ToneFeeder final : private juce::Thread
    {
    public:
        explicit ToneFeeder (const juce::File& pipe)
            : juce::Thread ("tone feeder")
        {
            // Opened for reading too, so that neither this side nor the device's side waits for the other.
            fd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);

            if (fd >= 0)
                startThread();
        }

        ~ToneFeeder() override
        {
            stopThread (2000);

            if (fd >= 0)
                ::close (fd);
        }

        bool isFeeding() const { return fd >= 0; }

    private:
        void run() override
        {
            constexpr int framesPerChunk = 480;
            std::vector<float> chunk ((size_t) (framesPerChunk * toneChannels));
            juce::int64 frame = 0;
            auto due = juce::Time::getMillisecondCounterHiRes();

            while (! threadShouldExit())
            {
                for (int i = 0; i < framesPerChunk; ++i, ++frame)
                    for (int ch = 0; ch < toneChannels; ++ch)
                        chunk[(size_t) (i * toneChannels + ch)] =
                            toneLevel
                            * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) frame / (float) toneRate);

                auto* bytes = reinterpret_cast<const char*> (chunk.data());
                size_t left = chunk.size() * sizeof (float);

                while (left > 0 && ! threadShouldExit())
                {
                    const auto written = ::write (fd, bytes, left);

                    if (written > 0)
                    {
                        bytes += written;
                        left -= (size_t) written;
                    }
                    else
                    {
                        wait (2); // the pipe is full: the device has not read yet
                    }
                }

                due += 1000.0 * framesPerChunk / toneRate;

                if (const auto ahead = due - juce::Time::getMillisecondCounterHiRes(); ahead > 0)
                    wait ((int) ahead);
            }
        }

        int fd = -1;
    };

    /** An audio interface that says what its latencies are: it hands in a steady tone, stereo at 48 kHz in
        blocks of its buffer size, a few times faster than real time, and takes the output to nowhere. */
    class LatencyDevice final : public juce::AudioIODevice, private juce::Thread
    {
    public:
        static constexpr int inputLatency = 300, outputLatency = 500, bufferSize = 256;

        LatencyDevice()
            : juce::AudioIODevice ("Latency device", "KALO test")
            , juce::Thread ("latency device")
        {
        }

        ~LatencyDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
        juce::Array<double> getAvailableSampleRates() override { return { toneRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
        int getDefaultBufferSize() override { return bufferSize; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }

        bool isOpen() override { return opened; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            stop();

            if (newCallback == nullptr)
                return;

            newCallback->audioDeviceAboutToStart (this);

            {
                const juce::ScopedLock sl (callbackLock);
                callback = newCallback;
            }

            startThread (juce::Thread::Priority::high);
        }

        void stop() override
        {
            stopThread (2000);
            juce::AudioIODeviceCallback* stopped = nullptr;

            {
                const juce::ScopedLock sl (callbackLock);
                stopped = std::exchange (callback, nullptr);
            }

            if (stopped != nullptr)
                stopped->audioDeviceStopped();
        }

        bool isPlaying() override { return isThreadRunning(); }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return toneRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return outputLatency; }
        int getInputLatencyInSamples() override { return inputLatency; }

    private:
        void run() override
        {
            juce::AudioBuffer<float> in (toneChannels, bufferSize), out (toneChannels, bufferSize);

            for (int ch = 0; ch < toneChannels; ++ch)
                for (int i = 0; i < bufferSize; ++i)
                    in.setSample (ch, i, toneLevel);

            while (! threadShouldExit())
            {
                {
                    const juce::ScopedLock sl (callbackLock);

                    if (callback != nullptr)
                        callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), toneChannels,
                                                                    out.getArrayOfWritePointers(), toneChannels,
                                                                    bufferSize, {});
                }

                wait (2);
            }
        }

        bool opened = false;
        juce::CriticalSection callbackLock;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    class LatencyDeviceType final : public juce::AudioIODeviceType
    {
    public:
        LatencyDeviceType()
            : juce::AudioIODeviceType ("KALO test")
        {
        }

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Latency device" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }

        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new LatencyDevice();
        }
    };

    /** The app, as a JUCE application, has JUCE install X error handlers that let errors pass: without a
        window manager (as under Xvfb) some window-manager atoms that JUCE asks about do not exist. This
        test program is not a JUCE application, so it installs a handler of the same kind itself. */
    void letXErrorsPass()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }

    class StandaloneTest : public ClientTest
    {
    protected:
        void SetUp() override
        {
            ClientTest::SetUp();

            // The app reads its token and the service address like any other instance of the plug-in.
            KaloApi().setToken (service->issueToken());

            pipe = tempHome.home().getChildFile ("tone.pipe");
            ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
            tempHome.home()
                .getChildFile (".asoundrc")
                .replaceWithText ("pcm.!default {\n"
                                  "    type file\n"
                                  "    slave.pcm \"null\"\n"
                                  "    file \"/dev/null\"\n"
                                  "    infile \""
                                  + pipe.getFullPathName()
                                  + "\"\n"
                                    "    format \"raw\"\n"
                                    "}\n");

            // What a singer sets once in the app's audio settings: 48 kHz, and the input not muted.
            juce::PropertiesFile::Options settings;
            settings.applicationName = "KALO";
            settings.filenameSuffix = ".settings";
            settings.folderName = "~/.config";
            properties.setStorageParameters (settings);
            properties.getUserSettings()->setValue ("shouldMuteInput", false);
            properties.getUserSettings()->setValue (
                "audioSetup",
                juce::parseXML (
                    R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default" audioInputDeviceName="default" audioDeviceRate="48000" audioDeviceBufferSize="512"/>)")
                    .get());
        }

        void TearDown() override
        {
            window.reset();
            feeder.reset();
            ClientTest::TearDown();
        }

        /** The app's window as the app opens it, on the tone; false without a display. */
        bool openWindow()
        {
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                return false;

            letXErrorsPass();
            feeder = std::make_unique<ToneFeeder> (pipe);
            EXPECT_TRUE (feeder->isFeeding());

            window = std::make_unique<juce::StandaloneFilterWindow> (
                "KALO", juce::Colours::black, properties.getUserSettings(), false, juce::String(), nullptr,
                juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
            window->setVisible (true);
            return true;
        }

        KaloProcessor* processor() const
        {
            return dynamic_cast<KaloProcessor*> (window->getPluginHolder()->processor.get());
        }

        juce::File pipe;
        juce::ApplicationProperties properties;
        std::unique_ptr<ToneFeeder> feeder;
        std::unique_ptr<juce::StandaloneFilterWindow> window;
    };
} // namespace

TEST_F (StandaloneTest, ArmPlayAToneStopAndTheVocalArrives)
{
    if (! openWindow())
        GTEST_SKIP() << "the standalone window needs a display: run under xvfb-run -a";

    auto* device = window->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no audio device among "
                                << [&]
    {
        juce::StringArray names;

        for (auto* type : window->getDeviceManager().getAvailableDeviceTypes())
        {
            type->scanForDevices();
            names.add (type->getTypeName() + ": in " + type->getDeviceNames (true).joinIntoString ("|") + " out "
                       + type->getDeviceNames (false).joinIntoString ("|"));
        }

        return names.joinIntoString ("; ");
    }();
    EXPECT_EQ (device->getCurrentSampleRate(), toneRate);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), toneChannels);

    auto* p = processor();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasStandaloneTransport());

    auto* editor = dynamic_cast<KaloEditor*> (p->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (runUntil ([&] { return editor->getPhase() == KaloEditor::ready; }));
    ASSERT_EQ (editor->currentTake().id(), demo::nightDriveTake1);

    auto clickOn = [&] (const char* id) { child<juce::Button> (*window, id).triggerClick(); };

    // The take starts half a second into the app's own timeline.
    auto& field = child<juce::Label> (*window, "startField");
    field.setText ("0.5", juce::sendNotificationSync);
    EXPECT_EQ (field.getText(), "0.50");

    clickOn ("recordButton");
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::armed; }));

    clickOn ("transportButton");
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::recording; }));
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getSamplesRecorded() >= (juce::int64) (3 * toneRate); }));
    EXPECT_TRUE (runUntil ([&] { return child<juce::Button> (*window, "transportButton").getButtonText() == "Stop"; }));

    clickOn ("transportButton");
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::idle; }));

    // The device hands the app its input a round trip late, as its latencies and its block say: the take is
    // moved earlier by that much without measuring, to the sample.
    const auto roundTrip = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples()
                           + device->getCurrentBufferSizeSamples();
    EXPECT_GT (roundTrip, 0);
    const auto exact = -0.5 - roundTrip / toneRate;
    const auto offsetMs = juce::roundToInt (exact * 1000.0);
    const auto shift = juce::roundToInt ((exact - offsetMs / 1000.0) * toneRate);
    EXPECT_EQ (p->recordingDelay.inUse().source, kalo::DelayInUse::Source::device);
    EXPECT_NEAR (p->recordingDelay.inUse().ms, 1000.0 * roundTrip / toneRate, 1.0e-9);
    EXPECT_TRUE (
        editor->getRecordPanel().delayRowText().contains (juce::String (1000.0 * roundTrip / toneRate, 1) + " ms"))
        << editor->getRecordPanel().delayRowText();
    EXPECT_FALSE (child<juce::Button> (*window, "measureButton").isVisible())
        << "the device says it: nothing to measure";

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].song, demo::nightDriveId);
    EXPECT_EQ (vocals[0].track, demo::nightDriveTake1);
    EXPECT_EQ (vocals[0].offsetMs, offsetMs)
        << "recording began at 0 s, half a second and a round trip before the take";
    EXPECT_EQ (vocals[0].channels, toneChannels);
    EXPECT_EQ (vocals[0].sampleRate, (int) toneRate);
    EXPECT_EQ (vocals[0].bitsPerSample, 24);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
        new juce::MemoryInputStream (vocals[0].bytes.data(), vocals[0].bytes.size(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((juce::int64) reader->lengthInSamples, p->recorder.getSamplesRecorded() + shift);
    EXPECT_GE (reader->lengthInSamples, (juce::int64) (3 * toneRate));

    // The tone came through the input: a sine of level 0.5 has an RMS of about 0.35.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        EXPECT_NEAR (audio.getRMSLevel (ch, 0, audio.getNumSamples()), toneLevel / std::sqrt (2.0f), 0.05f) << ch;
}

TEST_F (StandaloneTest, ArmingWithTheInputMutedSaysSoBeforeTheTakeStarts)
{
    // As the framework leaves it until the singer turns it off.
    properties.getUserSettings()->setValue ("shouldMuteInput", true);

    if (! openWindow())
        GTEST_SKIP() << "the standalone window needs a display: run under xvfb-run -a";

    auto* p = processor();
    ASSERT_NE (p, nullptr);
    auto* editor = dynamic_cast<KaloEditor*> (p->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (runUntil ([&] { return editor->getPhase() == KaloEditor::ready; }));
    ASSERT_TRUE (runUntil ([&] { return editor->currentTake().isValid(); }));
    ASSERT_TRUE ((bool) window->getPluginHolder()->getMuteInputValue().getValue());

    const auto& panel = editor->getRecordPanel();
    auto& meter = child<kalo::InputMeter> (*window, "inputMeter");
    const auto muted =
        juce::String::fromUTF8 ("Your input is muted: open Settings\xe2\x80\xa6 and turn off Mute audio input.");

    // The warning comes with the click that arms, before the take can start.
    child<juce::Button> (*window, "recordButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::armed; }, 20000));
    EXPECT_EQ (panel.getInputWarning(), muted);

    // Recording through the muted input: still the reason, not the silence it makes.
    child<juce::Button> (*window, "transportButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getSamplesRecorded() >= (juce::int64) (4 * toneRate); }));
    EXPECT_EQ (panel.getInputWarning(), muted);
    EXPECT_EQ (meter.barDecibels (0), kalo::InputMeter::floorDecibels);

    // Turned off in Settings: the tone (0.5, about -6 dB) shows and the warning goes.
    window->getPluginHolder()->getMuteInputValue().setValue (false);
    EXPECT_TRUE (runUntil ([&] { return panel.getInputWarning().isEmpty(); }));
    EXPECT_TRUE (runUntil ([&] { return meter.barDecibels (0) > -7.0f && meter.barDecibels (1) > -7.0f; }));

    child<juce::Button> (*window, "transportButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::idle; }));
}

TEST_F (StandaloneTest, AnInterfaceThatSaysItsLatenciesGetsItsTakesPlacedWithoutMeasuring)
{
    if (! openWindow())
        GTEST_SKIP() << "the standalone window needs a display: run under xvfb-run -a";

    auto& devices = window->getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<LatencyDeviceType>());
    devices.setCurrentAudioDeviceType ("KALO test", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (devices.getCurrentAudioDevice()->getTypeName(), "KALO test");

    auto* p = processor();
    ASSERT_NE (p, nullptr);
    auto* editor = dynamic_cast<KaloEditor*> (p->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (runUntil ([&] { return editor->getPhase() == KaloEditor::ready; }));
    ASSERT_TRUE (runUntil ([&] { return editor->currentTake().isValid(); }));

    // 300 + 500 + a block of 256 at 48 kHz: 22 ms, of which the take is moved earlier, to the sample.
    constexpr auto roundTrip = LatencyDevice::inputLatency + LatencyDevice::outputLatency + LatencyDevice::bufferSize;
    EXPECT_EQ (p->recordingDelay.inUse().source, kalo::DelayInUse::Source::device);
    EXPECT_NEAR (p->recordingDelay.inUse().ms, 1000.0 * roundTrip / toneRate, 1.0e-9);

    auto& field = child<juce::Label> (*window, "startField");
    field.setText ("1.25", juce::sendNotificationSync);
    child<juce::Button> (*window, "recordButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::armed; }));
    EXPECT_TRUE (p->recorder.getStatus().sentence.endsWith (
        "Takes are placed 22.0 ms earlier for your audio interface's delay."))
        << p->recorder.getStatus().sentence;

    child<juce::Button> (*window, "transportButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getSamplesRecorded() >= (juce::int64) (2 * toneRate); }));
    child<juce::Button> (*window, "transportButton").triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->recorder.getState() == kalo::VocalRecorder::idle; }));

    const auto vocals = service->storedVocals();
    ASSERT_EQ (vocals.size(), 1u);
    EXPECT_EQ (vocals[0].offsetMs, -1272) << "from 0 s: 1.25 s before the take, and 22 ms for the interface";

    // 22.0 ms is 1056 samples exactly: nothing of a millisecond is left over, so the file starts with the take.
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
        new juce::MemoryInputStream (vocals[0].bytes.data(), vocals[0].bytes.size(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((juce::int64) reader->lengthInSamples, p->recorder.getSamplesRecorded());
}
