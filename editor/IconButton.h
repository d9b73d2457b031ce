// The editor's own glyph button: the settings cog.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IconButton : public juce::Button
{
public:
    enum class Icon
    {
        Settings
    };

    explicit IconButton (Icon icon = Icon::Settings);

    // The glyph in its 24 x 24 design square, filled with the even-odd rule.
    static juce::Path glyphPath (Icon icon);

    juce::Colour glyphColour{ 0xffc0c0c8u };
    const Icon icon;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
