// The product's look-and-feel: the dark palette with its violet accent, knobs, faders, tick boxes and button fills.
#pragma once

#include "appkit/chrome/FallbackMenuLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A LookAndFeel_V4 whose menus and button texts fall back to other faces for characters their font lacks (IR names).
class KestruneLookAndFeel : public marrowind::appkit::chrome::FallbackMenuLook
{
public:
    // A button with this colour gets an accent outline over its background.
    enum ColourIds
    {
        accentOutlineColourId = 0x10B1F00
    };

    // The palette the constructor sets and the widgets share.
    static constexpr juce::uint32 windowBackground = 0xff0e0e10u;
    static constexpr juce::uint32 accent = 0xff7c4dffu;
    static constexpr juce::uint32 track = 0xff333338u;
    static constexpr juce::uint32 sliderBackground = 0xff2a2a2eu;
    static constexpr juce::uint32 text = 0xffd8d8d8u;
    static constexpr juce::uint32 textDisabled = 0xff70707au;
    static constexpr juce::uint32 valueDisabled = 0xff55555au;
    static constexpr juce::uint32 controlBackground = 0xff1b1b1fu;
    static constexpr juce::uint32 tickBoxBackground = 0xff202027u;

    KestruneLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    // Text the button font lacks characters for takes them from the fallback faces, on one line; a button with a
    // "kestTextIndent" property keeps that many pixels each side instead of the base class's indents.
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                      bool enabled, bool highlighted, bool down) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider& slider) override;
    // A vertical track and its thumb lie within 8 px of the track's centre line: a repaint that reaches neither
    // (the level meter beside a fader) draws nothing.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position, float minPosition,
                           float maxPosition, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    // Call-outs are opaque: nothing of the editor under them shows through.
    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                   juce::Image& cachedImage) override;
};
