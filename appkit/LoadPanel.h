// The DSP report: mean and worst load per stage, 12 s of peak load, overruns, RESET and COPY.
#pragma once

#include "appkit/LoadSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace marrowind::appkit
{
// Shows the DSP load read from a shared LoadSource, with a timer whose callback only forwards to
// tick(). Geometry and report text come from static functions that take their input as arguments,
// so both can be worked out without a panel. The panel shares ownership of the source, which
// therefore lives at least as long as the panel does.
class LoadPanel : public juce::Component, private juce::Timer
{
public:
    struct Config
    {
        juce::String productName{ "Product" };
        juce::StringArray stages;
        juce::String title{ "DSP LOAD" };
        juce::String columnsLabel{ "MEAN / WORST" };
        juce::String totalLabel{ "TOTAL" };
        juce::Colour text{ 0xffdedde8 };
        juce::Colour textDim{ 0x99ffffff };
        juce::Colour textFaint{ 0x5cffffff };
        juce::Colour graphBackground{ 0xff08080d };
        juce::Colour buttonFill{ 0xff191926 };
        juce::Colour barTrack{ 0x1f9778ff };
        juce::Colour line{ 0x3d9778ff };
        juce::Colour accent{ 0xff9778ff };
        juce::Colour stageBar{ 0xffb9a6ff };
        juce::Colour warning{ 0xffff8a3d };
    };

    struct Layout
    {
        juce::Rectangle<float> heading, graph;
        float rowsTop = 0.0f;
        float rowHeight = 24.0f;
        juce::Rectangle<float> overruns, resetButton, copyButton;
    };

    // Counted in ticks, so the time follows the timer rate: 24 ticks at 15 Hz are 1.6 s.
    static constexpr int copiedTicksAfterCopy = 24;

    LoadPanel (std::shared_ptr<LoadSource> meter, Config config);
    ~LoadPanel() override;

    static Layout layoutFor (int width, int height, int stageCount);
    static juce::String reportText (const LoadSource& meter, const Config& config);

    // Takes the stage count from the meter, not from config.stages, and works the layout out
    // afresh at each call, so it follows a resize. The meter must not be null here.
    Layout layout() const { return layoutFor (getWidth(), getHeight(), meter->stageCount()); }
    int getCopiedTicks() const noexcept { return copiedTicks; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The 15 Hz tick; public so that a test can run it without waiting.
    void tick();

private:
    void timerCallback() override { tick(); }

    std::shared_ptr<LoadSource> meter;
    Config config;
    int copiedTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadPanel)
};
} // namespace marrowind::appkit
