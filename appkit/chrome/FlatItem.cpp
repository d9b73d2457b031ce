// The flat name button of the preset cell.
#include "appkit/chrome/FlatItem.h"

#include "appkit/chrome/ChromeText.h"
#include "appkit/chrome/DrawTracked.h"
#include "appkit/chrome/FitText.h"

#include <cmath>

namespace marrowind::appkit::chrome
{
// Shows a name, centred, with an optional dimmed detail in front of it, separated by 0.45 of the
// font height. The name is the inherited button text and the detail is kept here. Ideal width,
// cutting and painting all measure through textWidth, with one font and tracking, so a button
// given its ideal width and the painted result agree to within rounding.
FlatItem::FlatItem (ChromeTheme t, float height, bool shouldElide)
    : theme (std::move (t)), fontHeight (height), elide (shouldElide)
{
}

void FlatItem::setDetail (const juce::String& newDetail)
{
    if (newDetail != detail)
    {
        detail = newDetail;
        repaint();
    }
}

juce::Font FlatItem::font() const
{
    return themeFont (theme, fontHeight);
}

float FlatItem::textWidth (const juce::String& line) const
{
    return line.isEmpty() ? 0.0f : trackedWidth (line, font(), theme.tracking);
}

int FlatItem::getIdealWidth() const
{
    const auto name = textWidth (getButtonText());
    // At font height 12 the space is 5.4, so a name of 50 and a detail of 20 give 75.4, returned
    // as 75.
    return (int)std::round (name + (detail.isNotEmpty() ? textWidth (detail) + 0.45f * fontHeight : 0.0f));
}

juce::String FlatItem::displayedName (float width) const
{
    const auto& name = getButtonText();

    if (! elide)
        return name;

    // The detail is never cut, so the name alone gives way. A detail wider than the button makes
    // room negative, and a name that is not empty is then reduced to the ellipsis.
    const auto room = width - (detail.isNotEmpty() ? textWidth (detail) + 0.45f * fontHeight : 0.0f);
    return fitWithEllipsis (name, room, [this] (const juce::String& line) { return textWidth (line); });
}

void FlatItem::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto b = getLocalBounds().toFloat();
    const auto colour = (over ? theme.text : theme.textDim).withAlpha (isEnabled() ? 1.0f : 0.4f);
    const auto f = font();
    const auto name = displayedName (b.getWidth());

    if (detail.isEmpty())
    {
        g.setColour (colour);
        drawTracked (g, name, b, f, theme.tracking, juce::Justification::centred);
        return;
    }

    const auto detailWidth = textWidth (detail);
    // Uses the width of the name as cut, so the visible pair is centred: in a width of 100, detail
    // 20 and name 50 start at 12.3 and 37.7.
    const auto total = detailWidth + 0.45f * fontHeight + textWidth (name);
    const auto start = b.getCentreX() - total / 2.0f;
    g.setColour (colour.withMultipliedAlpha (0.5f));
    drawTracked (g, detail, { start, b.getY(), detailWidth + 1.0f, b.getHeight() }, f, theme.tracking,
                 juce::Justification::centredLeft);
    g.setColour (colour);
    const auto nameX = start + detailWidth + 0.45f * fontHeight;
    // With a very wide detail nameX can pass the right edge, so the width is held at zero.
    drawTracked (g, name, { nameX, b.getY(), juce::jmax (0.0f, b.getRight() - nameX), b.getHeight() }, f,
                 theme.tracking, juce::Justification::centredLeft);
}
} // namespace marrowind::appkit::chrome
