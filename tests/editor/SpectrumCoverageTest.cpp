// Spectrum coverage of image pixels, and frames built up change by change against a frame drawn at once.
#include "editor/SpectrumCoverage.h"
#include "editor/StripTestSupport.h"
#include "editor/WaveformDisplay.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int side = 100;

// A flat pre curve and a flat post line over a 100 x 100 view drawn 1:1: value v sits at y = 100 - 72 v.
SpectrumCoverage flat (float pre, float post)
{
    SpectrumCoverage coverage;
    coverage.set (std::vector<float> (160, pre), std::vector<float> (160, post), side, side, side, side);
    return coverage;
}

struct AreaCase
{
    float value; // y = 100 - 72 * value
    int row;
    int expected;
};

class SpectrumAreaCoverage : public ::testing::TestWithParam<AreaCase>
{
};

TEST_P (SpectrumAreaCoverage, IsThePartOfTheRowUnderTheOutline)
{
    const auto c = GetParam();
    const auto coverage = flat (c.value, 0.0f);
    for (const int x : { 0, 37, side - 1 })
        EXPECT_NEAR (coverage.area (x, c.row), c.expected, 1) << "x " << x;
}

// 0.5 puts the outline at y 64 exactly, 0.4931 at 64.5 (half of row 64).
INSTANTIATE_TEST_SUITE_P (Rows, SpectrumAreaCoverage,
                          ::testing::Values (AreaCase{ 0.5f, 63, 0 }, AreaCase{ 0.5f, 64, 255 },
                                             AreaCase{ 0.5f, 99, 255 }, AreaCase{ 35.5f / 72.0f, 64, 128 },
                                             AreaCase{ 35.5f / 72.0f, 63, 0 }, AreaCase{ 35.5f / 72.0f, 65, 255 },
                                             AreaCase{ 0.0f, 99, 0 }, AreaCase{ 1.0f, 28, 255 },
                                             AreaCase{ 1.0f, 27, 0 }));

TEST (SpectrumCoverage, SlopedOutlineCoversEachPixelByItsArea)
{
    // From y 100 at x 0 rising one pixel per pixel (clamped at the top): the diagonal halves the pixels it
    // crosses.
    std::vector<float> pre (160);
    for (size_t i = 0; i < pre.size(); ++i)
        pre[i] = std::min (1.0f, (float)i / 159.0f / 0.72f);
    SpectrumCoverage coverage;
    coverage.set (pre, std::vector<float> (160, 0.0f), side, side, side, side);
    // Row 90 at x 10: the outline is at y 100 - 72 * (10.5 / 100 / 0.72) = 89.5 at the pixel's middle.
    EXPECT_NEAR (coverage.area (10, 89), 128, 3);
    EXPECT_EQ (coverage.area (10, 80), 0);
    EXPECT_EQ (coverage.area (10, 95), 255);
}

TEST (SpectrumCoverage, LineCoversItsWidthAndFadesOverAPixel)
{
    // Post value 0.5 at y 64: a 1.3 px line centred on a pixel boundary.
    const auto coverage = flat (0.0f, 0.5f);
    // Both rows' centres lie half a pixel away: 0.65 + 0.5 - 0.5 of each; a pixel further, nothing.
    EXPECT_NEAR (coverage.line (50, 63), 166, 1);
    EXPECT_NEAR (coverage.line (50, 64), 166, 1);
    EXPECT_EQ (coverage.line (50, 62), 0);
    EXPECT_EQ (coverage.line (50, 65), 0);
    EXPECT_EQ (coverage.line (-1, 63), 0);
    EXPECT_EQ (coverage.line (50, side), 0);
}

TEST (SpectrumCoverage, NoPreCurveGivesNoAreaAndAShortCurveNothing)
{
    SpectrumCoverage coverage;
    coverage.set ({}, std::vector<float> (160, 0.5f), side, side, side, side);
    EXPECT_EQ (coverage.area (50, 99), 0);
    EXPECT_GT (coverage.line (50, 64), 0);

    coverage.set ({ 0.5f }, { 0.5f }, side, side, side, side);
    EXPECT_EQ (coverage.area (50, 99), 0);
    EXPECT_EQ (coverage.line (50, 64), 0);
}

TEST (SpectrumCoverage, NonFiniteValuesLieOnTheBottom)
{
    SpectrumCoverage coverage;
    coverage.set (std::vector<float> (160, std::nanf ("")), std::vector<float> (160, INFINITY), side, side, side, side);
    EXPECT_EQ (coverage.area (50, 98), 0);
    EXPECT_EQ (coverage.line (50, 50), 0);
}

// A view with an IR and its filters on, so the upper layer covers much of the spectrum.
void setUp (WaveformDisplay& view)
{
    const auto ir = striptest::makeIr (1, 4800, [] (int, int i) { return 0.6f * std::exp (-(float)i / 300.0f); });
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 24)));
    view.hpfOn = view.lpfOn = true;
    view.setSize (446, 240);
}

std::vector<float> curve (juce::Random& random, float level)
{
    std::vector<float> values (160);
    for (auto& v : values)
        v = juce::jlimit (0.0f, 1.0f, level + 0.4f * (random.nextFloat() - 0.5f));
    return values;
}

class SpectrumFrames : public ::testing::TestWithParam<float>
{
};

TEST_P (SpectrumFrames, BuiltUpChangeByChangeMatchTheFrameDrawnAtOnce)
{
    const float scale = GetParam();
    WaveformDisplay changing, fresh;
    setUp (changing);
    setUp (fresh);
    juce::Random random (11);
    for (int frame = 0; frame < 12; ++frame)
    {
        // High, low, empty and jagged curves in turn, each painted.
        const float level = frame % 4 == 0 ? 0.9f : (frame % 4 == 1 ? 0.1f : 0.5f);
        auto pre = curve (random, level), post = curve (random, level);
        if (frame == 6)
            pre.clear();
        changing.setSpectrum (pre, post);
        (void)changing.createComponentSnapshot (changing.getLocalBounds(), true, scale);
        fresh.setSpectrum (pre, post);
    }
    const auto built = changing.createComponentSnapshot (changing.getLocalBounds(), true, scale);
    WaveformDisplay once;
    setUp (once);
    once.setSpectrum (fresh.spectrumPre, fresh.spectrumPost);
    const auto drawn = once.createComponentSnapshot (once.getLocalBounds(), true, scale);
    EXPECT_TRUE (testsupport::samePixels (built, drawn));
}

// Keeps the areas its component's children ask to repaint, as a window would.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        asked.add ({ 0, 0, 1 << 16, 1 << 16 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        asked.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int> asked;
};

TEST_P (SpectrumFrames, RepaintingOnlyTheAskedAreasKeepsTheScreenRight)
{
    // A screen that takes only what the view asks to repaint ends as a frame drawn at once, also after the
    // curves jump, fall and lose the pre curve.
    const float scale = GetParam();
    juce::Component window;
    auto* log = new RepaintLog();
    window.setCachedComponentImage (log);
    window.setSize (446, 240);
    window.setVisible (true);
    WaveformDisplay view;
    setUp (view);
    window.addAndMakeVisible (view);

    juce::Image screen (juce::Image::RGB, juce::roundToInt (446 * scale), juce::roundToInt (240 * scale), true);
    const auto paintAsked = [&] (bool whole)
    {
        juce::Graphics g (screen);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (! whole)
            g.reduceClipRegion (log->asked);
        log->asked.clear();
        view.paintEntireComponent (g, true);
    };
    juce::Random random (5);
    view.setSpectrum (curve (random, 0.5f), curve (random, 0.5f));
    paintAsked (true);
    for (int frame = 0; frame < 12; ++frame)
    {
        const float level = frame % 4 == 0 ? 0.9f : (frame % 4 == 1 ? 0.1f : 0.5f);
        auto pre = curve (random, level), post = curve (random, level);
        // The pre curve goes after a high frame, under a high line.
        if (frame >= 9)
            pre.clear(), post = curve (random, 0.9f);
        view.setSpectrum (pre, post);
        paintAsked (false);
    }

    WaveformDisplay once;
    setUp (once);
    once.setSpectrum (view.spectrumPre, view.spectrumPost);
    EXPECT_TRUE (testsupport::samePixels (screen, once.createComponentSnapshot (once.getLocalBounds(), true, scale)));
    window.removeChildComponent (&view);
}

INSTANTIATE_TEST_SUITE_P (Scales, SpectrumFrames, ::testing::Values (1.0f, 2.0f, 1.5f));

} // namespace
