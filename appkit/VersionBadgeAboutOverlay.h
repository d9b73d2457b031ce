// The About overlay: dims the host and shows the version badge's panel centred over it.
#pragma once

#include "appkit/VersionBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace marrowind::appkit
{
// The overlay owns its panel but only watches its host, through a pointer that clears itself when
// the host is deleted. It never removes itself: it reports through onClose.
class VersionBadge::AboutOverlay : public juce::Component, private juce::ComponentListener
{
public:
    AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& host);
    ~AboutOverlay() override;

    Panel& getPanel() const noexcept { return *panel; }

    // May destroy the overlay only after the call has returned, because it is called from the
    // overlay's own event handlers.
    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    std::unique_ptr<Panel> panel;
    juce::Component::SafePointer<juce::Component> host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace marrowind::appkit
