// Second X clients for clipboard tests: one takes the selections and reads what others offer, one offers a text.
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

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace testsupport
{
// A connection of its own; a busy server may turn a new client away for a moment.
inline Display* openTestDisplay()
{
    Display* display = nullptr;
    for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt)
        if ((display = XOpenDisplay (nullptr)) == nullptr)
            juce::Thread::sleep (20);
    return display;
}

// Answers a selection request: with the property the text was put in, or 0 for a refusal.
inline void sendSelectionReply (Display* display, const XSelectionRequestEvent& r, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent (display, r.requestor, False, 0, &reply);
    XFlush (display);
}

class ExternalClipboard
{
public:
    ExternalClipboard() : display (openTestDisplay())
    {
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
    void refuse (const XSelectionRequestEvent& r) { sendSelectionReply (display, r, 0); }

    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, property = 0;
};
// Another application holding one selection (PRIMARY or CLIPBOARD) with a text, answering requests for it on a
// thread of its own until it is destroyed, when the selection is left without an owner.
class SelectionOffer
{
public:
    SelectionOffer (const char* selectionName, std::string offered)
        : text (std::move (offered)), display (openTestDisplay())
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        selection = XInternAtom (display, selectionName, False);
        utf8 = XInternAtom (display, "UTF8_STRING", False);
        targets = XInternAtom (display, "TARGETS", False);
        XSetSelectionOwner (display, selection, window, CurrentTime);
        XSync (display, False);
        owns = XGetSelectionOwner (display, selection) == window;
        server = std::thread ([this] { serve(); });
    }

    ~SelectionOffer()
    {
        stop = true;
        if (server.joinable())
            server.join();
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool available() const { return display != nullptr && owns; }

private:
    void serve()
    {
        while (! stop)
        {
            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);
                if (e.type == SelectionRequest)
                    answer (e.xselectionrequest);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void answer (const XSelectionRequestEvent& r)
    {
        Atom answered = 0;
        if (r.selection == selection && (r.target == utf8 || r.target == XA_STRING))
        {
            XChangeProperty (display, r.requestor, r.property, r.target, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (text.data()), (int)text.size());
            answered = r.property;
        }
        else if (r.selection == selection && r.target == targets)
        {
            const Atom offered[] = { utf8, XA_STRING };
            XChangeProperty (display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (offered), 2);
            answered = r.property;
        }
        sendSelectionReply (display, r, answered);
    }

    std::string text;
    Display* display = nullptr;
    Window window = 0;
    Atom selection = 0, utf8 = 0, targets = 0;
    std::atomic<bool> stop{ false };
    bool owns = false;
    std::thread server;
};
} // namespace testsupport
