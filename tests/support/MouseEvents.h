// Mouse events made by hand, for calling a component's mouse handlers directly.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace testsupport
{
// An event at position in c's coordinates; the press was at down (the same point when not given).
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                                    std::optional<juce::Point<float>> down = {})
{
    const auto pressed = down.value_or (position);
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             juce::Time::getCurrentTime(),
             pressed,
             juce::Time::getCurrentTime(),
             1,
             position != pressed };
}
} // namespace testsupport
