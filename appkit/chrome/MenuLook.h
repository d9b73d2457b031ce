// The look of the header's pop-up menus, and a helper that sets any look's menu colours.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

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

// A menu entry as the look's base class draws it, except that characters its menu font lacks come from a
// fallback face (the text then placed and cut to the entry as the base class would).
void drawPopupMenuItemWithFallback (juce::LookAndFeel_V4& look, juce::Graphics&, const juce::Rectangle<int>& area,
                                    bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                    bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* icon, const juce::Colour* textColour);
// The base class's entry size, with the width of such text as drawn.
void idealPopupMenuItemSizeWithFallback (juce::LookAndFeel_V4& look, const juce::String& text, bool isSeparator,
                                         int standardMenuItemHeight, int& idealWidth, int& idealHeight);

class MenuLook : public juce::LookAndFeel_V4
{
public:
    explicit MenuLook (const ChromeTheme& theme);

    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    // Entries with characters the chrome typeface lacks draw them from a fallback face.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

private:
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f;
};
} // namespace marrowind::appkit::chrome
