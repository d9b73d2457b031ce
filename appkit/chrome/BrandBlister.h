// The brand tab: the filled shape below the strip that frames the brand mark.
#pragma once

#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/HeaderGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
class BrandBlister : public juce::Component, private juce::ComponentListener
{
public:
    BrandBlister (HeaderGeometry geometry, ChromeTheme theme);
    ~BrandBlister() override;

    // The framed component is sized to the tab's bounds; not owned.
    void setFramed (juce::Component* content);
    const HeaderGeometry& getGeometry() const noexcept { return geometry; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void componentBeingDeleted (juce::Component&) override;

    HeaderGeometry geometry;
    ChromeTheme theme;
    juce::Component* framed = nullptr;
};
} // namespace marrowind::appkit::chrome
