// The preset cell: previous and next arrows, the preset's name and its modified dot.
#pragma once

#include "appkit/PresetMenu.h"
#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/FlatItem.h"
#include "appkit/chrome/StepArrow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marrowind::appkit::chrome
{
class PresetSlotCell : public juce::Component
{
public:
    explicit PresetSlotCell (ChromeTheme theme);

    // The width a name button of this cell needs for the name and detail, plus 4.
    int measureWidth (const juce::String& name, const juce::String& detail) const;

    // Set by the header's layout.
    void setAllottedWidth (int width) { allottedWidth = width; }
    int getAllottedWidth() const noexcept { return allottedWidth; }

    StepArrow& getPreviousArrow() noexcept { return previous; }
    StepArrow& getNextArrow() noexcept { return next; }
    FlatItem& getNameButton() noexcept { return name; }
    int getNameWidth() const noexcept { return nameWidth; }
    int getDotX() const noexcept { return dotX; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // Written by the owner, which then lays the cell out and repaints it.
    std::function<void (juce::Component&)> onMenu;
    std::function<void (const presetmenu::Step&)> onStep;
    presetmenu::Model model;
    bool measured = false;
    int preferredWidth = 0;
    int requiredWidth = 0;

private:
    void step (bool forward);

    ChromeTheme theme;
    StepArrow previous, next;
    FlatItem name;
    int allottedWidth = 48;
    int nameWidth = 0;
    int dotX = 0;
};
} // namespace marrowind::appkit::chrome
