#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalo
{
    /** Where the file rows go in a viewport of a given width: as many 220 px columns as fit (at least one),
        rows 56 px high on a 64 px pitch, 8 px between columns. */
    struct FileGrid
    {
        static constexpr int rowPitch = 64;
        static constexpr int rowHeight = 56;

        /** The height that shows two full rows. */
        static constexpr int twoRowsHeight = rowPitch + rowHeight;

        explicit FileGrid (int viewportWidth)
            : width (juce::jmax (210, viewportWidth))
            , contentWidth (width - 10)
            , columns (juce::jmax (1, contentWidth / 220))
            , cellWidth ((width - 8 * columns - 2) / columns)
        {
        }

        juce::Rectangle<int> cell (int index) const
        {
            return { (index % columns) * (cellWidth + 8), (index / columns) * rowPitch, cellWidth, rowHeight };
        }

        int contentHeight (int rows) const { return (rows + columns - 1) / columns * rowPitch; }

        int width;
        int contentWidth;
        int columns;
        int cellWidth;
    };
} // namespace kalo
