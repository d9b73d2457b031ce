// Window-system events that Xlib has read off the connection but nobody has handled yet.

// Gives this file JUCE's X11 window system, as JUCE's own modules and plug-in wrappers reach it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "appkit/QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace marrowind::appkit
{
void dispatchQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    using namespace juce;
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || ! MessageManager::getInstance()->isThisTheMessageThread())
        return;

    auto* x = X11Symbols::getInstance();
    int queued = 0;
    {
        XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued (display, QueuedAlready);
    }
    // The connection's own callback, which handles everything pending, as a readable descriptor would have run it.
    if (queued > 0)
        LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
#endif
}
} // namespace marrowind::appkit
