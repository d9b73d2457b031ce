// The call-out launcher of the kit's panels.
#include "appkit/CallOut.h"

namespace marrowind::appkit
{
// Launches a call-out box pointed at the anchor, placing it in a parent component's coordinates or
// in the screen's.
juce::CallOutBox& showCallOut (juce::Component& anchor, std::unique_ptr<juce::Component> content,
                               juce::Component* parent)
{
    auto* top = parent != nullptr && parent->isParentOf (&anchor) ? parent : anchor.getTopLevelComponent();
    parent = nullptr;
    juce::Rectangle<int> area;

    // An anchor that is itself the top-level component has nothing above it to hold the box, so
    // the parent stays null.
    if (top != nullptr && top != &anchor)
    {
        area = top->getLocalArea (&anchor, anchor.getLocalBounds());
        parent = top;
    }
    else
    {
        area = anchor.getScreenBounds();
    }

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, parent);
    box.setLookAndFeel (&anchor.getLookAndFeel());
    return box;
}
} // namespace marrowind::appkit
