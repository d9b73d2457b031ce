// A look whose menu entries take the characters their font lacks from a fallback face.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
// Entries whose text the menu font draws are drawn by the base class unchanged; others draw the same background,
// tick, arrow and shortcut, and their text in runs across the fallback faces, placed and cut as the base does.
class FallbackMenuLook : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
};
} // namespace marrowind::appkit::chrome
