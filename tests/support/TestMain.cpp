#include "support/TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A home for anything that runs outside a test's own (static objects, discovery).
    kalo::test::ScopedTempHome processHome;
    juce::ScopedJuceInitialiser_GUI juce;

    return RUN_ALL_TESTS();
}
