// The push-pull and single-ended buttons, drawn as one or two tubes instead of text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrune::ui
{
class TubeClassButton : public juce::TextButton
{
public:
    TubeClassButton() = default;

    // Where tube i's 64 x 120 design space lies in the bounds, scaled by (H - 6) / 120.
    juce::AffineTransform tubeTransform (int i) const;

    int tubeCount = 1;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace kestrune::ui
