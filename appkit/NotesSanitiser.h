// Makes release notes from a server safe to show: bounded, well-formed, without controls or direction marks.
#pragma once

#include <string>
#include <string_view>

namespace marrowind::appkit
{
inline constexpr int maxNoteCodePoints = 1000;

std::string sanitiseNotes (std::string_view utf8);
} // namespace marrowind::appkit
