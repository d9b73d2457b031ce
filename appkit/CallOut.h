// Shows a kit panel in a call-out box pointing at the component that was clicked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace marrowind::appkit
{
// Asynchronous: the box owns the content and deletes it when it is dismissed. Its parent is the one given (a
// zoomed editor, so that the box follows the zoom and stays inside it), else the anchor's top-level component.
juce::CallOutBox& showCallOut (juce::Component& anchor, std::unique_ptr<juce::Component> content,
                               juce::Component* parent = nullptr);
} // namespace marrowind::appkit
