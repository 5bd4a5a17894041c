#pragma once

#include <juce_graphics/juce_graphics.h>

/** The plug-in's colours. Everything it paints itself uses these, plus a few fixed shades kept next to their use. */
namespace kalo
{
    inline const juce::Colour ink { 0xff0b0908 };   // window background; text on accent fills
    inline const juce::Colour coal { 0xff16120f };  // buttons, fields, lists, menus; the record panel
    inline const juce::Colour ash { 0xff241e19 };   // pressed button, selected list row, highlighted menu row
    inline const juce::Colour line { 0xff2e2721 };  // outlines, dividers, scroll-bar thumbs
    inline const juce::Colour dust { 0xff9a9188 };  // secondary text, hints, combo-box arrows
    inline const juce::Colour paper { 0xfff2ede6 }; // primary text
    inline const juce::Colour flare { 0xffff5f1f }; // accent: primary and toggled buttons, focus, logo
    inline const juce::Colour ember { 0xffff7a3d }; // accent under the mouse; warnings and errors
    inline const juce::Colour rec { 0xffff3b30 };   // the recording dot
} // namespace kalo
