// The glowing tube pictogram of the power-amp row.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TubeDisplay : public juce::Component
{
public:
    TubeDisplay() = default;

    // The pictogram's box: at most 42 x 28, centred in the bounds inset 1 px at the sides and 2 px top and bottom.
    juce::Rectangle<float> pictogramBox() const;

    // One timer tick while the amp is on: the phase steps and the glow eases towards a flickering target in 0.5..1.
    void advanceGlow();

    void paint (juce::Graphics& g) override;

    bool on = false;
    float phase = 0.0f;
    float glow = 0.84f;
    juce::Random random;
};
