// The IR view of a slot strip: envelope, onset, tail trim, filter curve with handles, spectrum and info line.
#pragma once

#include "editor/SpectrumCoverage.h"
#include "plugin/IrFilePaths.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class WaveformDisplay : public juce::Component
{
public:
    enum class Target
    {
        None = 0,
        Trim = 1,
        HighPassFrequency = 2,
        LowPassFrequency = 3,
        HighPassSlope = 4,
        LowPassSlope = 5
    };

    static constexpr int numPeaks = 512;

    // The grid times in ms, shown while shorter than the IR.
    static constexpr double gridTimes[] = { 20.0, 50.0, 100.0, 200.0, 500.0 };

    // The grid times below an IR length; none for a length of 0.
    static std::vector<double> shownGridTimes (double lengthMs);

    WaveformDisplay();
    ~WaveformDisplay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Takes the analyser's curves; repaints only when the drawn spectrum changes.
    void setSpectrum (const std::vector<float>& pre, const std::vector<float>& post);

    // Whether paint draws the spectrum layer: an enabled view with an IR and a curve of two points or more.
    bool drawsSpectrum() const noexcept;

    // Shows the reader's IR (at most its first 20 s) and deletes the reader; null or empty clears the view.
    // The info line takes the depth and the cut of the file the IR came from when facts give them.
    void setSource (juce::AudioFormatReader* readerToOwn, const kestrune::IrFileFacts& facts = {});
    void clear();

    float frequencyToX (bool highPass) const;
    juce::Point<float> handlePosition (bool highPass) const;

    // Butterworth magnitudes of the filters that are on, multiplied; 1 with both off.
    float filterMagnitude (float hz) const;

    // y of the filter curve at a magnitude: the pass band at 0.62 of the height.
    float curveY (float magnitude) const;

    Target targetAt (juce::Point<float> p) const;
    void updateCursor();

    static std::vector<float> buildPeakCache (const juce::AudioBuffer<float>& buffer, int numSamples);

    // Filter order of a slope step: 1, 2, 4 or 8.
    static int orderOfStep (int step) noexcept;

    std::function<void (float)> onTrimChanged;
    std::function<void (bool, float)> onHighPassChanged;
    std::function<void (bool, float)> onLowPassChanged;
    std::function<void (int)> onHighPassSlopeChanged;
    std::function<void (int)> onLowPassSlopeChanged;
    std::function<void (bool highPass, bool slope)> onResetParameter;

    juce::AudioFormatManager formatManager;
    std::vector<float> peaks;
    std::vector<float> spectrumPre;
    std::vector<float> spectrumPost;
    juce::Colour colour{ 0xff7c4dff };
    juce::String infoText;
    float trim = 1.0f;
    float floorDb = -48.0f;
    bool trimOn = false;
    float onsetFraction = 0.0f;
    double onsetMs = 0.0;
    bool headTrim = false;
    double lengthMs = 0.0;
    Target dragTarget = Target::None;
    Target hoverTarget = Target::None;
    juce::Point<float> grabOffset;
    bool hpfOn = false, lpfOn = false;
    float hpfFrequency = 80.0f, hpfMinimum = 30.0f, hpfMaximum = 800.0f;
    float lpfFrequency = 7000.0f, lpfMinimum = 1000.0f, lpfMaximum = 12000.0f;
    int hpfSlope = 1, lpfSlope = 1;

    // Trim placement at a mouse x, snapping to the grid unless noSnap; reports a change.
    void placeTrim (float x, bool noSnap);

private:
    // Everything the still layers are drawn from; the layers are drawn again only when it changes.
    struct StillInputs
    {
        std::vector<float> peaks;
        juce::String infoText;
        juce::uint32 colour = 0;
        float trim = 0.0f, floorDb = 0.0f, onsetFraction = 0.0f;
        double onsetMs = 0.0, lengthMs = 0.0;
        bool trimOn = false, headTrim = false, hpfOn = false, lpfOn = false, enabled = false;
        Target target = Target::None;
        float hpfFrequency = 0.0f, hpfMinimum = 0.0f, hpfMaximum = 0.0f;
        float lpfFrequency = 0.0f, lpfMinimum = 0.0f, lpfMaximum = 0.0f;
        int hpfSlope = 0, lpfSlope = 0, width = 0, height = 0, imageWidth = 0, imageHeight = 0;

        bool operator== (const StillInputs&) const;
    };

    StillInputs stillInputs (float scale) const;
    void drawStillLayers (const StillInputs& inputs);
    void paintBelowSpectrum (juce::Graphics&, juce::Rectangle<float> bounds);
    void paintAboveSpectrum (juce::Graphics&, juce::Rectangle<float> bounds);

    // Brings the frame to the spectrum shown: the still view with the spectrum under its upper layer.
    void composeFrame();
    // The curves' coverage over a view and an image of these sizes, shared by views that show the same.
    static std::shared_ptr<const SpectrumCoverage> sharedCoverage (const std::vector<float>& pre,
                                                                   const std::vector<float>& post, int viewWidth,
                                                                   int viewHeight, int imageWidth, int imageHeight);

    static constexpr int numBands = 16;

    // Per column band of the view, the rows the spectrum's outlines pass through, with a margin for their edges;
    // empty when the view draws no spectrum.
    std::array<juce::Rectangle<int>, numBands> spectrumBands() const;

    void drawLevelGuides (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawTimeGrid (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawEnvelope (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawOnset (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawTrim (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawFilterCurve (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawFilterHandle (juce::Graphics&, juce::Rectangle<float> bounds, bool highPass);
    void drawReadout (juce::Graphics&, juce::Rectangle<float> bounds);
    void drawInfoLine (juce::Graphics&, juce::Rectangle<float> bounds);

    Target activeTarget() const noexcept { return dragTarget != Target::None ? dragTarget : hoverTarget; }
    float trimX() const;

    // At the context's pixel scale: the view under the spectrum (opaque) and over it (transparent); the whole
    // view with no spectrum, with the pre fill, the post line or both everywhere; and the composed frame, where
    // each pixel blends the four whole views by its coverage by the pre area and by the post line.
    juce::Image belowLayer, aboveLayer, stillView, filledView, linedView, filledLinedView, frame;

    std::shared_ptr<const SpectrumCoverage> heldCoverage; // the spectrum the frame shows; none: compose it whole
    StillInputs drawnInputs;
    std::array<juce::Rectangle<int>, numBands> spectrumRepaints{}; // per band, asked for since the last paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
