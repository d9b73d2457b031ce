// The About overlay over the editor.
#include "appkit/VersionBadgeAboutOverlay.h"

#include "appkit/VersionBadgePanel.h"

namespace marrowind::appkit
{
// The overlay covers its host, follows the host's size as a component listener and keeps the panel
// centred. A click on the dimmed area or a plain Escape calls onClose, which leaves the removal to
// the owner.
VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> p, juce::Component& hostComponent)
    : panel (std::move (p)), host (&hostComponent)
{
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    setBounds (hostComponent.getLocalBounds());
    hostComponent.addComponentListener (this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    // The safe pointer is null if the host was deleted first, and then there is nothing to
    // unregister from.
    if (host != nullptr)
        host->removeComponentListener (this);

    onClose = nullptr;
    panel.reset();
}

void VersionBadge::AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.22f));
}

void VersionBadge::AboutOverlay::resized()
{
    panel->setTopLeftPosition ((getWidth() - panel->getWidth()) / 2, (getHeight() - panel->getHeight()) / 2);
}

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component& c, bool, bool)
{
    if (&c == host.getComponent())
        setBounds (c.getLocalBounds());
}

void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && onClose)
        onClose();
}

bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Escape with a modifier is passed on as unhandled, so the host can still use such shortcuts.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() ||
        mods.isCommandDown())
        return false;

    if (onClose)
        onClose();

    return true;
}
} // namespace marrowind::appkit
