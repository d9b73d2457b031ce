// Copies text to the system clipboard and makes sure the claim has reached the display server.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit
{
// JUCE's X11 copy only queues the selection claim; reading back sends it and confirms the text,
// and a claim lost to another client in between is made again. False when the text did not stick.
bool copyTextToClipboard (const juce::String& text);
} // namespace marrowind::appkit
