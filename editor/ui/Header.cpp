// The product's header: theme, tooltips, callback forwarding and the toolbar run.
#include "editor/ui/Header.h"

#include "editor/AboutConfig.h"
#include "editor/ProductBrand.h"
#include "editor/ui/HeaderToggle.h"
#include "editor/ui/TextToggle.h"

#include <cmath>

namespace kestrune::ui
{
// Wraps a ProductHeader that fills the component and does the visible work. The constructor builds
// it with the theme and geometry and routes its cell events to the callbacks struct. setToolbar
// later styles and sizes the toolbar items, then hands the run to the header. Layout and hit
// testing are passed straight to the wrapped header.
marrowind::appkit::chrome::ChromeTheme Header::headerTheme()
{
    marrowind::appkit::chrome::ChromeTheme t;
    t.background = juce::Colour (0xff1d1d23);
    t.hairline = juce::Colour (0x1affffff);
    t.accent = juce::Colour (0xff9778ff);
    t.signal = juce::Colour (0xffff8822);
    t.text = juce::Colour (0xffd8d8d8);
    t.textDim = juce::Colour (0x8cffffff);
    t.textBright = juce::Colour (0xffffffff);
    return t;
}

marrowind::appkit::chrome::HeaderGeometry Header::headerGeometry()
{
    return { 34.0f, 50.0f, false };
}

int Header::badgeWidth()
{
    // Rounding up and adding 2 pixels keeps the measured text from being cut by a fractional
    // width.
    return (int)std::ceil (juce::Font (11.0f, juce::Font::bold).getStringWidthFloat ("8888 smp  100.0%")) + 2;
}

Header::Header()
{
    productHeader = std::make_unique<marrowind::appkit::chrome::ProductHeader> (
        brandInfo,
        [] (juce::Graphics& g, juce::Rectangle<float> area, bool)
        { about::drawProductIcon (g, area.getCentreX(), area.getCentreY(), area.getWidth()); },
        headerTheme(), headerGeometry());
    productHeader->getBrandMark().setTitle ("Tonvessel");
    addAndMakeVisible (*productHeader);

    // Each handler looks up its callback when the event arrives, so callbacks can be assigned or
    // replaced after construction, and an empty one is skipped. Capturing this is sound because
    // the header owning the handlers is itself owned here.
    auto& compare = productHeader->getCompareCell();
    compare.handlers.onSelect = [this] (int i)
    {
        if (callbacks.onSnapshotSelect)
            callbacks.onSnapshotSelect (i);
    };
    compare.handlers.onCopy = [this] (int from, int to)
    {
        if (callbacks.onSnapshotCopy)
            callbacks.onSnapshotCopy (from, to);
    };
    compare.handlers.onUndo = [this]
    {
        if (callbacks.onHistoryUndo)
            callbacks.onHistoryUndo();
    };
    compare.handlers.onRedo = [this]
    {
        if (callbacks.onHistoryRedo)
            callbacks.onHistoryRedo();
    };
    compare.handlers.onMenu = [this] (int i)
    {
        if (callbacks.onSnapshotMenu)
            callbacks.onSnapshotMenu (i);
    };

    auto& preset = productHeader->getPresetCell();
    preset.onMenu = [this] (juce::Component& anchor)
    {
        if (callbacks.onPresetMenu)
            callbacks.onPresetMenu (anchor);
    };
    preset.onStep = [this] (const marrowind::appkit::presetmenu::Step& step)
    {
        if (callbacks.onPresetStep)
            callbacks.onPresetStep (step);
    };

    // The bytes are UTF-8, so they go through CharPointer_UTF8; the plain char pointer constructor
    // of juce::String expects ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    // Letter and key come from the same index: register 0 reads Snapshot A, key 1.
    for (int i = 0; i < compare.getRegisterCount(); ++i)
        compare.getRegister (i).setTooltip ("Snapshot " + juce::String::charToString ((juce::juce_wchar) ('A' + i)) +
                                            "  (key " + juce::String (i + 1) + ")   " + dot +
                                            "  right-click: copy / paste   " + dot + "  drag onto another to copy");

    preset.getNameButton().setTooltip ("The preset: click for Default, the factory's, yours, save, export and import");
    preset.getPreviousArrow().setTooltip ("The previous preset");
    preset.getNextArrow().setTooltip ("The next preset");
}

// Members are destroyed in reverse order of declaration, so productHeader goes first, while the
// toolbar whose address it was given still exists.
Header::~Header() = default;

void Header::setToolbar (juce::Component* badge, juce::Component* pow, juce::Component* fx, juce::Component* twoIrs,
                         juce::Component* bypass)
{
    const auto& theme = productHeader->getTheme();
    const std::array<juce::Component*, ToolbarRun::numItems> items{ badge, pow, fx, twoIrs, bypass };

    // dynamic_cast yields null for a null item as well as for another type, so both are skipped.
    // Styling comes before the measuring below, so getIdealWidth runs with the theme's typeface
    // already set.
    for (auto* c : items)
        if (auto* toggle = dynamic_cast<HeaderToggle*> (c))
        {
            toggle->typeface = theme.typeface;
            toggle->text = theme.text;
            toggle->dim = theme.textDim;
            toggle->accent = theme.accent;
            toggle->repaint();
        }

    // The text toggles all take the width of the widest one, with 26 as the floor. An ideal width
    // of 41.3 gives 42 + 4 = 46.
    auto shared = 26;

    for (auto* c : items)
        if (auto* t = dynamic_cast<TextToggle*> (c))
            shared = juce::jmax (shared, (int)std::ceil (t->getIdealWidth (20.0f)) + 4);

    std::array<int, ToolbarRun::numItems> widths{};
    // Index 0 is the badge, which has a fixed text width, so the loop below starts at 1.
    widths[0] = badgeWidth();

    for (size_t i = 1; i < items.size(); ++i)
    {
        if (auto* t = dynamic_cast<TextToggle*> (items[i]))
        {
            widths[i] = shared;
            // Takes off the 4 pixels added while measuring, so a cell of 46 gives the toggle 42.
            t->sharedWidth = (float)(shared - 4);
            t->repaint();
        }
        else
        {
            // Items that are not text toggles, null ones included, get the minimum width.
            widths[i] = 26;
        }
    }

    // The items have to be set first, because the slot's width is read from totalWidth on the next
    // line.
    toolbar.setItems (items, widths);
    productHeader->setSlot (1, &toolbar, toolbar.totalWidth());
}

void Header::resized()
{
    productHeader->setBounds (getLocalBounds());
}

bool Header::hitTest (int x, int y)
{
    // The point is converted to the wrapped header's coordinates, and its answer decides: where it
    // returns false, this component does not take the mouse either.
    const auto p = productHeader->getLocalPoint (this, juce::Point<int> (x, y));
    return productHeader->hitTest (p.x, p.y);
}
} // namespace kestrune::ui
