/*
 * Checks the look's button fonts and fills, and how kalo::boldFont draws bold text, by drawing
 * into small ARGB images over ink and reading pixels back. Button tests draw only a background and
 * read one pixel from its body or its top edge. Bold text tests draw an "i" by four routes:
 * painted text, a button's text, a label and a text layout. Each image is reduced to its centre
 * column, which must show the dot, a gap and then the stem. The other tests compare boldFont with
 * the framework's own bold font in metrics, glyph outlines and pixels.
 */
#include "plugin/editor/KaloLook.h"
#include "plugin/editor/Palette.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    // One row of the parameter table: the height passed to the look and the font height it must
    // answer with.
    struct FontCase
    {
        int buttonHeight;
        float fontHeight;
    };

    // Lets gtest name each instance by its button height instead of printing the struct's bytes.
    inline void PrintTo (const FontCase& c, std::ostream* os) { *os << "height " << c.buttonHeight; }

    class ButtonFontTest : public ::testing::TestWithParam<FontCase>
    {
    };

    // The cases encode half the height capped at 14: 24 gives 12, while 32 and 40 would give 16
    // and 20 and are held to 14.
    TEST_P (ButtonFontTest, IsBoldHalfTheHeightAtMost14)
    {
        KaloLook look;
        juce::TextButton button ("x");
        // The height is passed as an argument, so the button is never sized here.
        const auto font = look.getTextButtonFont (button, GetParam().buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), GetParam().fontHeight);
        EXPECT_TRUE (font.isBold());
    }

    // Two of the three heights are above the cap, so both the halving and the cap are exercised.
    INSTANTIATE_TEST_SUITE_P (Heights, ButtonFontTest,
                              ::testing::Values (FontCase { 40, 14.0f }, FontCase { 24, 12.0f },
                                                 FontCase { 32, 14.0f }));

    /** Draws a button's background alone, over ink, and reads the colour in the middle of its left part. */
    juce::Colour backgroundOf (juce::TextButton& button, bool highlighted, bool down, bool atEdge = false)
    {
        // A fresh look for each call, so no state is carried from one drawing to the next.
        KaloLook look;
        // The button matches the 100 by 40 image, so (20, 20) lies inside the body, left of the
        // centred text, and (50, 0) is on the top row, where the outline is read.
        button.setSize (100, 40);
        // The image is created cleared and then filled with ink, so any pixel the look leaves
        // alone reads as ink.
        juce::Image image (juce::Image::ARGB, 100, 40, true);
        juce::Graphics g (image);
        g.fillAll (kalo::ink);
        // The hotpink passed in never appears in the expectations below, so these checks also show
        // that the look picks its own fills.
        look.drawButtonBackground (g, button, juce::Colours::hotpink, highlighted, down);
        return atEdge ? image.getPixelAt (50, 0) : image.getPixelAt (20, 20);
    }

    // Toggled buttons fill with flare, and with ember when hovered; plain buttons stay coal when
    // hovered and turn ash only when pressed, while hovering shows in the edge pixel instead.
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
        // The hovered outline is compared with a literal colour, not a palette constant.
        EXPECT_EQ (backgroundOf (plain, true, false, true), juce::Colour (0xff5a4c40));

        juce::TextButton accent ("Score");
        // kalo::primary both marks the button, which isPrimary reads back, and sets its off text
        // colour to ink.
        kalo::primary (accent);
        EXPECT_TRUE (kalo::isPrimary (accent));
        EXPECT_EQ (accent.findColour (juce::TextButton::textColourOffId), kalo::ink);
        EXPECT_EQ (backgroundOf (accent, false, true), kalo::flare) << "primary buttons stay filled when pressed";
    }

    TEST (KaloLookTest, DisabledPrimaryButtonIsAFaintAccentWithoutOutline)
    {
        // The button is disabled through its parent, since a component reports itself disabled
        // when its parent is.
        juce::Component parent;
        juce::TextButton accent ("Score");
        kalo::primary (accent);
        parent.addAndMakeVisible (accent);
        parent.setEnabled (false);

        // The expected fill is flare at reduced alpha blended over ink, which is the background
        // backgroundOf lays down first.
        const auto expected = kalo::ink.overlaidWith (kalo::flare.withAlpha ((juce::uint8) 0x73));
        const auto middle = backgroundOf (accent, false, false);
        const auto edge = backgroundOf (accent, false, false, true);
        // Only red and green are compared, within 1, to allow for rounding when the alpha is
        // blended.
        EXPECT_NEAR (middle.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (middle.getGreen(), expected.getGreen(), 1);
        EXPECT_NE (edge, kalo::line) << "no full-alpha outline on a filled button";
    }
} // namespace

namespace
{
    //==============================================================================
    /** Draws text in paper on ink, centred, as the window draws its painted text. */
    juce::Image drawOnInk (const juce::Font& font, const juce::String& text)
    {
        // Same 40 by 40 size as the other drawing helpers, so their images can be compared pixel
        // for pixel.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        g.fillAll (kalo::ink);
        g.setColour (kalo::paper);
        g.setFont (font);
        // The one difference from drawOnInkAsTheFrameworkDoes is this call to kalo::drawText
        // instead of Graphics::drawText.
        kalo::drawText (g, text, image.getBounds(), juce::Justification::centred);
        return image;
    }

    /** The same with the framework's own drawing. */
    juce::Image drawOnInkAsTheFrameworkDoes (const juce::Font& font, const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        g.fillAll (kalo::ink);
        g.setColour (kalo::paper);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centred);
        return image;
    }

    /** The column in the middle of everything drawn, top to bottom: '#' where anything is drawn, '.' for
        untouched background; the background above and below the drawing is left out. */
    juce::String centreColumn (const juce::Image& image)
    {
        // Start values no pixel can keep. If nothing is drawn, centre is (40 + -1) / 2 = 19, the
        // column is all '.', and trimming leaves an empty string that no pattern of '#' matches.
        int left = image.getWidth(), right = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != kalo::ink)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        // Integer midpoint of the drawn span: columns 18 to 21 give centre 19.
        const auto centre = (left + right) / 2;
        juce::String rows;

        for (int y = 0; y < image.getHeight(); ++y)
            rows << (image.getPixelAt (centre, y) != kalo::ink ? "#" : ".");

        // Drops only the background runs at the ends: "..##..####.." becomes "##..####", so inner
        // gaps survive.
        return rows.trimCharactersAtStart (".").trimCharactersAtEnd (".");
    }

    struct BoldCase
    {
        // Route name, compared in drawI: "button", "label", "layout", or anything else for painted
        // text.
        const char* where;
        float height;
    };

    inline void PrintTo (const BoldCase& c, std::ostream* os) { *os << c.where << " " << c.height << " px"; }

    class BoldTextTest : public ::testing::TestWithParam<BoldCase>
    {
    protected:
        /** A bold "i" at this height, drawn as the window draws it there: painted text, a button's text from the
            look, a label through the look, or a wrapped text layout. */
        juce::Image drawI()
        {
            const auto c = GetParam();
            const juce::String where (c.where);
            juce::Image image (juce::Image::ARGB, 40, 40, true);
            juce::Graphics g (image);
            g.fillAll (kalo::ink);
            g.setColour (kalo::paper);

            // The button is made twice the font height so the look's halving gives back c.height:
            // 14 gives 28 and then 14, under the cap of 14.
            if (where == "button")
            {
                juce::TextButton button ("i");
                button.setSize (40, juce::roundToInt (c.height * 2.0f));
                // Confirms the look really chose this height, so the drawing below tests the
                // height the case names.
                EXPECT_FLOAT_EQ (look.getTextButtonFont (button, button.getHeight()).getHeight(), c.height);
                // Drawn neither highlighted nor down.
                look.drawButtonText (g, button, false, false);
            }
            else if (where == "label")
            {
                juce::Label label ({}, "i");
                label.setFont (kalo::boldFont (c.height));
                label.setJustificationType (juce::Justification::centred);
                // The label covers the whole image, so centred text lands where the other routes
                // put it.
                label.setBounds (image.getBounds());
                look.drawLabel (g, label);
            }
            else if (where == "layout")
            {
                juce::AttributedString string;
                string.append ("i", kalo::boldFont (c.height), kalo::paper);
                string.setJustification (juce::Justification::centred);
                juce::TextLayout layout;
                // The layout is made exactly as wide as the image, so centring places the glyph at
                // the same x as the other routes.
                layout.createLayout (string, 40.0f);
                // The justification is passed again alongside the layout, taken from the string it
                // was built from.
                kalo::drawLayout (g, layout, string.getJustification(), image.getBounds().toFloat());
            }
            else
            {
                // Every other name, "painted" in the cases, draws with kalo::drawText directly.
                g.setFont (kalo::boldFont (c.height));
                kalo::drawText (g, "i", image.getBounds(), juce::Justification::centred);
            }

            return image;
        }

        // One look per test instance, used by the button and label routes.
        KaloLook look;
    };

    TEST_P (BoldTextTest, DotOfAnIStandsApartFromItsStem)
    {
        // ASSERT stops the test when the font is not bold, since the column check is only meant
        // for bold faces.
        ASSERT_TRUE (kalo::boldFont (GetParam().height).isBold());

        // The dot, at least one untouched row, then the stem.
        const auto column = centreColumn (drawI());
        // The pattern needs a drawn run, at least one untouched row, then another drawn run; a dot
        // merged into the stem gives a single run and fails, and the column is printed on failure.
        EXPECT_TRUE (std::regex_match (column.toStdString(), std::regex ("#+\\.+#+"))) << column;
    }

    // Painted text is tried at three sizes; the other routes at the sizes the window uses for
    // them.
    INSTANTIATE_TEST_SUITE_P (Sizes, BoldTextTest,
                              ::testing::Values (BoldCase { "painted", 14.0f }, BoldCase { "painted", 16.0f },
                                                 BoldCase { "button", 14.0f }, BoldCase { "button", 12.0f },
                                                 BoldCase { "painted", 24.0f }, BoldCase { "label", 14.0f },
                                                 BoldCase { "layout", 14.0f }, BoldCase { "layout", 13.0f }));

    /** A line of text as the framework lays it out: each glyph's outline in place (which tells the glyphs
        apart), where each glyph starts, then where the last one ends. */
    struct LaidOutText
    {
        juce::Array<juce::Path> outlines;
        // One offset per glyph plus a final right edge, so it has one entry more than outlines
        // whenever there are glyphs.
        juce::Array<float> offsets;
    };

    LaidOutText layOut (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement arrangement;
        // Laid out from x and y zero, so both fonts are compared from the same origin.
        arrangement.addLineOfText (font, text, 0.0f, 0.0f);
        LaidOutText laidOut;

        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        {
            const auto& glyph = arrangement.getGlyph (i);
            juce::Path outline;
            // The outline is made in the arrangement's coordinates, so equal paths also mean equal
            // placement.
            glyph.createPath (outline);
            laidOut.outlines.add (outline);
            laidOut.offsets.add (glyph.getLeft());
        }

        // With no glyphs there is no last right edge, and offsets stays empty.
        if (arrangement.getNumGlyphs() > 0)
            laidOut.offsets.add (arrangement.getGlyph (arrangement.getNumGlyphs() - 1).getRight());

        return laidOut;
    }

    TEST (BoldTextTest, MeasuresAndPlacesTextLikeTheSystemsBoldFace)
    {
        // Only the drawing of marks changes: widths, ascent and glyph positions stay, so every layout does.
        for (auto height : { 12.0f, 14.0f, 24.0f })
        {
            // The framework's own bold face at this height, used as the reference.
            const juce::Font system (height, juce::Font::bold);
            const auto fitted = kalo::boldFont (height);
            const juce::String text ("Night Drive <Live> Mix");

            EXPECT_FLOAT_EQ (fitted.getStringWidthFloat (text), system.getStringWidthFloat (text));
            EXPECT_FLOAT_EQ (fitted.getAscent(), system.getAscent());
            EXPECT_FLOAT_EQ (fitted.getDescent(), system.getDescent());

            const auto fittedText = layOut (fitted, text);
            const auto systemText = layOut (system, text);
            // One offset per character plus one: 22 characters give 23, which also shows each
            // character became exactly one glyph.
            ASSERT_EQ (fittedText.offsets.size(), text.length() + 1);
            // Outlines are compared as paths, so boldFont must yield the same glyph shapes as the
            // system face.
            EXPECT_TRUE (fittedText.outlines == systemText.outlines);
            EXPECT_EQ (fittedText.offsets, systemText.offsets);
        }
    }

    // None of these texts has a dot or other mark, so boldFont must match the system face exactly.
    TEST (BoldTextTest, GlyphsWithoutMarksDrawAsTheSystemsBoldFace)
    {
        // Only glyphs with a mark to lift are drawn differently: the rest is the framework's own drawing.
        for (auto text : { "K", "o", "M", "x", "Mox" })
        {
            const auto fitted = drawOnInk (kalo::boldFont (14.0f), text);
            const auto system = drawOnInkAsTheFrameworkDoes (juce::Font (14.0f, juce::Font::bold), text);

            // Exact pixel equality; ASSERT stops at the first mismatch and reports the text and
            // position.
            for (int y = 0; y < fitted.getHeight(); ++y)
                for (int x = 0; x < fitted.getWidth(); ++x)
                    ASSERT_EQ (fitted.getPixelAt (x, y), system.getPixelAt (x, y)) << text << " at " << x << ", " << y;
        }
    }
} // namespace
