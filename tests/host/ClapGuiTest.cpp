// The CLAP module's editor embedded in a host X11 window under the test display.
#include "ClapInstance.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using namespace hosttest;

// Like any real host, ours keeps X errors from ending the process (Xlib's default handler exits).
int ignoreXError (Display*, XErrorEvent*)
{
    // Xlib ignores what an error handler returns, so 0 carries no meaning.
    return 0;
}

// Owns its own connection to the X server. If that can't be opened, display stays null and no
// window exists, so callers must check display before using the query methods, which don't check
// it themselves.
class X11Parent
{
public:
    X11Parent (uint32_t width, uint32_t height)
    {
        XSetErrorHandler (ignoreXError);
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (display, window);
        // Waits until the server has handled the create and map, so the window id is already valid
        // when another connection is given it.
        XSync (display, False);
    }

    ~X11Parent()
    {
        if (display == nullptr)
            return;
        // This also destroys any child still embedded. After an early ASSERT that happens before
        // the ClapInstance is torn down, since the parent is declared later.
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // The number of windows directly inside ours, as the X server sees them.
    int childCount() const
    {
        XSync (display, False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query gives -1, which can't be mistaken for the 0 that the test expects after
        // destroy.
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return -1;
        if (children != nullptr)
            XFree (children);
        return (int)count;
    }

    bool childIsViewable() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool viewable = false;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes attributes{};
            // IsViewable needs the window and its ancestors all mapped, hence the XMapWindow in
            // the constructor. Just the first child is looked at, so childCount should be known to
            // be 1.
            viewable =
                XGetWindowAttributes (display, children[0], &attributes) != 0 && attributes.map_state == IsViewable;
        }
        if (children != nullptr)
            XFree (children);
        return viewable;
    }

    Display* display = nullptr;
    Window window = 0;
};

// At 5 ms a round, 40 rounds give the editor at least 200 ms to react, and 20 rounds at least 100
// ms.
void pumpFor (ClapTestHost& host, const clapabi::Plugin* plugin, int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        host.pump (plugin);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

TEST (ClapGui, EditorEmbedsShowsHidesAndGoesAwayInAHostWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    // Needed here already, because gui->create runs before X11Parent installs the same handler.
    XSetErrorHandler (ignoreXError);
    ClapTestHost host;
    ClapInstance clap (host);
    ASSERT_TRUE (clap.ready);
    const auto* gui = clap.gui;

    EXPECT_TRUE (gui->isApiSupported (clap.plugin, clapabi::guiApiX11, false));
    EXPECT_FALSE (gui->isApiSupported (clap.plugin, clapabi::guiApiX11, true));
    EXPECT_FALSE (gui->isApiSupported (clap.plugin, "wayland", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->getPreferredApi (clap.plugin, &api, &floating));
    EXPECT_STREQ (api, clapabi::guiApiX11);
    EXPECT_FALSE (floating);

    uint32_t width = 0, height = 0;
    // Without an editor there is no size to report; the same call has to fail again after destroy.
    EXPECT_FALSE (gui->getSize (clap.plugin, &width, &height));
    ASSERT_TRUE (gui->create (clap.plugin, clapabi::guiApiX11, false));
    EXPECT_FALSE (gui->create (clap.plugin, clapabi::guiApiX11, false));
    ASSERT_TRUE (gui->getSize (clap.plugin, &width, &height));
    EXPECT_GT (width, 0u);
    EXPECT_GT (height, 0u);

    // The parent takes the editor's reported size, so it can't be made until create and getSize
    // have succeeded.
    X11Parent parent (width, height);
    ASSERT_NE (parent.display, nullptr);
    clapabi::GuiWindow window{};
    window.api = clapabi::guiApiX11;
    window.x11 = parent.window;
    ASSERT_TRUE (gui->setParent (clap.plugin, &window));
    ASSERT_TRUE (gui->show (clap.plugin));
    pumpFor (host, clap.plugin, 40);
    EXPECT_EQ (parent.childCount(), 1);
    EXPECT_TRUE (parent.childIsViewable());

    // An editor that can't resize must refuse a foreign size, while its current size is accepted
    // in either case.
    if (! gui->canResize (clap.plugin))
        EXPECT_FALSE (gui->setSize (clap.plugin, width + 100, height + 100));
    EXPECT_TRUE (gui->setSize (clap.plugin, width, height));

    ASSERT_TRUE (gui->hide (clap.plugin));
    pumpFor (host, clap.plugin, 20);
    EXPECT_FALSE (parent.childIsViewable());
    ASSERT_TRUE (gui->show (clap.plugin));
    pumpFor (host, clap.plugin, 20);
    EXPECT_TRUE (parent.childIsViewable());

    gui->destroy (clap.plugin);
    pumpFor (host, clap.plugin, 20);
    EXPECT_EQ (parent.childCount(), 0);
    EXPECT_FALSE (gui->getSize (clap.plugin, &width, &height));
    EXPECT_EQ (host.countLogs (clapabi::logHostMisbehaving), 0);
}
} // namespace
