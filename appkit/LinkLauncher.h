// Opens an https link in the default browser without passing it through a shell.
#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace marrowind::appkit
{
// An https link of plain URL characters with a host, at most 2048 bytes.
bool isOpenableLink (std::string_view url) noexcept;

// Message thread. Refuses links that are not openable; on Linux runs xdg-open with the link as its one argument.
bool openLink (const juce::String& url);
} // namespace marrowind::appkit
