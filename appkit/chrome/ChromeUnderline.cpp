// The hairline that outlines the strip and the brand tab.
#include "appkit/chrome/ChromeUnderline.h"

#include "appkit/chrome/BrandOutline.h"

namespace marrowind::appkit::chrome
{
// Strokes one hairline along the strip and round a tab component that it does not own. It listens
// to the tab: a move or resize triggers a repaint, where the bounds are read afresh, and deletion
// clears the pointer, after which paint and the destructor leave the tab alone.
ChromeUnderline::ChromeUnderline (juce::Component* t, HeaderGeometry g, ChromeTheme th)
    : tab (t), geometry (g), theme (std::move (th))
{
    setInterceptsMouseClicks (false, false);

    if (tab != nullptr)
        tab->addComponentListener (this);
}

ChromeUnderline::~ChromeUnderline()
{
    if (tab != nullptr)
        tab->removeComponentListener (this);
}

void ChromeUnderline::paint (juce::Graphics& g)
{
    if (tab == nullptr)
        return;

    // The tab's bounds are in its parent's coordinates, so they are converted from the parent's
    // space, not the tab's own.
    const auto b = getLocalArea (tab->getParentComponent(), tab->getBounds()).toFloat();
    const auto s = geometry.stripHeight;
    auto points = brandOutline (b.getWidth(), b.getHeight(), s, geometry.leftShoulder);
    juce::Path line;

    if (geometry.leftShoulder || b.getX() > 0.0f)
    {
        // Begins at the left edge or further left: a tab at x = 30 gives 0, one at x = -5 gives
        // -5.
        line.startNewSubPath (juce::jmin (b.getX(), 0.0f), s);
    }
    else
    {
        // The straight left edge is left out: the line starts at the tab's bottom.
        points.erase (points.begin());
        line.startNewSubPath (b.getX(), b.getY() + b.getHeight() - 1.0f);
    }

    for (const auto& p : points)
        line.lineTo (p.translated (b.getX(), b.getY()));

    line.lineTo ((float)getWidth(), s);
    g.setColour (theme.hairline);
    g.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void ChromeUnderline::componentMovedOrResized (juce::Component&, bool, bool)
{
    repaint();
}

void ChromeUnderline::componentBeingDeleted (juce::Component& c)
{
    if (&c == tab)
        tab = nullptr;
}
} // namespace marrowind::appkit::chrome
