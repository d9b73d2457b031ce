// The settings call-out: head trim and input source of the project, spectrum, zoom and window of this computer.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Shows settings that are kept elsewhere: the owner passes in the current values and the
// callbacks, and learns of changes through those callbacks. Only the zoom and window data is
// stored here, in steps, because the button handlers need it after construction.
class SettingsPanel : public juce::Component
{
public:
    // The constructor walks this array, the buttons and the arrays of ZoomSteps with one index, so
    // their sizes and order must stay equal.
    static constexpr std::array<double, 5> zoomLevels{ 0.75, 1.0, 1.25, 1.5, 2.0 };

    struct ZoomSteps
    {
        std::array<bool, 5> current{};
        std::array<bool, 5> fits{};
        std::function<void (double)> setZoom;
        bool windowLow = false;
        std::function<void (bool)> setWindowLow;
    };

    SettingsPanel (bool headTrim, int inputSource, bool spectrumOn, std::function<void (bool)> onHeadTrim,
                   std::function<void (int)> onInputSource, std::function<void (bool)> onSpectrum, ZoomSteps zoom);

    void setUp (juce::ToggleButton& toggle, const juce::String& text, bool on, const juce::String& tooltip,
                std::function<void (bool)> callback);
    void addHeading (juce::Label& label, const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label titleLabel, projectHeading, computerHeading, inputLabel, zoomLabel, windowLabel;
    std::array<juce::TextButton, 5> zoomButtons;
    std::array<juce::TextButton, 2> windowButtons;
    juce::ToggleButton headTrimToggle, spectrumToggle;
    juce::ComboBox inputBox;
    // Written by resized() and read by paint(); 0 means that there is no line to draw yet.
    int dividerY = 0;

private:
    ZoomSteps steps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
