// The level meter: bar height per level, gradient ends, peak mark colour and place, scale numbers, and the tick rule.
#include "editor/LevelMeter.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using testsupport::near;

namespace
{
constexpr juce::uint32 background = 0xff141417u;
constexpr int height = 200, width = 20; // narrower than 24: no numbers over the bar

float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

juce::Image render (LevelMeter& m, int w = width)
{
    m.setSize (w, height);
    return m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
}

// The y where the bar starts in a column away from the scale lines: the first row that is not the background.
int barTop (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (! near (image.getPixelAt (x, y), juce::Colour (background), 2) &&
            image.getPixelAt (x, y).getGreen() > 0x60 && image.getPixelAt (x, y).getSaturation() > 0.3f)
            return y;
    return image.getHeight();
}

struct Fill
{
    float db;
    float expectedTop; // from the linear map of -60..+6 onto 200..0
};

class LevelMeterFill : public ::testing::TestWithParam<Fill>
{
};
} // namespace

TEST_P (LevelMeterFill, BarReachesTheLevelsY)
{
    LevelMeter m;
    m.level = gainOf (GetParam().db);
    const auto image = render (m);
    EXPECT_NEAR ((float)barTop (image, width / 2), GetParam().expectedTop, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Levels, LevelMeterFill,
                          ::testing::Values (Fill{ -60.0f, 200.0f }, // at the floor: no bar
                                             Fill{ -54.0f, 200.0f * 60.0f / 66.0f },
                                             Fill{ -6.0f, 200.0f * 12.0f / 66.0f }, Fill{ 0.0f, 200.0f * 6.0f / 66.0f },
                                             Fill{ 6.0f, 0.0f }, Fill{ 12.0f, 0.0f }), // above the top: clamped
                          [] (const auto& info)
                          { return "Db" + std::to_string ((int)std::lround (info.param.db + 100)); });

TEST (LevelMeter, SilenceAndGarbageDrawNoBarAndNoPeak)
{
    for (const auto value : { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        LevelMeter m;
        m.level = value;
        m.peak = value;
        const auto image = render (m);
        EXPECT_EQ (barTop (image, width / 2), height) << value;
    }
}

TEST (LevelMeter, GradientRunsGreenAmberRed)
{
    LevelMeter m;
    m.level = gainOf (6.0f);
    const auto image = render (m);
    const auto x = width / 2;
    EXPECT_TRUE (near (image.getPixelAt (x, height - 1), juce::Colour (0xff7be29au), 6));
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt (height * 0.26f)), juce::Colour (0xfff5c57au), 6));
    EXPECT_TRUE (near (image.getPixelAt (x, 1), juce::Colour (0xffff6b6bu), 6));
}

struct PeakCase
{
    float db;
    juce::uint32 colour;
};

class LevelMeterPeak : public ::testing::TestWithParam<PeakCase>
{
};

TEST_P (LevelMeterPeak, MarkSitsOnThePeaksYInItsColour)
{
    LevelMeter m;
    m.peak = gainOf (GetParam().db);
    const auto image = render (m);
    const auto y = m.yForDb (GetParam().db, m.getLocalBounds().toFloat());
    // The 2 px mark runs from y - 1 to y + 1: the pixel row below floor (y) is fully inside it.
    // Near a scale mark its line lies over the peak, so the colour is read as the nearest of the three.
    const auto nearestOfThree = [] (juce::Colour c)
    {
        juce::uint32 best = 0;
        int bestDistance = 1 << 30;
        for (auto candidate : { 0xffff6b6bu, 0xfff5c57au, 0xff7be29au })
        {
            const juce::Colour k (candidate);
            const auto d = juce::square (c.getRed() - k.getRed()) + juce::square (c.getGreen() - k.getGreen()) +
                           juce::square (c.getBlue() - k.getBlue());
            if (d < bestDistance)
                std::tie (best, bestDistance) = std::tie (candidate, d);
        }
        return best;
    };
    const auto mark = image.getPixelAt (width / 2, (int)std::floor (y));
    EXPECT_EQ (nearestOfThree (mark), GetParam().colour);
    EXPECT_TRUE (near (image.getPixelAt (width / 2, (int)std::floor (y) + 3), juce::Colour (background), 2));
    if (GetParam().db == -3.0f)
    {
        EXPECT_EQ (mark.getARGB(), GetParam().colour) << "off the scale lines the colour is exact";
        EXPECT_TRUE (near (image.getPixelAt (0, (int)std::floor (y)), juce::Colour (background), 40)) << "inset 1 px";
    }
}

INSTANTIATE_TEST_SUITE_P (Colours, LevelMeterPeak,
                          ::testing::Values (PeakCase{ -3.0f, 0xffff6b6bu }, PeakCase{ 0.0f, 0xffff6b6bu },
                                             PeakCase{ -3.1f, 0xfff5c57au }, PeakCase{ -12.0f, 0xfff5c57au },
                                             PeakCase{ -12.1f, 0xff7be29au }, PeakCase{ -40.0f, 0xff7be29au }));

TEST (LevelMeter, ScaleNumbersNeedTwentyFourPixels)
{
    // Text pixels: grey ink between the scale lines, in the 10 px box around the -24 mark.
    const auto textInk = [] (int w)
    {
        LevelMeter m;
        const auto image = render (m, w);
        const auto y = juce::roundToInt (m.yForDb (-24.0f, m.getLocalBounds().toFloat()));
        int count = 0;
        for (int row = y - 5; row < y + 5; ++row)
            if (std::abs (row - y) > 1)
                for (int x = 0; x < w; ++x)
                    count += image.getPixelAt (x, row).getBrightness() > 0.2f ? 1 : 0;
        return count;
    };
    EXPECT_EQ (textInk (23), 0);
    EXPECT_GT (textInk (24), 5);

    // The lines are there at either width: 0 dB brighter than the others.
    LevelMeter m;
    const auto image = render (m, 23);
    const auto bounds = m.getLocalBounds().toFloat();
    const auto zero = image.getPixelAt (11, (int)m.yForDb (0.0f, bounds));
    const auto minus48 = image.getPixelAt (11, (int)m.yForDb (-48.0f, bounds));
    EXPECT_GT (zero.getBrightness(), minus48.getBrightness());
    EXPECT_GT (minus48.getBrightness(), juce::Colour (background).getBrightness());
}

TEST (LevelMeter, PeakHoldsTwentyFourTicksThenFalls)
{
    LevelMeter m;
    m.advance (0.5f);
    EXPECT_FLOAT_EQ (m.level, 0.5f) << "rises at once";
    EXPECT_FLOAT_EQ (m.peak, 0.5f);

    const float expectedLevels[] = { 0.375f, 0.28125f };
    for (const auto expected : expectedLevels)
    {
        m.advance (0.0f);
        EXPECT_FLOAT_EQ (m.level, expected);
    }
    for (int tick = 3; tick <= 24; ++tick)
        m.advance (0.0f);
    EXPECT_FLOAT_EQ (m.peak, 0.5f) << "held for 24 ticks";
    EXPECT_EQ (m.holdTicks, 24);
    m.advance (0.0f);
    EXPECT_FLOAT_EQ (m.peak, 0.5f * 0.92f);
    m.advance (0.0f);
    EXPECT_FLOAT_EQ (m.peak, 0.5f * 0.92f * 0.92f);

    m.advance (0.45f);
    EXPECT_FLOAT_EQ (m.peak, 0.45f) << "a new rise resets the hold";
    EXPECT_EQ (m.holdTicks, 0);

    m.advance (std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (m.level));
    EXPECT_TRUE (std::isfinite (m.peak));
}
