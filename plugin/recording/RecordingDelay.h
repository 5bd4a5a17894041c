#pragma once

#include "plugin/recording/DelayMeasurement.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

namespace kalo
{
    /** The audio interface's round trip as a take is moved earlier by, and where it came from. */
    struct DelayInUse
    {
        enum class Source
        {
            none,     // a DAW in which it was never measured nor typed: takes are placed as the host's position says
            measured, // measured in this DAW on this computer
            typed,    // typed in this DAW on this computer
            device    // the standalone app's audio device reports it
        };

        Source source = Source::none;
        double ms = 0.0;

        // The host's rate and block size when it was measured or typed; stale when the host runs at others now.
        double sampleRate = 0.0;
        int blockSize = 0;
        bool stale = false;

        bool isKnown() const noexcept { return source != Source::none; }
        double seconds() const noexcept { return ms / 1000.0; }
    };

    /** What the standalone app's audio device says of its round trip: input and output latency and the block. */
    struct DeviceRoundTrip
    {
        int samples = 0;
        double sampleRate = 0.0;
    };

    /** The recording delay of one plug-in instance: the standalone app's device reports it; in a DAW it is
        measured once (or typed) and kept in KALO's settings per DAW, never in the project, so every project
        in that DAW on this computer places its takes in time.

        Everything but prepare() and process() runs on the message thread. */
    class RecordingDelay final : private juce::Timer
    {
    public:
        /** dawName names the DAW the setting is kept for; device, in the standalone app, reads the device's
            round trip (nothing while there is no device), and is empty in a DAW. */
        RecordingDelay (std::function<juce::String()> dawName, std::function<std::optional<DeviceRoundTrip>()> device);
        ~RecordingDelay() override;

        /** The host's format, from prepareToPlay: a setting made under another is said to be stale. */
        void prepare (double sampleRate, int blockSize) noexcept;

        /** The delay the next take is moved earlier by. */
        DelayInUse inUse() const;

        /** True in the standalone app, where the device says it and there is nothing to measure or type. */
        bool comesFromDevice() const noexcept { return deviceRoundTrip != nullptr; }

        /** Keeps a typed delay in milliseconds for this DAW; false for a value that cannot be a delay. */
        bool setTyped (double ms);

        /** Plays the chirps and listens; the result comes as a sentence and, when measured, as the delay kept. */
        void startMeasuring();
        void cancelMeasuring();
        bool isMeasuring() const noexcept { return measuring; }

        /** What the last measurement came to, in the singer's words; empty before one ends. */
        const juce::String& getSentence() const noexcept { return sentence; }
        void clearSentence() { sentence.clear(); }

        /** Audio thread: plays and hears the measurement's block. True when it took the output. */
        bool process (juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels) noexcept
        {
            return measurement.process (buffer, numInputChannels, numOutputChannels);
        }

        /** Told when a measurement starts, ends, or the delay in use changes. */
        void addChangeListener (juce::ChangeListener* l) { changes.addChangeListener (l); }
        void removeChangeListener (juce::ChangeListener* l) { changes.removeChangeListener (l); }

        /** The settings file the delays of every DAW on this computer are kept in. */
        static juce::File settingsFile();

        static constexpr double longestMs = 2000.0;

        // Sentences the record panel shows.
        static juce::String delayText (const DelayInUse&);  // "Recording delay: 12.3 ms"
        static juce::String placedText (const DelayInUse&); // "Takes are placed 12.3 ms earlier for …"
        static juce::String staleText (const DelayInUse&);  // "Measured at 48 kHz, 256 samples: measure again"
        static juce::String measureHintText();              // said when arming with none measured
        static juce::String consentText();                  // asked before the chirps play
        static juce::String measuringText();

    private:
        void timerCallback() override;
        void finish (const DelayMeasurement::Result&);
        void finishWith (const juce::String&);

        const std::function<juce::String()> dawName;
        const std::function<std::optional<DeviceRoundTrip>()> deviceRoundTrip;

        std::atomic<double> preparedRate { 0.0 };
        std::atomic<int> preparedBlockSize { 0 };

        DelayMeasurement measurement;
        bool measuring = false;
        juce::uint32 measuringSince = 0;
        juce::String sentence;
        juce::ChangeBroadcaster changes;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingDelay)
    };
} // namespace kalo
