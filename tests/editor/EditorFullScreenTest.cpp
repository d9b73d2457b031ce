// Full screen of the standalone window: entered and left through the editor, and ended by the system.
#include "EditorFixture.h"

#include <cstdlib>

namespace
{
using editortest::EditorFixture;

// Kiosk mode needs a window manager; the test command runs these tests once more with one on a display of their own.
bool haveWindowManager()
{
    return std::getenv ("TONVESSEL_WINDOW_MANAGER") != nullptr;
}

class EditorFullScreen : public EditorFixture
{
};

TEST_F (EditorFullScreen, PluginsNeverGoFullScreen)
{
    auto& e = open();
    showInWindow();
    e.setFullScreen (true);
    EXPECT_FALSE (e.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_FALSE (e.fullScreenButton.isVisible());
}

TEST_F (EditorFullScreen, WithoutASeparateWindowNothingHappens)
{
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = open();
    e.setFullScreen (true);
    EXPECT_FALSE (e.fullScreen);
}

TEST_F (EditorFullScreen, OnAndOffRestoresTheWindow)
{
    if (! haveWindowManager())
        GTEST_SKIP() << "needs a window manager";
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = open();
    auto& w = showInWindow();
    tick();
    ASSERT_TRUE (e.fitDone);
    EXPECT_TRUE (e.fullScreenButton.isVisible());
    const auto before = w.getBounds();
    const double zoomBefore = e.effectiveZoom;

    e.setFullScreen (true);
    settle();
    ASSERT_TRUE (e.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &w);
    EXPECT_TRUE (e.leaveFullScreenButton.isVisible());
    EXPECT_FALSE (e.fullScreenButton.isVisible());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (w.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto screen = display->totalArea;
    const double expected =
        juce::jlimit (0.75, 2.0, juce::jmin (screen.getWidth() / 1040.0, screen.getHeight() / 585.0));
    EXPECT_NEAR (e.effectiveZoom, expected, 0.01);
    for (auto current : e.zoomSteps().current)
        EXPECT_FALSE (current);
    tick();
    EXPECT_TRUE (e.fullScreen);

    e.setFullScreen (false);
    testsupport::pumpUntil ([&] { return w.getBounds() == before; }, 2000);
    EXPECT_FALSE (e.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_EQ (w.getBounds(), before);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, zoomBefore);
    EXPECT_TRUE (e.fullScreenButton.isVisible());
    EXPECT_FALSE (e.leaveFullScreenButton.isVisible());
}

TEST_F (EditorFullScreen, KioskModeEndedElsewhereEndsFullScreenOnTheNextTick)
{
    if (! haveWindowManager())
        GTEST_SKIP() << "needs a window manager";
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = open();
    showInWindow();
    tick();
    e.setFullScreen (true);
    settle();
    ASSERT_TRUE (e.fullScreen);
    juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    tick();
    EXPECT_FALSE (e.fullScreen);
    EXPECT_EQ (e.getHeight(), 585);
}

TEST_F (EditorFullScreen, EscapeLeavesAndAZoomChoiceLeavesFirst)
{
    if (! haveWindowManager())
        GTEST_SKIP() << "needs a window manager";
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = open();
    showInWindow();
    tick();
    e.setFullScreen (true);
    settle();
    ASSERT_TRUE (e.fullScreen);
    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e.fullScreen);

    e.setFullScreen (true);
    settle();
    ASSERT_TRUE (e.fullScreen);
    e.setZoom (1.0);
    EXPECT_FALSE (e.fullScreen);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 1.0);
}
} // namespace
