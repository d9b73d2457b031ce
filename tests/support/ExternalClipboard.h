// A second X client for clipboard tests: takes the selections with its own text and reads what others offer.
#pragma once

#include "support/MessagePump.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Xlib's macros collide with JUCE names used after this header.
#undef KeyPress
#undef KeyRelease
#undef None
#undef Bool
#undef Status
#undef Success

#include <optional>
#include <string>

namespace testsupport
{
class ExternalClipboard
{
public:
    ExternalClipboard()
    {
        // A busy server may turn a new client away for a moment.
        for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
            if ((display = XOpenDisplay (nullptr)) == nullptr)
                juce::Thread::sleep (20);

        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom (display, "CLIPBOARD", False);
        utf8 = XInternAtom (display, "UTF8_STRING", False);
        property = XInternAtom (display, "TEST_CLIPBOARD_READ", False);
    }

    ~ExternalClipboard()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool available() const { return display != nullptr; }

    // Becomes the owner of PRIMARY and CLIPBOARD, as another application copying would.
    void takeOwnership()
    {
        XSetSelectionOwner (display, XA_PRIMARY, window, CurrentTime);
        XSetSelectionOwner (display, clipboard, window, CurrentTime);
        XSync (display, False);
    }

    bool ownsClipboard() const { return XGetSelectionOwner (display, clipboard) == window; }

    // Asks the CLIPBOARD owner for UTF-8 text, running the JUCE message loop while it answers.
    std::optional<std::string> read (int maxMs)
    {
        XConvertSelection (display, clipboard, utf8, property, window, CurrentTime);
        XFlush (display);
        std::optional<std::string> text;
        bool done = false;

        pumpUntil (
            [&]
            {
                while (! done && XPending (display) > 0)
                {
                    XEvent e;
                    XNextEvent (display, &e);

                    if (e.type == SelectionRequest)
                        refuse (e.xselectionrequest);

                    if (e.type != SelectionNotify)
                        continue;

                    done = true;

                    if (e.xselection.property == 0)
                        continue;

                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char* data = nullptr;

                    if (XGetWindowProperty (display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                                            &format, &count, &after, &data) == 0 &&
                        data != nullptr)
                    {
                        text = std::string (reinterpret_cast<const char*> (data), count);
                        XFree (data);
                    }
                }

                return done;
            },
            maxMs);

        return text;
    }

private:
    // This client offers nothing; a request for its selection gets an empty answer.
    void refuse (const XSelectionRequestEvent& r)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = 0;
        reply.xselection.time = r.time;
        XSendEvent (display, r.requestor, False, 0, &reply);
        XFlush (display);
    }

    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, property = 0;
};
} // namespace testsupport
