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

    // Paints what lies behind the display, in the parent's coordinates; setting it makes the display opaque.
    // At whole-number pixel scales that picture is kept and redrawn only when the bounds, the scale or the
    // key (what else the parent's drawing there depends on) change.
    void setBackdrop (std::function<void (juce::Graphics&)> paintBehind, std::function<juce::int64()> key);
    int backdropRenders = 0;

    bool on = false;
    float phase = 0.0f;
    float glow = 0.84f;
    juce::Random random;

private:
    void paintBackdrop (juce::Graphics& g);

    std::function<void (juce::Graphics&)> paintBehind;
    std::function<juce::int64()> backdropKey;
    juce::Image backdrop;
    juce::Rectangle<int> backdropBounds;
    float backdropScale = 0.0f;
    juce::int64 backdropKeyShown = 0;
};
