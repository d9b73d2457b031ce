// The system clipboard: copies that are on the clipboard when the call returns, and reads of the clipboard alone.

// Gives this file JUCE's X11 window system, as JUCE's own modules and plug-in wrappers reach it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "appkit/Clipboard.h"

#include <optional>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// The message loop's own window, which owns the selections after a copy from this process.
extern ::Window juce_messageWindowHandle;
} // namespace juce
#endif

namespace marrowind::appkit
{
namespace
{
juce::String withinBound (const juce::String& text, int maxBytes)
{
    return (int)text.getNumBytesAsUTF8() <= maxBytes ? text : juce::String();
}

#if JUCE_LINUX || JUCE_BSD
// Asks the CLIPBOARD owner for its text in one format; nothing when it refuses, is too slow or the text is too long.
std::optional<juce::String> requestClipboard (::Display* display, Atom clipboard, Atom format, int maxBytes,
                                              juce::uint32 deadline)
{
    using namespace juce;
    auto* x = X11Symbols::getInstance();
    const auto property = x->xInternAtom (display, "MARROWIND_CLIPBOARD", False);
    x->xConvertSelection (display, clipboard, format, property, juce_messageWindowHandle, CurrentTime);
    x->xFlush (display);

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        XEvent event;
        if (x->xCheckTypedWindowEvent (display, juce_messageWindowHandle, SelectionNotify, &event))
        {
            if (event.xselection.property != property)
                return {};
            XWindowSystemUtilities::GetXProperty text (display, juce_messageWindowHandle, property, 0L,
                                                       (long)maxBytes / 4 + 1, true, AnyPropertyType);
            if (! text.success || text.actualFormat != 8 || text.bytesLeft > 0 || (int)text.numItems > maxBytes)
                return juce::String();
            const auto* bytes = reinterpret_cast<const char*> (text.data);
            if (text.actualType == XWindowSystem::getInstance()->getAtoms().utf8String)
                return String::fromUTF8 (bytes, (int)text.numItems);
            if (text.actualType == XA_STRING)
                return String (bytes, text.numItems);
            return juce::String();
        }
        Thread::sleep (2);
    }
    return {};
}

juce::String clipboardSelection (int maxBytes)
{
    using namespace juce;
    auto* system = XWindowSystem::getInstance();
    if (! system->isX11Available() || system->getDisplay() == nullptr)
        return {};

    auto* display = system->getDisplay();
    const auto clipboard = system->getAtoms().clipboard;
    const auto owner = X11Symbols::getInstance()->xGetSelectionOwner (display, clipboard);
    if (owner == None)
        return {};
    if (owner == juce_messageWindowHandle)
        return withinBound (system->getLocalClipboardContent(), maxBytes);

    // As long as JUCE's own read waits for one answer; UTF-8 first, then Latin-1 for older clients.
    const auto deadline = juce::Time::getMillisecondCounter() + 200;
    if (const auto text = requestClipboard (display, clipboard, system->getAtoms().utf8String, maxBytes, deadline))
        return *text;
    return requestClipboard (display, clipboard, XA_STRING, maxBytes, deadline).value_or (juce::String());
}
#endif
} // namespace

bool copyTextToClipboard (const juce::String& text)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        juce::SystemClipboard::copyTextToClipboard (text);

        if (juce::SystemClipboard::getTextFromClipboard() == text)
            return true;
    }

    return false;
}

juce::String textFromClipboard (int maxBytes)
{
#if JUCE_LINUX || JUCE_BSD
    return clipboardSelection (maxBytes);
#else
    return withinBound (juce::SystemClipboard::getTextFromClipboard(), maxBytes);
#endif
}
} // namespace marrowind::appkit
