// Stand-ins with the interfaces of the small look widgets until their own classes arrive.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Declares thin JUCE subclasses whose public fields hold state for their users; no code here draws
// from those fields or reacts when they change.
class LevelMeter : public juce::Component
{
public:
    float minDb = -60.0f, maxDb = 6.0f, level = 0.0f, peak = 0.0f;
    int holdTicks = 0;
};

class TubeDisplay : public juce::Component
{
public:
    bool on = false;
    float phase = 0.0f, glow = 0.84f;
    juce::Random random;
};

class CentreUnitSlider : public juce::Slider
{
public:
    // Empty until assigned, and calling an empty std::function throws, so test it first.
    std::function<double()> defaultValue;
};

class BlockSwitch : public juce::ToggleButton
{
};

class TempoField : public juce::Slider
{
public:
    TempoField()
    {
        setSliderStyle (juce::Slider::LinearBarVertical);
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
        // Has to precede setValue, which clips to the current range: the default of 0 to 10 would
        // turn 120 into 10. The step of 1 keeps tempos whole.
        setRange (40.0, 240.0, 1.0);
        setValue (120.0, juce::dontSendNotification);
        setTextValueSuffix (" BPM");
    }
    void styleValueBox() {}
    bool hostTempo = false;
};

class NoteBox : public juce::ComboBox
{
public:
    std::function<double()> tempo;
};

class IconButton : public juce::Button
{
public:
    IconButton() : juce::Button ("icon") {}
    juce::Colour glyphColour{ 0xffc0c0c8 };

protected:
    // juce::Button leaves this pure virtual, so the empty body is what allows an IconButton to be
    // created.
    void paintButton (juce::Graphics&, bool, bool) override {}
};

namespace kestrune::ui
{
class TubeClassButton : public juce::TextButton
{
public:
    int tubeCount = 1;
};

} // namespace kestrune::ui
