#include "plugin/KaloLook.h"
#include "plugin/Palette.h"

#include <gtest/gtest.h>

namespace
{
    struct FontCase
    {
        int buttonHeight;
        float fontHeight;
    };

    inline void PrintTo (const FontCase& c, std::ostream* os) { *os << "height " << c.buttonHeight; }

    class ButtonFontTest : public ::testing::TestWithParam<FontCase>
    {
    };

    TEST_P (ButtonFontTest, IsBoldHalfTheHeightAtMost14)
    {
        KaloLook look;
        juce::TextButton button ("x");
        const auto font = look.getTextButtonFont (button, GetParam().buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), GetParam().fontHeight);
        EXPECT_TRUE (font.isBold());
    }

    INSTANTIATE_TEST_SUITE_P (Heights, ButtonFontTest,
                              ::testing::Values (FontCase { 40, 14.0f }, FontCase { 24, 12.0f },
                                                 FontCase { 32, 14.0f }));

    /** Draws a button's background alone, over ink, and reads the colour in the middle of its left part. */
    juce::Colour backgroundOf (juce::TextButton& button, bool highlighted, bool down, bool atEdge = false)
    {
        KaloLook look;
        button.setSize (100, 40);
        juce::Image image (juce::Image::ARGB, 100, 40, true);
        juce::Graphics g (image);
        g.fillAll (kalo::ink);
        look.drawButtonBackground (g, button, juce::Colours::hotpink, highlighted, down);
        return atEdge ? image.getPixelAt (50, 0) : image.getPixelAt (20, 20);
    }

    TEST (KaloLookTest, ButtonFillsFollowToggleStatePrimaryMarkAndPress)
    {
        juce::TextButton tab ("Takes");
        tab.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (backgroundOf (tab, false, false), kalo::flare);
        EXPECT_EQ (backgroundOf (tab, true, false), kalo::ember);

        juce::TextButton plain ("Lyrics");
        EXPECT_EQ (backgroundOf (plain, false, false), kalo::coal);
        EXPECT_EQ (backgroundOf (plain, true, false), kalo::coal) << "hovering changes only the outline";
        EXPECT_EQ (backgroundOf (plain, false, true), kalo::ash);
        EXPECT_EQ (backgroundOf (plain, false, false, true), kalo::line);
        EXPECT_EQ (backgroundOf (plain, true, false, true), juce::Colour (0xff5a4c40));

        juce::TextButton accent ("Score");
        kalo::primary (accent);
        EXPECT_TRUE (kalo::isPrimary (accent));
        EXPECT_EQ (accent.findColour (juce::TextButton::textColourOffId), kalo::ink);
        EXPECT_EQ (backgroundOf (accent, false, true), kalo::flare) << "primary buttons stay filled when pressed";
    }

    TEST (KaloLookTest, DisabledPrimaryButtonIsAFaintAccentWithoutOutline)
    {
        juce::Component parent;
        juce::TextButton accent ("Score");
        kalo::primary (accent);
        parent.addAndMakeVisible (accent);
        parent.setEnabled (false);

        const auto expected = kalo::ink.overlaidWith (kalo::flare.withAlpha ((juce::uint8) 0x73));
        const auto middle = backgroundOf (accent, false, false);
        const auto edge = backgroundOf (accent, false, false, true);
        EXPECT_NEAR (middle.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (middle.getGreen(), expected.getGreen(), 1);
        EXPECT_NE (edge, kalo::line) << "no full-alpha outline on a filled button";
    }
} // namespace
