// The font options record: what font it builds from a typeface, a family and style, heights and spacing.
#include "appkit/FontOptions.h"
#include "appkit/chrome/ChromeTypeface.h"

#include <gtest/gtest.h>

using marrowind::appkit::FontOptions;

TEST (FontOptions, DefaultsToTheSansSerifFaceAtFourteen)
{
    // The options turn into a juce::Font by implicit conversion, so a caller can pass them where a
    // font is wanted.
    const juce::Font font = FontOptions {};
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_FALSE (font.isBold());
}

TEST (FontOptions, NameWithStyleFlagsOrStyleName)
{
    const juce::Font bold = FontOptions { juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::bold };
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), 13.0f);

    // Here the weight is given by style name instead of by flag, and the height of 12.5 replaces
    // the default of 14.
    const juce::Font styled = FontOptions {}.withStyle ("Bold").withHeight (12.5f);
    EXPECT_EQ (styled.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (styled.getHeight(), 12.5f);
}

TEST (FontOptions, TypefaceWinsOverTheNameAndKeepsSpacing)
{
    auto face = marrowind::appkit::chrome::chromeTypeface();
    ASSERT_NE (face, nullptr);
    // The name and the height of 20 are set first so that both must give way: the typeface
    // replaces the name and the later height of 11 replaces 20.
    const juce::Font font = FontOptions { "Some Other Face", 20.0f, juce::Font::plain }
                                .withTypeface (face)
                                .withHeight (11.0f)
                                .withKerningFactor (0.06f)
                                .withHorizontalScale (0.9f);
    // Comparing pointers shows that the very same typeface object is used, not one looked up again
    // by name.
    EXPECT_EQ (font.getTypefacePtr(), face);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.06f);
    EXPECT_FLOAT_EQ (font.getHorizontalScale(), 0.9f);
}

TEST (FontOptions, PointHeightWinsUntilAHeightIsGiven)
{
    const auto points = FontOptions {}.withPointHeight (12.0f);
    const juce::Font byPoints = points;
    EXPECT_NEAR (byPoints.getHeightInPoints(), 12.0f, 0.01f);
    // Both requests use the number 12, so only the unit differs. A height given later must cancel
    // the point height, and since points is const, withHeight leaves it unchanged and returns the
    // altered options.
    const juce::Font byHeight = points.withHeight (12.0f);
    EXPECT_FLOAT_EQ (byHeight.getHeight(), 12.0f);
}
