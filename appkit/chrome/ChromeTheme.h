// The palette, typeface and tracking that every chrome widget copies.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marrowind::appkit::chrome
{
struct ChromeTheme
{
    juce::Colour background{ 0xff0e1014u };
    juce::Colour hairline{ 0x12ffffffu };
    juce::Colour accent{ 0xff9778ffu };
    juce::Colour signal{ 0xffff8a3du };
    juce::Colour text{ 0xffd8d8d8u };
    juce::Colour textDim{ 0x99ffffffu };
    juce::Colour textBright{ 0xffffffffu };
    juce::Typeface::Ptr typeface;
    // Letter spacing as a fraction of the font height.
    float tracking = 0.0f;
};
} // namespace marrowind::appkit::chrome
