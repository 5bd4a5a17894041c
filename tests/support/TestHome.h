#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace kalo::test
{
    /** Points HOME, the XDG folders and TMPDIR at places in this folder, as ScopedTempHome lays them out:
        for a child process that works in its parent's home. */
    void pointHomeAt (const juce::File& folder);

    /** Points HOME, the XDG folders and TMPDIR at a fresh temporary folder for the life of the object,
        so no test reads or writes a real user's files. */
    class ScopedTempHome
    {
    public:
        ScopedTempHome();
        ~ScopedTempHome();

        juce::File home() const { return folder; }
        juce::File configDir() const { return folder.getChildFile (".config"); }

    private:
        juce::File folder;
        juce::StringPairArray saved;

        JUCE_DECLARE_NON_COPYABLE (ScopedTempHome)
    };

    /** A test fixture whose every test runs in its own temporary home. */
    class TempHomeTest : public ::testing::Test
    {
    protected:
        ScopedTempHome tempHome;
    };
} // namespace kalo::test
