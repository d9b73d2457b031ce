// Cutting a line of text to a width by measuring a few bounded prefixes.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace marrowind::appkit::chrome
{
using TextMeasure = std::function<float (const juce::String&)>;

// The text when it measures at most room; otherwise its longest start that, with trailing spaces trimmed and the
// ellipsis appended, measures at most room (just the ellipsis when none does). The measure is called about
// 2 log2 of the visible length times, and only on texts a little longer than what fits, so the cost follows the
// visible text whatever the full length. Widths are taken to grow with the text.
juce::String fitWithEllipsis (const juce::String& text, float room, const TextMeasure& measure,
                              const juce::String& ellipsis = "...");
} // namespace marrowind::appkit::chrome
