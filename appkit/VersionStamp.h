// The header's small version label: "v1.0.2 · VST3", with a dot while a newer release is remembered.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marrowind::appkit
{
class UpdateChecker;

class VersionStamp : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    VersionStamp (UpdateChecker& checker, const juce::String& formatLabel);
    ~VersionStamp() override;

    // "v" and the version before any "-", with "+" when the version is not a strict one.
    static juce::String shortTextFor (const juce::String& currentVersion);

    static constexpr const char* updateTooltip = "A newer release is available. Click for version and updates";
    static constexpr const char* plainTooltip = "Version, build stamp and updates";

    std::function<void()> onClick;
    juce::Typeface::Ptr typeface;
    float tracking = 0.0f;

    juce::Colour textColour{ 0x6bffffff };
    juce::Colour hoverColour{ 0xffd8d8d8 };
    juce::Colour markColour{ 0xffff8a3d };

    float getIdealWidth (const juce::String& text) const;
    juce::Font font() const;

    const juce::String& getShortText() const noexcept { return shortText; }
    const juce::String& getLongText() const noexcept { return longText; }
    bool isUpdateShown() const noexcept { return updateShown; }

    // The text paint draws in the current width, and the dot's square (empty without the dot).
    juce::String chosenText() const;
    juce::Rectangle<float> dotArea() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The 2 Hz poll; public so that a test can run it without waiting.
    void poll();

private:
    void timerCallback() override { poll(); }
    juce::Rectangle<float> textBox() const;

    UpdateChecker& checker;
    juce::String shortText;
    juce::String longText;
    bool updateShown = false;
};
} // namespace marrowind::appkit
