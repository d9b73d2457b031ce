// Whether a component shows as far as its own tree goes, without asking the window system.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// True when the component and each parent below top (all of them when top is null) are visible; false when top is
// given and the component does not lie inside it.
inline bool visibleUpTo (const juce::Component& component, const juce::Component* top = nullptr) noexcept
{
    for (auto* c = &component; c != top; c = c->getParentComponent())
        if (c == nullptr || ! c->isVisible())
            return false;
    return true;
}
