// A small square button that strokes a line glyph instead of text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit
{
class IconButton : public juce::Button
{
public:
    enum class Icon
    {
        FullScreen,
        ExitFullScreen
    };

    explicit IconButton (Icon icon);

    // The glyph in its 24 x 24 design square.
    static juce::Path glyphPath (Icon icon);

    // The shared drawing of glyph buttons: the hover fill, then the glyph mapped centred into the bounds
    // inset by a fifth of the shorter side, stroked 2 glyph units wide or filled.
    static void paintGlyphButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::Path& glyph,
                                  juce::Colour colour, bool enabled, bool highlighted, bool down, bool filled);

    juce::Colour glyphColour{ 0xffc0c0c8u };
    const Icon icon;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace marrowind::appkit
