// The brand tab's filled shape.
#include "appkit/chrome/BrandBlister.h"

#include "appkit/chrome/BrandOutline.h"

namespace marrowind::appkit::chrome
{
// Fills a shape bounded below by brandOutline's points and above by the component's top edge, and
// stretches one framed child over its whole area. Clicks pass through the shape itself but still
// reach the child. The child is not owned, so a listener registration tracks its lifetime.
BrandBlister::BrandBlister (HeaderGeometry g, ChromeTheme t) : geometry (g), theme (std::move (t))
{
    setInterceptsMouseClicks (false, true);
}

BrandBlister::~BrandBlister()
{
    if (framed != nullptr)
        framed->removeComponentListener (this);
}

void BrandBlister::setFramed (juce::Component* content)
{
    if (framed != nullptr)
        framed->removeComponentListener (this);

    framed = content;

    if (framed != nullptr)
    {
        framed->addComponentListener (this);
        addAndMakeVisible (*framed);
        // The tab may already have its final size, so the new child is fitted now instead of at
        // the next resize.
        resized();
    }
}

void BrandBlister::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto points = brandOutline (w, (float)getHeight(), geometry.stripHeight, geometry.leftShoulder);
    juce::Path shape;
    shape.startNewSubPath (points.front());

    for (size_t i = 1; i < points.size(); ++i)
        shape.lineTo (points[i]);

    shape.lineTo (w, 0.0f);
    shape.lineTo (0.0f, 0.0f);
    shape.closeSubPath();
    g.setColour (theme.background);
    g.fillPath (shape);
}

void BrandBlister::resized()
{
    if (framed != nullptr)
        framed->setBounds (getLocalBounds());
}

// Forgets a child destroyed first, so resized and the destructor don't touch a dead component.
void BrandBlister::componentBeingDeleted (juce::Component& c)
{
    if (&c == framed)
        framed = nullptr;
}
} // namespace marrowind::appkit::chrome
