// The tempo box: the standalone application's own tempo, dragged or typed, or the host's tempo shown only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TempoField : public juce::Slider
{
public:
    TempoField();

    // The tempo text: a whole number when within 0.05 of one, else one decimal (the suffix " BPM" follows).
    static juce::String tempoText (double bpm);

    // Shows the host's tempo: a wide range, no typing, no dragging, dimmed text and outline.
    void switchToHostMode();

    // Default face at 14 px, centred, in the field's text colour, without outline or background.
    void styleValueBox();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;

    bool hostTempo = false;
};
