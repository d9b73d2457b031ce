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

    // What lies behind the display: a painter in the parent's coordinates and a key of what else that drawing
    // depends on. drawBackdrop draws it into the parent's context from a kept picture, redrawn only when the
    // bounds, the scale or the key change; false (nothing drawn) off whole-number pixel scales.
    void setBackdrop (std::function<void (juce::Graphics&)> paintBehind, std::function<juce::int64()> key);
    bool drawBackdrop (juce::Graphics& parentContext);
    int backdropRenders = 0;

    bool on = false;
    float phase = 0.0f;
    float glow = 0.84f;
    juce::Random random;

private:
    std::function<void (juce::Graphics&)> paintBehind;
    std::function<juce::int64()> backdropKey;
    juce::Image backdrop;
    juce::Rectangle<int> backdropBounds;
    float backdropScale = 0.0f;
    juce::int64 backdropKeyShown = 0;
};
