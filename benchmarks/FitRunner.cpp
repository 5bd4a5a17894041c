// KALO's fit as a program of its own, so that the fit benchmark can measure its time and peak memory the
// same way as the command-line tool's:
//   kalo_fit_runner <original> <copy> <time ratio> <semitones> [--vocal]

#include "plugin/fit/TakeFitter.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::cerr << "usage: kalo_fit_runner <original> <copy> <time ratio> <semitones> [--vocal]" << std::endl;
        return 2;
    }

    kalo::FitSettings settings;
    settings.timeRatio = juce::String (argv[3]).getDoubleValue();
    settings.semitones = juce::String (argv[4]).getIntValue();
    settings.vocal = argc > 5 && juce::String (argv[5]) == "--vocal";

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    kalo::TakeFitter fitter (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]), settings);
    const auto result = fitter.run();

    if (result.outcome != kalo::TakeFitter::Outcome::fitted)
    {
        std::cerr << result.error << std::endl;
        return 1;
    }

    return 0;
}
