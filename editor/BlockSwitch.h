// An effect block's on-switch, drawn as its name in the block's colour.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BlockSwitch : public juce::ToggleButton
{
public:
    BlockSwitch();

    // The word's colour for the state: the tick colour when on, grey when off, brighter under the mouse.
    juce::Colour wordColour (bool highlighted, bool down) const;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
