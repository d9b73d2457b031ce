// The built-in logo as a process-wide drawable.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

namespace marrowind::appkit::chrome
{
// A drawable made from SVG text, or null when the text does not parse as SVG.
std::unique_ptr<juce::Drawable> parseLogo (const void* svg, std::size_t size);

// The process-wide logo, made on first call and kept until exit; callers draw it or clone it, never own it.
// Null when the built-in SVG does not parse, in which case drawers skip the logo.
const juce::Drawable* logoDrawable();
} // namespace marrowind::appkit::chrome
