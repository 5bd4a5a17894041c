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
} // namespace kalo
