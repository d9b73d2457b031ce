// The header bar's construction, layout and hit test.
#include "appkit/chrome/ProductHeader.h"

#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/Colours.h"

#include <cmath>

namespace marrowind::appkit::chrome
{
namespace
{
// Builds the header from a brand tab, compare cell, preset cell and underline, plus components
// that callers place in slots. All placement happens in resized, which works inwards from the
// right edge: slots first, then the brand tab at the left, then the two cells in the space
// between. Setting, showing, hiding or deleting a slot component leads back to resized, so the
// layout follows the slots.
ChromeTheme completed (ChromeTheme t)
{
    // Typeface and tracking are replaced together, so tracking passed without a typeface is
    // dropped.
    if (t.typeface == nullptr)
    {
        t.typeface = chromeTypeface();
        t.tracking = 0.06f;
    }

    return t;
}
} // namespace

ProductHeader::ProductHeader (const BrandInfo& brand, BrandMark::Painter painter, ChromeTheme t, HeaderGeometry g)
    : theme (completed (std::move (t))), geometry (g)
{
    // From here on the completed member theme is used, since t has been moved from.
    brandMark = std::make_unique<BrandMark> (brand, std::move (painter));
    brandTab = std::make_unique<BrandBlister> (geometry, theme);
    compareCell = std::make_unique<CompareCell> (registerCount, theme);
    presetCell = std::make_unique<PresetSlotCell> (theme);
    // Takes a plain pointer to the brand tab, which must therefore exist first.
    underline = std::make_unique<ChromeUnderline> (brandTab.get(), geometry, theme);
    menuLook = std::make_unique<MenuLook> (theme);

    brandTab->setFramed (brandMark.get());
    brandMark->setLogoX ((geometry.leftShoulder ? 42.0f : 0.0f) + 5.0f);
    brandMark->setColours (colours::lavender, juce::Colour (0xffffffff));
    brandMark->setTint (juce::Colour (0xffffffff));
    brandMark->setHoverColours (colours::lavender, colours::orange);
    brandMark->setLayout (BrandMark::Layout::header);

    addAndMakeVisible (*brandTab);
    addAndMakeVisible (*compareCell);
    addAndMakeVisible (*presetCell);
    addAndMakeVisible (*underline);
}

ProductHeader::~ProductHeader()
{
    // Slot components belong to the caller and may outlive the header, so they must stop notifying
    // it.
    for (auto& s : slots)
        if (s.component != nullptr)
            s.component->removeComponentListener (this);
}

void ProductHeader::setSlot (int index, juce::Component* component, int width)
{
    if (index < 0 || index >= numSlots)
        return;

    auto& slot = slots[(size_t)index];

    // Passing the component already in the slot skips both blocks and changes only the width.
    if (slot.component != nullptr && slot.component != component)
    {
        slot.component->removeComponentListener (this);
        removeChildComponent (slot.component);
    }

    if (component != nullptr && component != slot.component)
    {
        addAndMakeVisible (*component);
        component->addComponentListener (this);
    }

    slot.component = component;
    slot.width = juce::jmax (width, 0);
    // A newly added child lies on top, so the underline is raised again, without taking focus.
    underline->toFront (false);
    resized();
}

int ProductHeader::brandWidth() const
{
    return (int)std::ceil (42.0f * (geometry.leftShoulder ? 2.0f : 1.0f) + 10.0f +
                           (float)brandMark->getIdealWidth ((int)geometry.brandHeight));
}

void ProductHeader::resized()
{
    const auto W = getWidth();
    const auto S = (int)geometry.stripHeight;
    const auto r = compareCell->getRegisterCount();
    const auto brand = brandWidth();

    const auto shown = [] (const Slot& s) { return s.component != nullptr && s.component->isVisible(); };

    auto right = W - 8;
    auto available = right;

    for (const auto& s : slots)
        if (shown (s))
            available -= s.width + 6;

    // Width 800 with one slot of 60 leaves 726 available; two registers and a brand of 132 then
    // give a room of 416 for the name.
    const auto room = available - 26 * r - brand - 126;
    auto nameWidth = juce::jmin (presetCell->preferredWidth, room);

    // The name never gets less than 48, even when the room is smaller or negative.
    if (nameWidth < 49)
        nameWidth = 48;

    // Zero or negative: a room of 30 against the minimum of 48 gives -18, and the brand tab slides
    // 18 pixels off the left edge.
    const auto overflow = room - nameWidth < 0 ? room - nameWidth : 0;

    if (nameWidth != presetCell->getAllottedWidth())
    {
        presetCell->setAllottedWidth (nameWidth);
        presetCell->resized();
    }

    bool placedSlot = false;

    // Runs backwards because right moves leftwards, so the highest shown index ends up at the
    // right edge.
    for (int i = numSlots - 1; i >= 0; --i)
    {
        const auto& s = slots[(size_t)i];

        if (! shown (s))
            continue;

        // Each slot is inset by 2 on both sides: with right at 792, a width of 60 covers 734 to
        // 790, and right becomes 726.
        s.component->setBounds (right - s.width + 2, 4, s.width - 4, S - 8);
        right -= s.width + 6;
        placedSlot = true;
    }

    brandTab->setBounds (overflow, 0, brand, (int)geometry.brandHeight);
    const auto leftEnd = overflow + brand;

    const auto compareWidth = compareCell->getIdealWidth();
    const auto presetWidth = nameWidth + 48;
    const auto sum = compareWidth + presetWidth;
    const auto p = right - leftEnd;
    auto q = sum + 14;

    if (p >= q)
        q = juce::jmin (sum + 40, p);

    // With a sum of 300, a space p of 500 gives a gap of 40, 320 gives 12, and 305 gives -3, which
    // becomes 0.
    auto gap = juce::jmin (p - 8, q) - sum;

    if (gap < 1)
        gap = 0;

    // Centres the two cells in the free space without starting left of the brand tab's end.
    auto start = juce::jmax (leftEnd, leftEnd + (p - sum - gap) / 2);

    // Keeps 8 pixels clear before the leftmost slot; coming last, this limit wins over the one
    // above.
    if (placedSlot)
        start = juce::jmin (start, right - (sum + gap) - 8);

    compareCell->setBounds (start, 0, compareWidth, S);
    presetCell->setBounds (start + compareWidth + gap, 0, presetWidth, S);
    underline->setBounds (getLocalBounds());
}

bool ProductHeader::hitTest (int x, int y)
{
    // The tab can reach below the strip, 50 against 34 by default. Beside it, clicks below the
    // strip pass through to whatever lies behind.
    return y < (int)geometry.stripHeight || brandTab->getBounds().contains (x, y);
}

void ProductHeader::paint (juce::Graphics& g)
{
    g.setColour (theme.background);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float)getWidth(), geometry.stripHeight));
}

void ProductHeader::componentVisibilityChanged (juce::Component&)
{
    resized();
}

void ProductHeader::componentBeingDeleted (juce::Component& c)
{
    // The pointer is cleared before the layout runs, so resized does not touch a component that is
    // being destroyed.
    for (auto& s : slots)
        if (s.component == &c)
            s.component = nullptr;

    resized();
}
} // namespace marrowind::appkit::chrome
