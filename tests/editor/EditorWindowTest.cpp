// The editor's start size and zoom from the preferences, host scale, the display fit and the window height.
#include "EditorFixture.h"

namespace
{
using editortest::EditorFixture;
using kestrune::WindowGeometry;

double scaleOf (const juce::Component& c)
{
    return c.getTransform().getScaleFactor();
}

struct StartCase
{
    int storedZoom;
    bool low;
    double zoom;
};

class EditorStart : public EditorFixture, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P (EditorStart, OpensAtTheSnappedZoomAndTheChosenHeight)
{
    const auto c = GetParam();
    settings().setValue ("zoom", c.storedZoom);
    settings().setValue ("windowLow", c.low);
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1040);
    EXPECT_EQ (e.getHeight(), c.low ? 492 : 585);
    EXPECT_DOUBLE_EQ (e.chosenZoom, c.zoom);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, c.zoom);
    EXPECT_NEAR (scaleOf (e), c.zoom, 1e-6);
    EXPECT_FALSE (e.fitDone);
}

INSTANTIATE_TEST_SUITE_P (Preferences, EditorStart,
                          ::testing::Values (StartCase{ 110, false, 1.0 }, StartCase{ 140, true, 1.5 },
                                             StartCase{ 113, false, 1.25 }, StartCase{ 175, true, 1.5 },
                                             StartCase{ 0, false, 0.75 }));

class EditorWindow : public EditorFixture
{
};

TEST_F (EditorWindow, WithNothingStoredTheEditorOpensTallAtOneHundredPercent)
{
    auto& e = open();
    EXPECT_EQ (e.getHeight(), 585);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 1.0);
}

TEST_F (EditorWindow, HostScaleMultipliesTheZoomAndNonsenseCountsAsOne)
{
    settings().setValue ("zoom", 125);
    auto& e = open();
    e.setScaleFactor (2.0f);
    EXPECT_NEAR (scaleOf (e), 2.5, 1e-6);
    e.setScaleFactor (0.0f);
    EXPECT_FLOAT_EQ (e.hostScale, 1.0f);
    EXPECT_NEAR (scaleOf (e), 1.25, 1e-6);
    e.setScaleFactor (-3.0f);
    EXPECT_FLOAT_EQ (e.hostScale, 1.0f);
}

TEST_F (EditorWindow, SetZoomStoresThePreferenceAndWithoutAnAreaKeepsTheStep)
{
    auto& e = open();
    e.setZoom (1.5);
    EXPECT_EQ (settings().getIntValue ("zoom"), 150);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, 1.5);
    e.setZoom (7.0);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 2.0);
    EXPECT_EQ (settings().getIntValue ("zoom"), 200);

    const auto steps = e.zoomSteps();
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (steps.fits[i]) << i;
        EXPECT_EQ (steps.current[i], i == 4) << i;
    }
    EXPECT_FALSE (steps.windowLow);
}

TEST_F (EditorWindow, FirstTickOnScreenFitsTheWindowIntoTheDisplay)
{
    settings().setValue ("zoom", 200);
    auto& e = open();
    showInWindow();
    ASSERT_TRUE (e.isShowing());
    const auto area = e.availableDisplayArea();
    ASSERT_GT (area.width, 0);
    const auto userArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (e.getScreenBounds())->userArea;
    EXPECT_EQ (area, (kestrune::WindowSize{ userArea.getWidth(), userArea.getHeight() - 40 }));

    const auto geometry = WindowGeometry::forWindow (false);
    tick();
    EXPECT_TRUE (e.fitDone);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 2.0);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, geometry.fittedZoom (2.0, area));
    EXPECT_EQ (settings().getIntValue ("zoom"), 200);

    // The steps that do not fit show as such, and none is current when the fit reduced the zoom.
    const auto steps = e.zoomSteps();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (steps.fits[i], geometry.fitsAt (WindowGeometry::zoomStepPercents[i] / 100.0, area)) << i;
    if (e.effectiveZoom < 2.0)
        for (auto current : steps.current)
            EXPECT_FALSE (current);

    e.setZoom (0.75);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, 0.75);
    EXPECT_TRUE (e.zoomSteps().current[0]);
}

TEST_F (EditorWindow, LowWindowResizesAndKeepsTheZoom)
{
    auto& e = open();
    auto steps = e.zoomSteps();
    steps.setWindowLow (true);
    EXPECT_EQ (e.getHeight(), 492);
    EXPECT_TRUE (e.windowLow);
    EXPECT_TRUE (settings().getBoolValue ("windowLow"));
    EXPECT_DOUBLE_EQ (e.effectiveZoom, 1.0);
    EXPECT_TRUE (e.zoomSteps().current[1]);
    steps.setWindowLow (false);
    EXPECT_EQ (e.getHeight(), 585);

    // The functions outlive the editor harmlessly.
    editor.reset();
    steps.setZoom (1.5);
    steps.setWindowLow (true);
    EXPECT_FALSE (settings().getBoolValue ("windowLow"));
    EXPECT_EQ (settings().getIntValue ("zoom", 100), 100);
}
} // namespace
