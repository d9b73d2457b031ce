// An alert window whose texts may hold characters its default face lacks, such as a preset's name in Han.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marrowind::appkit::chrome
{
// The title and the message each take the face that draws all their characters (the default one when it does), and
// a field added with addTextField changes face as its text changes. Everything else is JUCE's alert as it stands.
class FallbackAlert : public juce::AlertWindow
{
public:
    FallbackAlert (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                   juce::Component* associated = nullptr);
    ~FallbackAlert() override;

    void addTextField (const juce::String& name, const juce::String& initialContents);

private:
    class Look : public juce::LookAndFeel_V4
    {
    public:
        Look (const juce::String& title, const juce::String& message);

        juce::Font getAlertWindowTitleFont() override { return title; }
        juce::Font getAlertWindowMessageFont() override { return message; }

        // The message font before any fallback: what a field's text starts from.
        juce::Font plainMessage;

    private:
        juce::Font title, message;
    };

    Look look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackAlert)
};
} // namespace marrowind::appkit::chrome
