// Fonts and measured widths of the chrome's small texts.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_graphics/juce_graphics.h>

namespace marrowind::appkit::chrome
{
// The theme's typeface at the height, or the default face at that height in the given style.
juce::Font themeFont (const ChromeTheme& theme, float height, int fallbackStyle = juce::Font::plain);
} // namespace marrowind::appkit::chrome
