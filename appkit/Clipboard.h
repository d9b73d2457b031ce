// The system clipboard: copies that are on the clipboard when the call returns, and reads of the clipboard alone.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit
{
// JUCE's X11 copy only queues the selection claim; reading back sends it and confirms the text,
// and a claim lost to another client in between is made again. False when the text did not stick.
bool copyTextToClipboard (const juce::String& text);

// The clipboard's text, or empty when there is none or it is longer than maxBytes of UTF-8. On X11 only the CLIPBOARD
// selection is read: JUCE's own read falls back to PRIMARY, which holds whatever is merely selected somewhere. The
// owner gets a bounded time to answer.
juce::String textFromClipboard (int maxBytes);
} // namespace marrowind::appkit
