// Makes the window-manager atoms on the X server, keeping the connection open for the life of the process.
#include "support/WindowAtoms.h"

#include <initializer_list>

#include <X11/Xlib.h>

namespace testsupport
{
namespace
{
// Opens the connection and makes the atoms; closes it when the process exits, after JUCE has gone.
struct AtomConnection
{
    AtomConnection()
    {
        if (display == nullptr)
            return;
        for (auto* name : { "WM_PROTOCOLS",
                            "WM_TAKE_FOCUS",
                            "WM_DELETE_WINDOW",
                            "_NET_WM_PING",
                            "WM_CHANGE_STATE",
                            "WM_STATE",
                            "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_DIALOG",
                            "_NET_WM_WINDOW_TYPE_MENU",
                            "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                            "_NET_WM_WINDOW_TYPE_TOOLTIP",
                            "_NET_WM_STATE_SKIP_TASKBAR",
                            "_NET_WM_STATE_ABOVE",
                            "_NET_WM_STATE_FULLSCREEN",
                            "_NET_FRAME_EXTENTS",
                            "_NET_WORKAREA",
                            "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~AtomConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* const display = XOpenDisplay (nullptr);
};
} // namespace

void makeWindowManagerAtoms()
{
    static const AtomConnection connection;
}
} // namespace testsupport
