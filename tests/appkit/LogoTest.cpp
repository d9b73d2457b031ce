// The built-in logo: one drawable per process, its view box, its three tintable greys, and refusal of bad SVG.
#include "appkit/chrome/Logo.h"
#include "appkit/chrome/ChromeAssets.h"

#include <gtest/gtest.h>

#include <set>

using namespace marrowind::appkit::chrome;

namespace
{
class Logo : public ::testing::Test
{
    // Set up before each test body and torn down after it. The bodies never use it, so it can stay
    // private.
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (Logo, IsOneDrawableWithTheViewBox)
{
    const auto* logo = logoDrawable();
    ASSERT_NE (logo, nullptr);
    // The same pointer on the second call shows that the drawable is kept and not parsed again.
    EXPECT_EQ (logoDrawable(), logo);

    auto* composite = dynamic_cast<const juce::DrawableComposite*> (logo);
    ASSERT_NE (composite, nullptr);
    EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> (0.0f, 0.0f, 850.0f, 865.0f));
}

TEST_F (Logo, PaintsInExactlyTheThreeGreys)
{
    // This is half the view box, 425 by 432.5 with the height rounded up, so the logo fits at
    // about half size.
    juce::Image image (juce::Image::ARGB, 425, 433, true);
    {
        juce::Graphics g (image);
        logoDrawable()->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    // Only fully opaque pixels are collected, as antialiased edges carry partial alpha.
    std::set<juce::uint32> opaque;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
                opaque.insert (c.getARGB());

    for (auto grey : { 0xff999999u, 0xffffffffu, 0xff444444u })
        EXPECT_TRUE (opaque.count (grey)) << std::hex << grey;
    // SVG fills a path black when nothing sets its fill, so opaque black would mean a path without
    // a class.
    EXPECT_FALSE (opaque.count (0xff000000u)) << "every path has one of the three classes";
}

TEST_F (Logo, BadTextGivesNoDrawable)
{
    const char notSvg[] = "<html><body/></html>";
    // The size leaves out the literal's terminating zero, so the parser sees the text alone.
    EXPECT_EQ (parseLogo (notSvg, sizeof (notSvg) - 1), nullptr);
    const char cut[] = "<svg viewBox=\"0 0 850 865\"><path d=\"M0 0L10";
    EXPECT_EQ (parseLogo (cut, sizeof (cut) - 1), nullptr);
    EXPECT_EQ (parseLogo (nullptr, 0), nullptr);
}
