// The header's pop-up menu look: chrome typeface, tracked section headers, theme colours.
#include "appkit/chrome/MenuLook.h"

#include "appkit/chrome/ChromeTypeface.h"

namespace marrowind::appkit::chrome
{
// Gives popup menus the theme's colours, typeface and tracking. applyMenuColours works on any
// look, and the MenuLook constructor uses it on itself. The typeface and tracking are copied at
// construction, so a later change to the theme does not reach an existing look.
void applyMenuColours (juce::LookAndFeel& look, const MenuColours& c)
{
    look.setColour (juce::PopupMenu::backgroundColourId, c.background);
    look.setColour (juce::PopupMenu::textColourId, c.text);
    look.setColour (juce::PopupMenu::headerTextColourId, c.headerText);
    look.setColour (juce::PopupMenu::highlightedBackgroundColourId, c.highlightedBackground);
    look.setColour (juce::PopupMenu::highlightedTextColourId, c.highlightedText);
}

MenuLook::MenuLook (const ChromeTheme& theme) : typeface (theme.typeface), tracking (theme.tracking)
{
    // The values follow the field order of MenuColours; all are colours, so a swapped pair would
    // still compile.
    applyMenuColours (*this, { theme.background.brighter (0.25f), theme.text, theme.textDim,
                               theme.accent.withAlpha (0.35f), juce::Colour (0xffffffff) });
}

juce::Font MenuLook::getPopupMenuFont()
{
    // Without a typeface both overrides defer to the base, and the tracking goes unused.
    if (typeface == nullptr)
        return LookAndFeel_V4::getPopupMenuFont();

    // The inherited fallback drawing and measuring use this font as well, so a change here alters
    // entry widths too.
    return fontWithTypeface (typeface, 14.0f).withExtraKerningFactor (tracking);
}

void MenuLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           const juce::String& sectionName)
{
    if (typeface == nullptr)
    {
        LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, sectionName);
        return;
    }

    g.setFont (fontWithTypeface (typeface, 12.0f).withExtraKerningFactor (tracking));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    auto r = area.withTrimmedLeft (12).withTrimmedRight (4);
    // Keeps the width and the centre but takes 80% of the height: a header 20 high gets a box of
    // 16, lifting the bottom-aligned text by 2.
    r = r.withSizeKeepingCentre (r.getWidth(), (int)((float)r.getHeight() * 0.8f));
    g.drawFittedText (sectionName, r, juce::Justification::bottomLeft, 1);
}
} // namespace marrowind::appkit::chrome
