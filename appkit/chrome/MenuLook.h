// The look of the header's pop-up menus, and a helper that sets any look's menu colours.
#pragma once

#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/FallbackMenuLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
struct MenuColours
{
    juce::Colour background;
    juce::Colour text;
    juce::Colour headerText;
    juce::Colour highlightedBackground;
    juce::Colour highlightedText;
};

void applyMenuColours (juce::LookAndFeel& look, const MenuColours& colours);

class MenuLook : public FallbackMenuLook
{
public:
    explicit MenuLook (const ChromeTheme& theme);

    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

private:
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f;
};
} // namespace marrowind::appkit::chrome
