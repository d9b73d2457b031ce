// One lettered snapshot register of the compare cell: click, right-click, drag source and drop target.
#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marrowind::appkit::chrome
{
class RegisterButton : public juce::TextButton, public juce::DragAndDropTarget
{
public:
    static constexpr const char* dragPrefix = "marrowind.appkit.chrome/register:";

    RegisterButton (int index, ChromeTheme theme);

    // The register a drag description names, or -1 when it is not a register drag.
    static int registerOfDrag (const juce::var& description);

    std::function<void()> onRightClick;
    std::function<void (int from, int to)> onDrop;

    int getIndex() const noexcept { return index; }
    void setHistoryDot (bool shown);
    bool hasHistoryDot() const noexcept { return historyDot; }
    bool isDropHover() const noexcept { return dropHover; }
    bool isDragging() const noexcept { return dragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool over, bool down) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

private:
    ChromeTheme theme;
    float fontHeight = 12.5f;
    int index;
    bool dragging = false;
    bool historyDot = false;
    bool dropHover = false;
};
} // namespace marrowind::appkit::chrome
