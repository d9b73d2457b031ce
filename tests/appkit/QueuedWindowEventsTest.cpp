// A mouse event that Xlib has already read off the display connection reaches its component, although the
// connection has nothing more to read.
// gtest first: the X headers define macros (None, Bool) that its names use.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "appkit/QueuedWindowEvents.h"

#include "support/MessagePump.h"
#include "support/WindowAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct MoveCounter : juce::Component
{
    void mouseMove (const juce::MouseEvent&) override { ++moves; }
    int moves = 0;
};

void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

TEST (QueuedWindowEvents, AMouseMoveXlibHoldsReachesTheComponent)
{
    testsupport::makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    auto* x = juce::X11Symbols::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    const auto warp = [&] (int px, int py)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xWarpPointer (display, None, root, 0, 0, 0, 0, px, py);
        // A round trip: the events the warp makes come back with the reply and stay in Xlib's queue.
        x->xSync (display, False);
    };

    warp (400, 400);
    MoveCounter window;
    window.setBounds (0, 0, 200, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    const auto viewable = [&]
    {
        XWindowAttributes attributes{};
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return x->xGetWindowAttributes (display, (::Window)window.getWindowHandle(), &attributes) != 0
               && attributes.map_state == IsViewable;
    };
    testsupport::pumpUntil (viewable, 60000);
    ASSERT_TRUE (viewable());
    testsupport::pumpUntil ([] { return false; }, 200);
    runPendingMessages();
    window.moves = 0;

    warp (100, 100);
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ASSERT_GT (x->xEventsQueued (display, QueuedAlready), 0);
    }
    // The loop runs what is due, as a host's loop does; the descriptor stays quiet, so the move waits in Xlib.
    runPendingMessages();
    marrowind::appkit::dispatchQueuedWindowEvents();
    runPendingMessages();

    EXPECT_GT (window.moves, 0);
    juce::XWindowSystemUtilities::ScopedXLock lock;
    EXPECT_EQ (x->xEventsQueued (display, QueuedAlready), 0);
    window.removeFromDesktop();
}
} // namespace
