// A flat text button: the preset cell's name, with an optional dimmed detail before it.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
class FlatItem : public juce::TextButton
{
public:
    FlatItem (ChromeTheme theme, float fontHeight, bool elide);

    void setDetail (const juce::String& newDetail);
    const juce::String& getDetail() const noexcept { return detail; }

    int getIdealWidth() const;
    // The name as painted in a button of that width: cut and ended by "..." when too wide.
    juce::String displayedName (float width) const;
    float textWidth (const juce::String& line) const;

    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::Font font() const;

    ChromeTheme theme;
    float fontHeight;
    bool elide;
    juce::String detail;
};
} // namespace marrowind::appkit::chrome
