// The faint pre and post spectrum behind both IR views: mailbox blocks to smoothed log-frequency curves.
#pragma once

#include "plugin/FftPlan.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

class KestruneAudioProcessor;
class WaveformDisplay;

class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numPoints = 160;

    // Reads the "spectrumOn" preference; the capture runs only while that is on and a view is showing.
    SpectrumAnalyser (KestruneAudioProcessor& processor, std::vector<WaveformDisplay*> views);

    // Switches the capture off.
    ~SpectrumAnalyser();

    // Takes the waiting block of the pre (true) or post mailbox into the curve, or lets the curve fall.
    void updateCurve (KestruneAudioProcessor& processor, bool pre, std::vector<float>& curve, double rate);

    bool isOn() const noexcept { return on; }

    // Stores the preference; switched off, the curves and the views' spectra become zero.
    void setOn (bool shouldBeOn);

    // The timer's step: capture follows visibility, new blocks move the curves, the views get them.
    void tick();
    // The same step from an editor that has asked once whether it is showing: the views need only be visible
    // inside it (asking whether a window is minimised is a round trip to the window system).
    void tick (bool editorShowing);

    // The frequency of axis point i, 20 Hz to 20 kHz.
    static double frequencyOf (int point) noexcept;

    kestrune::FftPlan fft; // a plan of fftSize, made at construction
    std::array<float, fftSize> spectrumData{}; // the transform in the plan's split layout
    juce::dsp::WindowingFunction<float> window{ (size_t)fftSize, juce::dsp::WindowingFunction<float>::hann, true,
                                                0.0f };
    std::array<float, 2 * fftSize> fftData{};
    std::vector<float> curvePre = std::vector<float> (numPoints, 0.0f);
    std::vector<float> curvePost = std::vector<float> (numPoints, 0.0f);
    std::vector<float> bins = std::vector<float> (numPoints, 0.0f);

private:
    bool anyViewShowing() const;
    bool anyViewVisible() const;
    void step (bool showing);
    void applyCapture();
    void sendToViews();

    KestruneAudioProcessor& processor;
    std::vector<WaveformDisplay*> views;
    bool on = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
