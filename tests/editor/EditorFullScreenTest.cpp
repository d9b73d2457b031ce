// Full screen of the standalone window: entered and left through the editor, and ended by the system.
#include "EditorFixture.h"

#include <cstdlib>

namespace
{
using editortest::EditorFixture;

// Kiosk mode needs a window manager: the test command runs these tests once more with one, on a display of their
// own (tests/support/own_display.sh).
bool haveWindowManager()
{
    return std::getenv ("TONVESSEL_WINDOW_MANAGER") != nullptr;
}

class EditorFullScreen : public EditorFixture
{
protected:
    // The standalone editor in its window on screen, fitted by its first tick.
    KestruneAudioProcessorEditor& openStandaloneWindow()
    {
        makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        auto& e = open();
        showInWindow();
        tick();
        return e;
    }

    // On until the window manager has given the window the whole display: a late answer would otherwise
    // land after the test has left full screen again.
    void enterFullScreen (KestruneAudioProcessorEditor& e)
    {
        e.setFullScreen (true);
        ASSERT_TRUE (e.fullScreen);
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
        ASSERT_NE (display, nullptr);
        const auto screen = display->totalArea;
        testsupport::pumpUntil ([&] { return window->getScreenBounds() == screen; }, 5000);
        settle();
        ASSERT_TRUE (e.fullScreen);
    }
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
    auto& e = openStandaloneWindow();
    auto& w = *window;
    ASSERT_TRUE (e.fitDone);
    EXPECT_TRUE (e.fullScreenButton.isVisible());
    const auto before = w.getBounds();
    const double zoomBefore = e.effectiveZoom;

    enterFullScreen (e);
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
    auto& e = openStandaloneWindow();
    enterFullScreen (e);
    juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    tick();
    EXPECT_FALSE (e.fullScreen);
    // The window manager may still answer for the full screen it is leaving; its last answer gives the size.
    testsupport::pumpUntil ([&] { return e.getHeight() == 585; }, 5000);
    EXPECT_EQ (e.getHeight(), 585);
}

TEST_F (EditorFullScreen, EscapeLeavesAndAZoomChoiceLeavesFirst)
{
    if (! haveWindowManager())
        GTEST_SKIP() << "needs a window manager";
    auto& e = openStandaloneWindow();
    enterFullScreen (e);
    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e.fullScreen);

    enterFullScreen (e);
    e.setZoom (1.0);
    EXPECT_FALSE (e.fullScreen);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 1.0);
}
} // namespace
