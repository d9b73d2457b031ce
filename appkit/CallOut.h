// Shows a kit panel in a call-out box pointing at the component that was clicked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace marrowind::appkit
{
// Asynchronous: the box owns the content and deletes it when it is dismissed.
juce::CallOutBox& showCallOut (juce::Component& anchor, std::unique_ptr<juce::Component> content);
} // namespace marrowind::appkit
