/*
 * Keeps the delay a take is moved earlier by. In the standalone app it is worked out from the
 * device's round trip; in a DAW it is read from a JSON settings file keyed by the DAW's name.
 * Typed values and finished measurements are written back into that file, leaving other DAWs'
 * entries as they were. A measurement is started here, then polled by a timer on the message
 * thread until it gives a result or runs out of time. Both of those ends go through finishWith,
 * while cancelMeasuring clears the state without a sentence. prepare stores the host's format
 * atomically so inUse can mark a setting stale.
 */
#include "plugin/recording/RecordingDelay.h"

#include "plugin/text/TextMarks.h"
#include "service/AnswerReader.h"
#include "service/KaloApi.h"
#include "service/OwnerOnlyFile.h"

#include <cmath>

namespace kalo
{
    namespace
    {
        // File name inside KaloApi::appDir(), shared by every plug-in instance on this computer.
        const char* const settingsName = "recording-delays.json";

        // A few DAWs' settings are a few hundred bytes; anything much larger is not this file.
        constexpr size_t maxSettingsBytes = 64 * 1024;

        // Beyond the time the chirps take at the host's pace, how long the audio thread may keep us waiting.
        constexpr int measureGraceMs = 5000;
        // How often timerCallback asks the measurement for its result.
        constexpr int pollMs = 50;

        namespace keys
        {
            const juce::Identifier ms ("ms");
            const juce::Identifier sampleRate ("sampleRate");
            const juce::Identifier blockSize ("blockSize");
            const juce::Identifier measured ("measured");
        } // namespace keys

        const char* const nothingBackText =
            "KALO heard nothing back: connect your interface's output to its input and try again.";
        const char* const disagreementText = "KALO heard the chirps at different delays: keep the room quiet, "
                                             "check the connection and try again.";
        const char* const noAudioText = "KALO got no audio from your DAW: start its audio engine and try again.";

        // One decimal place: 12.34 becomes "12.3 ms".
        juce::String msText (double ms) { return juce::String (ms, 1) + " ms"; }

        juce::String rateText (double rate)
        {
            // Whole kHz when within 0.05 of an integer, else one decimal: 48000 gives "48 kHz",
            // 47990 also "48 kHz", 44100 gives "44.1 kHz".
            const auto khz = rate / 1000.0;
            return (std::abs (khz - std::round (khz)) < 0.05 ? juce::String (juce::roundToInt (khz))
                                                             : juce::String (khz, 1))
                   + " kHz";
        }

        // A void var stands for "no settings": the file is missing, larger than maxSettingsBytes,
        // unreadable, unparseable, or not a JSON object.
        juce::var readSettings()
        {
            const auto file = RecordingDelay::settingsFile();
            juce::MemoryBlock bytes;

            if (! file.existsAsFile() || file.getSize() > (juce::int64) maxSettingsBytes
                || ! file.loadFileAsData (bytes))
                return {};

            // The same byte cap is handed to the parser as well.
            const auto parsed = answerReader::parse (bytes.getData(), bytes.getSize(), maxSettingsBytes);
            return parsed.has_value() && parsed->isObject() ? *parsed : juce::var();
        }

        /** A number within the range, or nothing. */
        std::optional<double> number (const juce::var& v, double lowest, double highest)
        {
            // Only numeric vars count; a string such as "12" is refused rather than converted.
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return {};

            const auto d = (double) v;
            // NaN and infinities are refused; both bounds are inclusive.
            return std::isfinite (d) && d >= lowest && d <= highest ? std::optional<double> (d) : std::nullopt;
        }

        // An entry counts only when all three numbers are present and in range; one bad field
        // makes inUse fall back to an unknown delay.
        std::optional<DelayInUse> readSetting (const juce::String& daw)
        {
            const auto settings = readSettings();
            const auto entry = settings.getProperty (juce::Identifier (daw), {});

            if (! entry.isObject())
                return {};

            const auto ms = number (entry[keys::ms], 0.0, RecordingDelay::longestMs);
            const auto rate = number (entry[keys::sampleRate], 0.0, 1.0e6);
            const auto block = number (entry[keys::blockSize], 0.0, 1.0e6);

            if (! ms || ! rate || ! block)
                return {};

            DelayInUse setting;
            // A missing or non-boolean flag reads as typed.
            setting.source = entry[keys::measured].isBool() && (bool) entry[keys::measured]
                                 ? DelayInUse::Source::measured
                                 : DelayInUse::Source::typed;
            setting.ms = *ms;
            setting.sampleRate = *rate;
            // The block size is truncated toward zero: 256.7 becomes 256.
            setting.blockSize = (int) *block;
            return setting;
        }

        bool writeSetting (const juce::String& daw, const DelayInUse& setting)
        {
            // Other DAWs' settings, and anything a later version keeps beside them, stay as they are.
            auto settings = readSettings();

            // A missing or corrupt file is replaced by a fresh object holding only this DAW's
            // entry.
            if (! settings.isObject())
                settings = juce::var (new juce::DynamicObject());

            auto* entry = new juce::DynamicObject();
            entry->setProperty (keys::ms, setting.ms);
            entry->setProperty (keys::sampleRate, setting.sampleRate);
            entry->setProperty (keys::blockSize, setting.blockSize);
            entry->setProperty (keys::measured, setting.source == DelayInUse::Source::measured);
            // Overwrites this DAW's previous entry whole; every other property of the top-level
            // object is written back unchanged.
            settings.getDynamicObject()->setProperty (juce::Identifier (daw), juce::var (entry));

            return replaceWithOwnerOnlyText (RecordingDelay::settingsFile(), juce::JSON::toString (settings), false);
        }
    } // namespace

    RecordingDelay::RecordingDelay (std::function<juce::String()> daw,
                                    std::function<std::optional<DeviceRoundTrip>()> device)
        : dawName (std::move (daw))
        , deviceRoundTrip (std::move (device))
    {
    }

    // Stops polling before members such as the measurement are destroyed.
    RecordingDelay::~RecordingDelay() { stopTimer(); }

    juce::File RecordingDelay::settingsFile() { return KaloApi::appDir().getChildFile (settingsName); }

    // Atomic stores, because the message thread reads these in inUse, setTyped and startMeasuring.
    void RecordingDelay::prepare (double sampleRate, int blockSize) noexcept
    {
        preparedRate = sampleRate;
        preparedBlockSize = blockSize;
    }

    // Unlike the DAW case, this is computed on every call and no stored setting is used for it.
    DelayInUse RecordingDelay::inUse() const
    {
        if (deviceRoundTrip != nullptr)
        {
            DelayInUse delay;

            // When there is no device or its rate is 0, the result stays unknown, and the settings
            // file is never consulted. Example: 480 samples at 48000 Hz gives 10 ms.
            if (const auto device = deviceRoundTrip(); device.has_value() && device->sampleRate > 0.0)
            {
                delay.source = DelayInUse::Source::device;
                delay.ms = 1000.0 * device->samples / device->sampleRate;
                delay.sampleRate = device->sampleRate;
            }

            // blockSize stays 0 here, so a device delay is never stale.
            return delay;
        }

        auto delay = readSetting (dawName()).value_or (DelayInUse());

        // Told only when the host has said what it runs at; the last value is used either way.
        const auto rate = preparedRate.load();
        const auto block = preparedBlockSize.load();
        // Stale only when both the stored and the current formats are known and either one
        // differs. For example, a setting kept at 48000/256 is stale once the host runs 48000/512.
        // A value typed before prepare stores a rate of 0 and is never stale.
        delay.stale = delay.isKnown() && rate > 0.0 && block > 0 && delay.sampleRate > 0.0 && delay.blockSize > 0
                      && (rate != delay.sampleRate || block != delay.blockSize);
        return delay;
    }

    bool RecordingDelay::setTyped (double ms)
    {
        // Refused in the standalone app, and for NaN, negative values or values above longestMs
        // (2000 ms).
        if (comesFromDevice() || ! std::isfinite (ms) || ms < 0.0 || ms > longestMs)
            return false;

        DelayInUse typed;
        typed.source = DelayInUse::Source::typed;
        typed.ms = ms;
        // Stores the format the host runs at now, so that later staleness is judged against it.
        typed.sampleRate = preparedRate.load();
        typed.blockSize = preparedBlockSize.load();

        const auto written = writeSetting (dawName(), typed);
        // Listeners are told even when the file could not be written.
        changes.sendChangeMessage();
        return written;
    }

    //==============================================================================
    void RecordingDelay::startMeasuring()
    {
        const auto rate = preparedRate.load();

        // Does nothing in the standalone app or while a measurement already runs.
        if (comesFromDevice() || measuring)
            return;

        // No prepare has arrived yet, so there is no audio to measure with: the measurement ends
        // at once without starting.
        if (rate <= 0.0)
        {
            finishWith (noAudioText);
            return;
        }

        sentence.clear();
        measuring = true;
        // The start time for the timeout in timerCallback.
        measuringSince = juce::Time::getMillisecondCounter();
        measurement.start (rate);
        startTimer (pollMs);
        changes.sendChangeMessage();
    }

    void RecordingDelay::cancelMeasuring()
    {
        if (! measuring)
            return;

        // No sentence is set and nothing is written, so the delay in use stays as it was.
        measurement.cancel();
        measuring = false;
        stopTimer();
        sentence.clear();
        changes.sendChangeMessage();
    }

    void RecordingDelay::timerCallback()
    {
        if (const auto result = measurement.takeResult())
        {
            finish (*result);
            return;
        }

        // The time of one pass more than the measurement has, plus measureGraceMs.
        const auto allowedMs =
            (int) (1000.0 * (DelayMeasurement::passes + 1) * DelayMeasurement::passSeconds) + measureGraceMs;

        // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond
        // counter.
        if (juce::Time::getMillisecondCounter() - measuringSince > (juce::uint32) allowedMs)
        {
            measurement.cancel();
            finishWith (noAudioText);
        }
    }

    void RecordingDelay::finish (const DelayMeasurement::Result& result)
    {
        switch (result.outcome)
        {
            case DelayMeasurement::Outcome::measured:
            {
                DelayInUse measured;
                measured.source = DelayInUse::Source::measured;
                // For example, 576 samples at 48000 Hz gives 12 ms.
                measured.ms = 1000.0 * result.samples / result.sampleRate;
                measured.sampleRate = result.sampleRate;
                measured.blockSize = preparedBlockSize.load();

                // When the write fails, the sentence reports the value, but inUse keeps returning
                // the earlier setting.
                if (! writeSetting (dawName(), measured))
                {
                    finishWith ("KALO measured " + msText (measured.ms)
                                + " but couldn't keep it in its settings folder: check that you can write to "
                                + settingsFile().getParentDirectory().getFullPathName() + ".");
                    return;
                }

                finishWith ("Measured. " + placedText (measured));
                return;
            }

            case DelayMeasurement::Outcome::disagreement:
                finishWith (disagreementText);
                return;

            case DelayMeasurement::Outcome::nothingBack:
            // Any other outcome is reported as hearing nothing back.
            default:
                finishWith (nothingBackText);
                return;
        }
    }

    // Shared end of a measurement that produced a result or timed out.
    void RecordingDelay::finishWith (const juce::String& text)
    {
        stopTimer();
        measuring = false;
        sentence = text;
        changes.sendChangeMessage();
    }

    //==============================================================================
    juce::String RecordingDelay::delayText (const DelayInUse& delay)
    {
        return "Recording delay: " + (delay.isKnown() ? msText (delay.ms) : juce::String ("not measured"));
    }

    juce::String RecordingDelay::placedText (const DelayInUse& delay)
    {
        return "Takes are placed " + msText (delay.ms) + " earlier for your audio interface's delay.";
    }

    juce::String RecordingDelay::staleText (const DelayInUse& delay)
    {
        // For example, a delay typed at 44100 Hz with 512 samples gives "Typed at 44.1 kHz, 512
        // samples: measure again".
        return (delay.source == DelayInUse::Source::typed ? "Typed at " : "Measured at ") + rateText (delay.sampleRate)
               + ", " + juce::String (delay.blockSize) + " samples: measure again";
    }

    juce::String RecordingDelay::measureHintText()
    {
        return "Measure your recording delay once so takes land in time.";
    }

    juce::String RecordingDelay::consentText()
    {
        return "Connect your interface's output to its input, or hold the microphone to a speaker, and turn your "
               "speakers down.";
    }

    juce::String RecordingDelay::measuringText()
    {
        return "Measuring" + ellipsis + " KALO plays five quiet chirps and listens for them.";
    }
} // namespace kalo
