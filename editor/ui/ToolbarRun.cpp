// The toolbar run's layout: fixed widths, 10 px apart.
#include "editor/ui/ToolbarRun.h"

namespace kestrune::ui
{
void ToolbarRun::setItems (const std::array<juce::Component*, numItems>& newItems,
                           const std::array<int, numItems>& newWidths)
{
    items = newItems;
    widths = newWidths;

    for (auto* c : items)
        if (c != nullptr)
            addAndMakeVisible (*c);

    // New items or widths leave the run's own size unchanged, so no resize would follow by itself.
    resized();
}

int ToolbarRun::totalWidth() const
{
    int sum = 0;

    for (auto w : widths)
        sum += w;

    // With the default widths this is 5 * 26 + 10 * 4 + 4 = 174.
    return sum + gap * (numItems - 1) + 4;
}

void ToolbarRun::resized()
{
    int x = 0;

    for (int i = 0; i < numItems; ++i)
    {
        if (auto* c = items[(size_t)i])
            c->setBounds (x, 0, widths[(size_t)i], getHeight());

        // Advances for a null entry too, which keeps the later items in place.
        x += widths[(size_t)i] + gap;
    }
}
} // namespace kestrune::ui
