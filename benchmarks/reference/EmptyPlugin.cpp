// An audio effect that does nothing, with the same buses as KALO: the reference that the start-up benchmark
// measures KALO against. It is built with the same JUCE modules and settings, so the difference between the
// two is KALO's own start-up and shut-down.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    class EmptyProcessor final : public juce::AudioProcessor
    {
    public:
        EmptyProcessor()
            : juce::AudioProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
        }

        const juce::String getName() const override { return "Empty"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            const auto output = layouts.getMainOutputChannelSet();
            return (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo())
                   && layouts.getMainInputChannelSet() == output;
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyProcessor)
    };
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EmptyProcessor(); }
