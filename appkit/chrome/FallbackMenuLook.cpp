// Menu entries whose characters the menu font lacks, drawn with fallback faces.
#include "appkit/chrome/FallbackMenuLook.h"

#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FallbackFaces.h"

namespace marrowind::appkit::chrome
{
// Draws and measures popup menu entries, asking needsFallback for each one whether the menu font
// can show its text. When it can, LookAndFeel_V4 does all the work; otherwise the base still
// handles everything except the text, which is drawn afterwards in a text box recomputed here.
// Both methods take their font from the virtual getPopupMenuFont, so a derived look's font governs
// the test, the width and the drawing alike.
void FallbackMenuLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    auto& look = *this;
    auto font = look.getPopupMenuFont();

    if (isSeparator || ! needsFallback (text, font))
    {
        look.LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                text, shortcutKeyText, icon, textColour);
        return;
    }

    // The empty string leaves the text box bare while the base draws the rest; passing the text
    // here would draw it twice.
    look.LookAndFeel_V4::drawPopupMenuItem (g, area, false, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                            shortcutKeyText, icon, textColour);

    // The text box the base class uses: after the tick column, before the submenu arrow.
    auto r = area.reduced (1);
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    // An area 28 high is 26 after the inset, which gives 20 both as the font cap and as the width
    // of the tick column.
    const auto maxFontHeight = (float)r.getHeight() / 1.3f;
    // Measured before the font is capped, so a shrunken font does not narrow the space kept for
    // the arrow.
    const auto arrowWidth = (int)(0.6f * font.getAscent());

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    r.removeFromLeft (juce::roundToInt (maxFontHeight));

    if (icon != nullptr)
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    if (hasSubMenu)
        r.removeFromRight (arrowWidth);

    r.removeFromRight (3);

    // An inactive entry never takes the highlight colour, and a given textColour yields to the
    // highlight.
    const auto colour = isHighlighted && isActive
                            ? look.findColour (juce::PopupMenu::highlightedTextColourId)
                            : (textColour != nullptr ? *textColour : look.findColour (juce::PopupMenu::textColourId))
                                  .withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    g.setColour (colour);
    drawTrackedFitted (g, text, r.toFloat(), font, 0.0f, juce::Justification::centredLeft);
}

void FallbackMenuLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                  int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    auto& look = *this;
    look.LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth,
                                                    idealHeight);
    auto font = look.getPopupMenuFont();

    if (isSeparator || ! needsFallback (text, font))
        return;

    if (standardMenuItemHeight > 0 && font.getHeight() > (float)standardMenuItemHeight / 1.3f)
        font.setHeight ((float)standardMenuItemHeight / 1.3f);

    // The base width already counts the text in the menu font, so only the difference is added:
    // 100 with text of 60 that really takes 72 becomes 112.
    idealWidth += juce::roundToInt (trackedWidth (text, font, 0.0f) - font.getStringWidthFloat (text));
}
} // namespace marrowind::appkit::chrome
