// The test display as a host sees it: a parent window, pixels read back from the screen, and a mouse that
// the X server itself moves (XTest), so the plug-in gets its events the way it gets a user's.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace hosttest
{
// Set by tests/support/own_display.sh: no other test draws on this display or moves its mouse.
inline bool ownDisplay()
{
    return std::getenv ("TONVESSEL_OWN_DISPLAY") != nullptr;
}

// Like any real host, ours keeps X errors from ending the process (Xlib's default handler exits).
inline int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

class X11Screen
{
public:
    X11Screen()
    {
        XSetErrorHandler (ignoreXError);
        display = XOpenDisplay (nullptr);
    }

    ~X11Screen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool ok() const { return display != nullptr; }

    // A sum of the screen's pixels in a rectangle: equal sums mean an unchanged picture for these tests.
    uint64_t checksum (int x, int y, int w, int h) const
    {
        XSync (display, False);
        auto* image =
            XGetImage (display, DefaultRootWindow (display), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        uint64_t sum = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                sum = sum * 1099511628211ull + XGetPixel (image, i, j);
        XDestroyImage (image);
        return sum;
    }

    // Runs pump until the picture in the rectangle has stayed the same for a few rounds: the window has
    // finished drawing what it showed at first.
    template <typename Pump> bool waitUntilStill (Pump pump, int x, int y, int w, int h, int maxRounds = 400) const
    {
        auto last = checksum (x, y, w, h);
        for (int round = 0, same = 0; round < maxRounds; ++round)
        {
            pump();
            const auto now = checksum (x, y, w, h);
            same = now == last ? same + 1 : 0;
            last = now;
            if (same >= 5)
                return true;
        }
        return false;
    }

    void moveMouse (int x, int y) const
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }

    void button (bool down) const
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    // The windows mapped straight on the root that no window manager frames: popup menus, call-outs, tooltips.
    int mappedPopups() const
    {
        XSync (display, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;
        int popups = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
                attributes.override_redirect)
                ++popups;
        }
        if (children != nullptr)
            XFree (children);
        return popups;
    }

    bool hasXTest() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return XTestQueryExtension (display, &event, &error, &major, &minor) != 0;
    }

    Display* display = nullptr;
};

// A plain top-level window at the screen's origin for the plug-in's window to live in.
class X11Parent
{
public:
    X11Parent (X11Screen& s, unsigned width, unsigned height) : screen (s)
    {
        window = XCreateSimpleWindow (screen.display, DefaultRootWindow (screen.display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (screen.display, window);
        XSync (screen.display, False);
    }

    ~X11Parent()
    {
        XDestroyWindow (screen.display, window);
        XSync (screen.display, False);
    }

    void resize (unsigned width, unsigned height) const
    {
        XResizeWindow (screen.display, window, width, height);
        XSync (screen.display, False);
    }

    X11Screen& screen;
    Window window = 0;
};
} // namespace hosttest
