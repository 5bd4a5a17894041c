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

    /** Starts a drag of the given files out of the plug-in; the receiving application copies them.

        Must be called from the source component's mouseDrag. When the drag is released without any
        application taking the files, `nothingTook` runs on the message thread (where the system lets the
        plug-in tell; never after the source has gone). It does not run after a drop.
    */
    void dragFilesOut (const juce::StringArray& paths, juce::Component& source, std::function<void()> nothingTook = {});

    /** The files as the URIs a drag offers: "file://" and the path percent-encoded (spaces, "#", "%",
        non-ASCII), as every desktop toolkit reads them back to the exact same path. */
    juce::StringArray fileUris (const juce::StringArray& paths);

    /** What a drag leaves on a row or button that nothing took, and what its menu offers instead. */
    namespace dragTexts
    {
        inline constexpr const char* nothingTookTheFile = "Nothing took the file. Right-click it to copy its path.";
        inline constexpr const char* nothingTookTheFiles =
            "Nothing took the files. Right-click it to copy their paths.";
        inline constexpr const char* showInFolder = "Show in folder";
        inline constexpr const char* copyFilePath = "Copy file path";
        inline constexpr const char* copyAllChannelsPaths = "Copy all channels' paths";
    } // namespace dragTexts
} // namespace kalo
