// The outline of the brand tab that hangs below the header strip.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace marrowind::appkit::chrome
{
// From (0, stripHeight) down to the tab's bottom and back up to (width, stripHeight), in the tab's coordinates.
std::vector<juce::Point<float>> brandOutline (float width, float height, float stripHeight, bool leftShoulder);
} // namespace marrowind::appkit::chrome
