// Makes the window-manager atoms on the X server, keeping the connection open for the life of the process.
#include "support/WindowAtoms.h"

#include <initializer_list>

#include <X11/Xlib.h>

namespace testsupport
{
void makeWindowManagerAtoms()
{
    static Display* const display = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
        {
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
                XInternAtom (d, name, False);
            XSync (d, False);
        }
        return d;
    }();
    (void)display;
}
} // namespace testsupport
