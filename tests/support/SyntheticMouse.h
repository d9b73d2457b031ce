// Mouse events made by hand and given straight to a component's handlers, so no window or pointer is needed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// Drives a component's mouse handlers directly with built events, on the calling thread. A press
// stores its position, and later events carry it as the point where the button went down, so drag
// and release belong after a press. The target is held by reference and must outlive this object.
struct SyntheticMouse
{
    juce::Component& target;
    juce::Point<float> downAt{};
    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier;

    juce::MouseEvent event (juce::Point<float> at, int clicks, bool dragged) const
    {
        // One time serves as both event and press time, so a press always appears to have lasted
        // no time.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downAt, now, clicks,
                                 dragged);
    }

    void press (juce::Point<float> at, int clicks = 1)
    {
        downAt = at;
        target.mouseDown (event (at, clicks, false));
    }

    void drag (juce::Point<float> to) { target.mouseDrag (event (to, 1, true)); }

    // Pass dragged as true after a drag; it is not worked out from the positions or remembered
    // from drag().
    void release (juce::Point<float> at, int clicks = 1, bool dragged = false)
    {
        target.mouseUp (event (at, clicks, dragged));
    }

    void click (juce::Point<float> at)
    {
        press (at);
        release (at);
    }

    void doubleClick (juce::Point<float> at)
    {
        press (at, 1);
        release (at, 1);
        press (at, 2);
        // The double-click handler runs between the second press and its release, both of which
        // carry a click count of 2.
        target.mouseDoubleClick (event (at, 2, false));
        release (at, 2);
    }

    void wheel (juce::Point<float> at, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        target.mouseWheelMove (event (at, 0, false), details);
    }
};
} // namespace testsupport
