// Window-system events that Xlib has read off the connection but nobody has handled yet.
#pragma once

namespace marrowind::appkit
{
// Handles the X events Xlib already holds in its queue. JUCE handles X events only when the connection's file
// descriptor turns readable, but any Xlib call that reads replies (a paint waiting for its completion, say) moves
// the events that came with them into Xlib's queue, where they wait for the next byte from the server: in a host's
// loop, with nothing more arriving, a mouse release can wait for ever. Call it from a timer on the message thread;
// it does nothing elsewhere or without a display.
void dispatchQueuedWindowEvents();
} // namespace marrowind::appkit
