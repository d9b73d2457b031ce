// The header toolbar's pill toggle.
#include "editor/ui/HeaderToggle.h"

namespace kestrune::ui
{
HeaderToggle::HeaderToggle()
{
    setClickingTogglesState (true);
}

// Centres the pill in the button, with at least 2 px free at each side and 3 px above and below. A
// button 60 px wide and 30 px high with the default ideal width gives ih 24, aw 56, iw 26 and a
// left edge at 17.
juce::Rectangle<float> HeaderToggle::pillArea() const
{
    const auto b = getLocalBounds().toFloat();
    const auto ih = juce::jmax (0.0f, b.getHeight() - 6.0f);
    const auto aw = juce::jmax (0.0f, b.getWidth() - 4.0f);
    // The ideal width yields to the room there is, so a long text cannot push the pill past the
    // bounds.
    const auto iw = juce::jmin (getIdealWidth (ih), aw);
    return { b.getX() + 2.0f + (aw - iw) / 2.0f, b.getY() + 3.0f, iw, ih };
}

void HeaderToggle::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto pill = pillArea();
    const bool on = getToggleState();
    juce::Colour outline, glyph;

    if (on)
    {
        g.setColour (accent.withAlpha (down ? 0.32f : 0.2f));
        g.fillRoundedRectangle (pill, 4.0f);
        outline = accent;
        glyph = text;
    }
    else
    {
        const auto base = over ? text : dim;
        outline = base.withAlpha (over ? 0.55f : 0.35f);
        glyph = base;
    }

    g.setColour (outline);
    // The half-pixel inset keeps the 1 px stroke inside the pill.
    g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (0.0f, pill.getWidth() - 1.0f),
                            juce::jmax (0.0f, pill.getHeight() - 1.0f), 4.0f, 1.0f);
    drawGlyph (g, pill, glyph, on);
}
} // namespace kestrune::ui
