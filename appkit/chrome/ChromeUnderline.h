// The hairline along the strip's bottom edge and around the brand tab.
#pragma once

#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/HeaderGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
class ChromeUnderline : public juce::Component, private juce::ComponentListener
{
public:
    ChromeUnderline (juce::Component* tab, HeaderGeometry geometry, ChromeTheme theme);
    ~ChromeUnderline() override;

    void paint (juce::Graphics&) override;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* tab;
    HeaderGeometry geometry;
    ChromeTheme theme;
};
} // namespace marrowind::appkit::chrome
