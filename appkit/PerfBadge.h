// The header's DSP-load badge: latency in samples and total load, coloured by load.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace marrowind::appkit
{
class PerfBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Stage
    {
        juce::String name;
        juce::Colour colour;
    };

    struct Config
    {
        std::vector<Stage> stages;
        juce::String label{ "DSP load" };
        juce::String tooltip{ juce::CharPointer_UTF8 (
            "DSP latency & load \xe2\x80\x94 click for the per-stage breakdown") };
        juce::Colour colour{ 0xffd8d8d8 };
    };

    // The badge's own small panel, opened when the owner binds no click action.
    class Panel : public juce::Component, private juce::Timer
    {
    public:
        explicit Panel (PerfBadge& badge);
        ~Panel() override;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }

        juce::Component::SafePointer<PerfBadge> badge;
        std::vector<Stage> stages;
        juce::String label, tooltip;
        juce::Colour colour;
    };

    explicit PerfBadge (Config config);

    // The colour of the text for a total load in percent.
    static juce::Colour colourForLoad (float load);
    // "31 smp  12.5%".
    static juce::String badgeText (int latencySamples, float load);

    std::function<void()> onClick;
    Config config;
    int latencySamples = 0;
    float latencyMs = 0.0f;
    float load = 0.0f;
    std::vector<float> stageLoads;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerfBadge)
};
} // namespace marrowind::appkit
