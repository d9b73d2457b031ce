// The preset cell's previous and next chevrons.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
class StepArrow : public juce::Button
{
public:
    StepArrow (ChromeTheme theme, bool next);

    bool isNext() const noexcept { return next; }
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    ChromeTheme theme;
    bool next;
};
} // namespace marrowind::appkit::chrome
