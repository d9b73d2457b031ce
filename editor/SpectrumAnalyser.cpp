// Spectrum analysis of the processor's capture blocks and the capture switch that follows the views.
#include "editor/SpectrumAnalyser.h"

#include "editor/VisibleUpTo.h"
#include "editor/WaveformDisplay.h"
#include "plugin/KestruneAudioProcessor.h"

#include <algorithm>
#include <cmath>

// Turns captured sample blocks into two smoothed curves on a logarithmic frequency axis and hands
// them to the views. Each tick first sets the processor's capture flag, then updates the pre and
// post curves from their mailboxes, then passes both on if a view is showing. Both curves share
// the FFT buffers and bins, so one must be finished before the other starts. A mailbox belongs to
// this code only while its ready flag is set.
SpectrumAnalyser::SpectrumAnalyser (KestruneAudioProcessor& p, std::vector<WaveformDisplay*> shownIn)
    : processor (p), views (std::move (shownIn))
{
    on = processor.preferences->getBool ("spectrumOn", true);
    fft.prepare (fftSize);
    applyCapture();
}

SpectrumAnalyser::~SpectrumAnalyser()
{
    // The flag lives in the processor and would otherwise keep its last value with no analyser
    // left to empty the mailboxes.
    processor.chain.spectrumEnabled.store (false, std::memory_order_relaxed);
}

double SpectrumAnalyser::frequencyOf (int point) noexcept
{
    // Equal steps in point multiply the frequency by equal factors: point 0 gives 20 Hz and point
    // 159 gives 20 * 1000 = 20000 Hz.
    return 20.0 * std::pow (1000.0, (double)point / (double)(numPoints - 1));
}

void SpectrumAnalyser::updateCurve (KestruneAudioProcessor& p, bool pre, std::vector<float>& curve, double rate)
{
    auto& tap = p.chain.spectrumTaps[pre ? 0 : 1];
    curve.resize ((size_t)numPoints, 0.0f);
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    if (! tap.ready.load (std::memory_order_acquire))
    {
        // Without a new block the curve sinks by 8 % a call instead of freezing, so 1.0 becomes
        // 0.92, then about 0.846.
        for (auto& v : curve)
            v *= 0.92f;
        return;
    }

    // One NaN would spread through the transform into the bins, and the running average below
    // could never get rid of it.
    for (int i = 0; i < fftSize; ++i)
        fftData[(size_t)i] = std::isfinite (tap.block[i]) ? tap.block[i] : 0.0f;
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
    // Cleared only after the copy, with release order, so a writer that sees false by an acquire
    // load cannot overwrite samples still being read.
    tap.ready.store (false, std::memory_order_release);

    window.multiplyWithWindowingTable (fftData.data(), (size_t)fftSize);
    // Only the magnitudes of the axis points' bins are needed.
    fft.forward (fftData.data(), spectrumData.data());
    const auto magnitude = [this] (int bin)
    {
        constexpr int half = fftSize / 2;
        if (fft.getSize() != fftSize)
            return 0.0f;
        if (bin == 0 || bin == half)
            return std::abs (spectrumData[(size_t)bin]);
        // Real parts lie at bin and imaginary parts at half + bin. Bins 0 and half have a real
        // part only, hence the case above.
        return std::hypot (spectrumData[(size_t)bin], spectrumData[(size_t)(half + bin)]);
    };

    const float ref = std::max (20.0f * std::log10 ((float)fftSize), -100.0f);
    for (int i = 0; i < numPoints; ++i)
    {
        const double k = std::round (frequencyOf (i) * fftSize / rate);
        const float m = magnitude ((int)juce::jlimit (0.0, (double)(fftSize / 2), k));
        const float level = m > 0.0f ? std::max (20.0f * std::log10 (m), -100.0f) : -100.0f;
        // A magnitude of fftSize gives 1 and one 90 dB lower gives 0; 60 dB lower gives 30 / 90 =
        // 0.33.
        bins[(size_t)i] = juce::jlimit (0.0f, 1.0f, (level - ref + 90.0f) / 90.0f);
    }

    for (int i = 0; i < numPoints; ++i)
    {
        float sum = 0.0f;
        int count = 0;
        // The mean covers five points, but only three at either end, so count must follow the
        // clamped range.
        for (int j = std::max (0, i - 2); j <= std::min (numPoints - 1, i + 2); ++j, ++count)
            sum += bins[(size_t)j];
        auto& v = curve[(size_t)i];
        v += (sum / (float)count - v) * 0.35f;
    }
}

void SpectrumAnalyser::setOn (bool shouldBeOn)
{
    on = shouldBeOn;
    processor.preferences->setBool ("spectrumOn", on);
    applyCapture();

    if (! on)
    {
        std::fill (curvePre.begin(), curvePre.end(), 0.0f);
        std::fill (curvePost.begin(), curvePost.end(), 0.0f);
        std::fill (bins.begin(), bins.end(), 0.0f);
        sendToViews();
    }
}

void SpectrumAnalyser::tick()
{
    step (anyViewShowing());
}

void SpectrumAnalyser::tick (bool editorShowing)
{
    step (editorShowing && anyViewVisible());
}

void SpectrumAnalyser::step (bool showing)
{
    processor.chain.spectrumEnabled.store (on && showing, std::memory_order_relaxed);
    if (! on)
        return;

    // An unprepared processor yields rate 0, which leaves the curves as they are.
    const double rate = processor.prepared.load() ? processor.sampleRate.load (std::memory_order_relaxed) : 0.0;
    if (rate > 0.0)
    {
        updateCurve (processor, true, curvePre, rate);
        updateCurve (processor, false, curvePost, rate);
    }
    // Views that are not on screen take the curves when they show again.
    if (showing)
        sendToViews();
}

bool SpectrumAnalyser::anyViewShowing() const
{
    return std::any_of (views.begin(), views.end(),
                        [] (const WaveformDisplay* v) { return v != nullptr && v->isShowing(); });
}

bool SpectrumAnalyser::anyViewVisible() const
{
    return std::any_of (views.begin(), views.end(),
                        [] (const WaveformDisplay* v) { return v != nullptr && visibleUpTo (*v); });
}

void SpectrumAnalyser::applyCapture()
{
    processor.chain.spectrumEnabled.store (on && anyViewShowing(), std::memory_order_relaxed);
}

void SpectrumAnalyser::sendToViews()
{
    for (auto* view : views)
        if (view != nullptr)
            view->setSpectrum (curvePre, curvePost);
}
