// The header's toolbar run: the DSP-load badge and the POW, FX, 2IR and bypass toggles side by side.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestrune::ui
{
class ToolbarRun : public juce::Component
{
public:
    static constexpr int numItems = 5;
    static constexpr int gap = 10;

    // Components are not owned; a null entry keeps its width and leaves its place empty.
    void setItems (const std::array<juce::Component*, numItems>& items, const std::array<int, numItems>& widths);

    int getItemWidth (int index) const { return widths[(size_t)index]; }
    juce::Component* getItem (int index) const { return items[(size_t)index]; }
    int totalWidth() const;

    void resized() override;

private:
    std::array<juce::Component*, numItems> items{};
    std::array<int, numItems> widths{ 26, 26, 26, 26, 26 };
};
} // namespace kestrune::ui
