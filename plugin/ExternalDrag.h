#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kalo
{
    /** Who receives the plug-in's file drags to other applications.

        Normally empty, and a drag goes to the operating system. Tests set it to see which files a gesture
        drags, and from which component, without an operating-system drag loop.
    */
    using ExternalDragHandler = std::function<void (const juce::StringArray& paths, juce::Component& source)>;
    ExternalDragHandler& externalDragHandler();

    /** Starts a drag of the given files out of the plug-in; the receiving application copies them. */
    void dragFilesOut (const juce::StringArray& paths, juce::Component& source);
} // namespace kalo
