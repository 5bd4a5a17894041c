#include "plugin/audio/StandaloneInput.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The app's holder is the framework's own; only a build that makes the standalone app has it.
#if JucePlugin_Build_Standalone
    #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace kalo
{
    bool isStandaloneInputMuted()
    {
#if JucePlugin_Build_Standalone
        // Only the standalone wrapper has a holder: in a plug-in format there is none to find.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            return (bool) holder->getMuteInputValue().getValue();
#endif

        return false;
    }

    std::optional<DeviceRoundTrip> standaloneDeviceRoundTrip()
    {
#if JucePlugin_Build_Standalone
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
        {
            if (auto* device = holder->deviceManager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
            {
                DeviceRoundTrip roundTrip;
                roundTrip.samples = juce::jmax (0, device->getInputLatencyInSamples())
                                    + juce::jmax (0, device->getOutputLatencyInSamples())
                                    + juce::jmax (0, device->getCurrentBufferSizeSamples());
                roundTrip.sampleRate = device->getCurrentSampleRate();
                return roundTrip;
            }
        }
#endif

        return std::nullopt;
    }
} // namespace kalo
