// The compare cell's undo and redo arrows.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome::detail
{
class HistoryArrowButton : public juce::TextButton
{
public:
    HistoryArrowButton (ChromeTheme theme, bool redo);

    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    ChromeTheme theme;
    bool redo;
};
} // namespace marrowind::appkit::chrome::detail
