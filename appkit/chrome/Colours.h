// The kit's fixed colours.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marrowind::appkit::colours
{
// Opaque ARGB colours, declared inline so that all sources including this header share one object
// of each.
inline const juce::Colour violet{ 0xff9778ffu };
inline const juce::Colour lilac{ 0xffb9a6ffu };
inline const juce::Colour orange{ 0xffff8a3du };
inline const juce::Colour lavender{ 0xffac93ffu };
} // namespace marrowind::appkit::colours
