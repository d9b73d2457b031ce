// The processor's editor embedded in a CLAP host's X11 window.
#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrune::clap
{
class ClapPlugin;

class ClapEditorHost : private juce::ComponentListener
{
public:
    explicit ClapEditorHost (ClapPlugin& owner);
    ~ClapEditorHost() override;

    static const clapabi::PluginGui* extension();

    bool create();
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clapabi::GuiResizeHints& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clapabi::GuiWindow& window);
    bool show();
    bool hide();
    bool setScale (double scale);

private:
    // The window in the host's window: the editor's size as drawn, after its own scale.
    juce::Rectangle<int> drawnBounds() const;
    void followEditor();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    ClapPlugin& owner;
    juce::Component frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingSizeFromHost = false;
};
} // namespace kestrune::clap
