/*
 * Keeps one process-wide drag handler in a function-local static, built on first use, and sends
 * file drags to it when it is set, or else to the operating system's external drag.
 */
#include "plugin/ExternalDrag.h"

namespace kalo
{
    ExternalDragHandler& externalDragHandler()
    {
        static ExternalDragHandler handler;
        return handler;
    }

    void dragFilesOut (const juce::StringArray& paths, juce::Component& source)
    {
        if (auto& handler = externalDragHandler())
        {
            handler (paths, source);
            return;
        }

        juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, &source, nullptr);
    }
} // namespace kalo
