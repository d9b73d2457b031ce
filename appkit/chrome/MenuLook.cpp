// The header's pop-up menu look: chrome typeface, tracked section headers, theme colours.
#include "appkit/chrome/MenuLook.h"

#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FallbackFaces.h"
#include "appkit/chrome/FitText.h"

namespace marrowind::appkit::chrome
{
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
    applyMenuColours (*this, { theme.background.brighter (0.25f), theme.text, theme.textDim,
                               theme.accent.withAlpha (0.35f), juce::Colour (0xffffffff) });
}

juce::Font MenuLook::getPopupMenuFont()
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getPopupMenuFont();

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
    r = r.withSizeKeepingCentre (r.getWidth(), (int)((float)r.getHeight() * 0.8f));
    g.drawFittedText (sectionName, r, juce::Justification::bottomLeft, 1);
}

void drawPopupMenuItemWithFallback (juce::LookAndFeel_V4& look, juce::Graphics& g, const juce::Rectangle<int>& area,
                                    bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                    bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* icon, const juce::Colour* textColour)
{
    auto font = look.getPopupMenuFont();

    if (isSeparator || ! needsFallback (text, font))
    {
        look.LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                text, shortcutKeyText, icon, textColour);
        return;
    }

    look.LookAndFeel_V4::drawPopupMenuItem (g, area, false, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                            shortcutKeyText, icon, textColour);

    // The text box the base class uses: after the tick column, before the submenu arrow.
    auto r = area.reduced (1);
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    const auto maxFontHeight = (float)r.getHeight() / 1.3f;
    const auto arrowWidth = (int)(0.6f * font.getAscent());

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    r.removeFromLeft (juce::roundToInt (maxFontHeight));

    if (icon != nullptr)
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    if (hasSubMenu)
        r.removeFromRight (arrowWidth);

    r.removeFromRight (3);

    const auto colour = isHighlighted && isActive
                            ? look.findColour (juce::PopupMenu::highlightedTextColourId)
                            : (textColour != nullptr ? *textColour : look.findColour (juce::PopupMenu::textColourId))
                                  .withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    const auto shown = fitWithEllipsis (text, (float)r.getWidth(),
                                        [&font] (const juce::String& s) { return trackedWidth (s, font, 0.0f); });
    g.setColour (colour);
    drawTracked (g, shown, r.toFloat(), font, 0.0f, juce::Justification::centredLeft);
}

void idealPopupMenuItemSizeWithFallback (juce::LookAndFeel_V4& look, const juce::String& text, bool isSeparator,
                                         int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    look.LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth,
                                                    idealHeight);
    auto font = look.getPopupMenuFont();

    if (isSeparator || ! needsFallback (text, font))
        return;

    if (standardMenuItemHeight > 0 && font.getHeight() > (float)standardMenuItemHeight / 1.3f)
        font.setHeight ((float)standardMenuItemHeight / 1.3f);

    idealWidth += juce::roundToInt (trackedWidth (text, font, 0.0f) - font.getStringWidthFloat (text));
}

void MenuLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                  bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                  const juce::String& text, const juce::String& shortcutKeyText,
                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    drawPopupMenuItemWithFallback (*this, g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                   shortcutKeyText, icon, textColour);
}

void MenuLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                          int& idealWidth, int& idealHeight)
{
    idealPopupMenuItemSizeWithFallback (*this, text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}
} // namespace marrowind::appkit::chrome
