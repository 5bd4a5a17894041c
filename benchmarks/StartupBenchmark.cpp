// Constructs and destroys the KALO plug-in through JUCE's VST3 hosting, as a DAW does when it scans plug-ins or
// opens and closes a project, against an empty JUCE plug-in with the same buses built the same way, in the same
// run. The two are measured in alternating rounds so that a change in the machine's load hits both alike.
// Prints the median time of each and the median ratio (goal <= 1.15).

#include "support/TestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <vector>

namespace
{
    constexpr int rounds = 15;
    constexpr int instancesPerRound = 8;

    class Subject
    {
    public:
        explicit Subject (const char* bundle)
        {
            formats.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, bundle);

            if (found.size() == 1)
                description = *found[0];
            else
                std::cerr << "no plug-in found in " << bundle << std::endl;
        }

        bool isValid() const { return description.name.isNotEmpty(); }

        /** Milliseconds per instance, constructed and destroyed one after another. */
        double millisecondsPerInstance()
        {
            const auto start = std::chrono::steady_clock::now();

            for (int i = 0; i < instancesPerRound; ++i)
            {
                juce::String error;
                auto instance = formats.createPluginInstance (description, 48000.0, 512, error);

                if (instance == nullptr)
                    std::cerr << "could not create " << description.name << ": " << error << std::endl;
            }

            const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
            return elapsed.count() / instancesPerRound;
        }

    private:
        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;
    };

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }
} // namespace

int main()
{
    kalo::test::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    Subject empty (KALO_REFERENCE_VST3_BUNDLE), kalo (KALO_VST3_BUNDLE);

    if (! empty.isValid() || ! kalo.isValid())
        return 1;

    // The first instance of each loads its module and warms the caches; it is not counted.
    empty.millisecondsPerInstance();
    kalo.millisecondsPerInstance();

    std::vector<double> emptyTimes, kaloTimes, ratios;

    for (int round = 0; round < rounds; ++round)
    {
        emptyTimes.push_back (empty.millisecondsPerInstance());
        kaloTimes.push_back (kalo.millisecondsPerInstance());
        ratios.push_back (kaloTimes.back() / emptyTimes.back());
    }

    std::cout << std::fixed << std::setprecision (2) << "construct + destroy through VST3: empty plug-in "
              << median (emptyTimes) << " ms, KALO " << median (kaloTimes) << " ms" << std::endl
              << "KALO / empty plug-in time ratio: " << median (ratios) << " (goal <= 1.15)" << std::endl;
    return 0;
}
