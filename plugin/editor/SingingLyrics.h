#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalo
{
    /** The song's lyrics in large, calm type while a take is armed or recorded, so that a singer needs no
        paper: read-only, each "[Section]" line drawn as a heading above its lines, scrolled with the mouse wheel
        or, once it has the keyboard, the arrow and page keys.
    */
    class SingingLyrics final : public juce::Viewport
    {
    public:
        SingingLyrics();
        ~SingingLyrics() override;

        /** The lyrics to show, as the lyrics pane has them (saved or not); empty shows nothing. */
        void setText (const juce::String&);

        bool hasText() const noexcept { return text.isNotEmpty(); }
        const juce::String& getText() const noexcept { return text; }

        /** The sizes of the type: never below 18 px, however small the window. */
        static constexpr float lineHeight = 20.0f, headingHeight = 18.0f;

        void resized() override;

    private:
        class Sheet;

        juce::String text;
        std::unique_ptr<Sheet> sheet;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingingLyrics)
    };
} // namespace kalo
