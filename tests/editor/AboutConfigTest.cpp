// The product's badge configuration: links, the build's own fields and the credits.
#include "editor/AboutConfig.h"

#include <gtest/gtest.h>

// Checks the values that badgeConfig returns and the pixels that drawProductIcon paints. Fixed
// product texts are compared literally, while build fields are compared with macros or tested for
// form, so they may differ between builds.
TEST (AboutConfig, ProductLinksAndCredits)
{
    const auto c = kestrune::about::badgeConfig();
    EXPECT_EQ (c.productUrl, "https://brambleworth.com/marrowind/tonvessel?utm_source=tonvessel&utm_medium=plugin");
    ASSERT_TRUE (c.brand.has_value());
    EXPECT_EQ (c.brand->product, "Tonvessel");
    EXPECT_EQ (c.donateUrl, "https://brambleworth.com/feed-the-brambleworth");
    // The size is asserted first because the indexing below would otherwise read past the end.
    ASSERT_EQ (c.credits.size(), 2u);
    EXPECT_EQ (c.credits[0].name, "marrowind-core");
    EXPECT_EQ (c.credits[0].version, "v0.70.0");
    EXPECT_EQ (c.credits[1].name, "JUCE");
    // Built from JUCE's own macros, so this follows a library upgrade, while the literal version
    // above has to be edited by hand.
    EXPECT_EQ (c.credits[1].version, "v" + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) +
                                         "." + juce::String (JUCE_BUILDNUMBER));
    EXPECT_TRUE (static_cast<bool> (c.drawIcon));
}

TEST (AboutConfig, BuildFieldsComeFromTheBuild)
{
    const auto c = kestrune::about::badgeConfig();
    EXPECT_EQ (c.os, "Linux");
#if defined(__x86_64__)
    EXPECT_EQ (c.arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ (c.arch, "aarch64");
#endif
    EXPECT_TRUE (c.commit == "unknown" || (c.commit.length() >= 7 && c.commit.containsOnly ("0123456789abcdef")))
        << c.commit;
    // The time is a decimal number of fourteen digits running from year down to second, so a count
    // of seconds since the epoch falls below the lower bound.
    EXPECT_GE (c.buildTime, 20260101000000LL);
    EXPECT_LE (c.buildTime, 99991231235959LL);
    EXPECT_FALSE (c.builder.isEmpty());
    EXPECT_EQ (c.distribution, "Freeware");
}

TEST (AboutConfig, ProductIconPaintsItsRingsInsideItsSquare)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    {
        // The inner scope destroys the Graphics before any pixel is read.
        juce::Graphics g (image);
        kestrune::about::drawProductIcon (g, 32.0f, 32.0f, 64.0f);
    }
    // The corner is about 45 pixels from the centre and the outer ring's radius is 64 * 296 / 636,
    // about 29.8, so the cleared background must still show here.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (32, 32), juce::Colour (0xff6652ac));
    // The outer ring at radius 296/636 of the size.
    EXPECT_EQ (image.getPixelAt (32 + 30, 32), juce::Colour (0xff9778ff));
}
