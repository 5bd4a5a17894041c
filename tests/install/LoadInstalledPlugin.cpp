// Scans a folder of installed plug-ins the way a DAW does, through JUCE's own hosting code, and runs the
// KALO plug-in it finds: one instance, one block of audio that must come out unchanged.
//
//     kalo_load_installed vst3|lv2 <folder>      e.g.  kalo_load_installed vst3 ~/.vst3
//
// Exits 0 and names the plug-in it loaded, or prints what went wrong and exits 1.

#include "support/TestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;

    int fail (const juce::String& message)
    {
        std::cerr << message << std::endl;
        return 1;
    }

    std::unique_ptr<juce::AudioPluginFormat> formatNamed (const juce::String& name)
    {
        if (name == "vst3")
            return std::make_unique<juce::VST3PluginFormat>();

        if (name == "lv2")
            return std::make_unique<juce::LV2PluginFormat>();

        return nullptr;
    }

    int loadFrom (juce::AudioPluginFormat& format, const juce::File& folder)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        for (const auto& identifier :
             format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false))
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, identifier);

            for (auto* type : types)
                if (type->name == "KALO")
                    found.add (new juce::PluginDescription (*type));
        }

        if (found.size() != 1)
            return fail ("expected one KALO plug-in in " + folder.getFullPathName() + ", found "
                         + juce::String (found.size()));

        const auto& description = *found[0];

        // JUCE 8 describes a VST3 bundle from its moduleinfo.json without loading it, as hosts do; that file
        // names no channels, so there the loaded instance alone tells them.
        const auto scanCountsChannels = JUCE_MAJOR_VERSION < 8 || format.getName() != "VST3";

        if (description.isInstrument
            || (scanCountsChannels
                && (description.numInputChannels != channels || description.numOutputChannels != channels)))
            return fail ("KALO is not described as a stereo effect: " + description.createIdentifierString());

        juce::String error;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

        if (instance == nullptr)
            return fail ("cannot create KALO from " + description.fileOrIdentifier + ": " + error);

        if (instance->getTotalNumInputChannels() != channels || instance->getTotalNumOutputChannels() != channels)
            return fail ("KALO does not load as a stereo effect: " + juce::String (instance->getTotalNumInputChannels())
                         + " in, " + juce::String (instance->getTotalNumOutputChannels()) + " out");

        instance->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::Random random (13);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        const juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        instance->releaseResources();

        for (int ch = 0; ch < channels; ++ch)
            if (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), blockSize * sizeof (float)) != 0)
                return fail ("KALO changed the audio on channel " + juce::String (ch));

        std::cout << "loaded " << instance->getName() << " (" << format.getName() << ") from "
                  << description.fileOrIdentifier << std::endl;
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || formatNamed (argv[1]) == nullptr)
        return fail ("usage: kalo_load_installed vst3|lv2 <folder>");

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! folder.isDirectory())
        return fail (folder.getFullPathName() + " is not a folder");

    // The plug-in keeps its settings in the user's folders: give it a home of its own.
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    return loadFrom (*formatNamed (argv[1]), folder);
}
