// Window-manager atoms for desktop windows under a bare X server; one static instance per program.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace testsupport
{

// Without a window manager nobody has interned these atoms, and JUCE then sets and reads window properties
// under atom 0, which kills the process. The connection that interns them stays open for the whole run:
// Xvfb forgets its atoms when its last client leaves.
// Construct it at static initialisation, before JUCE opens its display.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using Open = void* (*)(const char*);
        using Intern = unsigned long (*) (void*, const char*, int);
        auto open = (Open)::dlsym (x11, "XOpenDisplay");
        auto intern = (Intern)::dlsym (x11, "XInternAtom");
        if (open == nullptr || intern == nullptr || (display = open (nullptr)) == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS" })
            intern (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        using Close = int (*) (void*);
        if (display != nullptr)
            if (auto close = (Close)::dlsym (x11, "XCloseDisplay"))
                close (display);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

private:
    void* x11 = nullptr;
    void* display = nullptr;
};

} // namespace testsupport
