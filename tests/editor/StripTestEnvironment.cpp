// GUI message manager for the strip tests: components, timers and parameter trees need one.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

// Without a window manager nobody has interned the window-manager atoms, and JUCE then sets and reads
// window properties under atom 0, which kills the process. The connection that interns it stays open for the whole run:
// Xvfb forgets its atoms when its last client leaves.
class WindowManagerAtom
{
public:
    WindowManagerAtom()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using Open = void* (*) (const char*);
        using Intern = unsigned long (*) (void*, const char*, int);
        auto open = (Open)::dlsym (x11, "XOpenDisplay");
        auto intern = (Intern)::dlsym (x11, "XInternAtom");
        if (open != nullptr && intern != nullptr)
            if ((display = open (nullptr)) != nullptr)
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                          "WM_STATE", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS" })
                    intern (display, name, 0);
    }

    ~WindowManagerAtom()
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

class StripTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        atom = std::make_unique<WindowManagerAtom>();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        juce.reset();
        atom.reset();
    }

private:
    std::unique_ptr<WindowManagerAtom> atom;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new StripTestEnvironment);

} // namespace
