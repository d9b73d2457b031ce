// The spectrum analyser: levels from a sine and from silence, smoothing and fall, and the capture switch.
#include "editor/SpectrumAnalyser.h"
#include "editor/WaveformDisplay.h"
#include "plugin/KestruneAudioProcessor.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The mean of the five bins around point; the smoothing window stops at the ends of the curve.
template <typename Bins> float fivePointMean (const Bins& bins, int point)
{
    const int last = (int)bins.size() - 1;
    float sum = 0.0f;
    int count = 0;
    // Near an end fewer bins are counted, and the sum is divided by that count: point 0 averages
    // bins 0 to 2 and divides by 3.
    for (int j = std::max (0, point - 2); j <= std::min (last, point + 2); ++j, ++count)
        sum += bins[(size_t)j];
    return sum / (float)count;
}

// Gives each test its own processor and stands in for the audio side: fillTap puts a block into a
// tap, and updateCurve or tick takes it out again. Members are destroyed in reverse order, so the
// temporary home outlasts the processor.
class SpectrumAnalyserTest : public ::testing::Test
{
protected:
    void fillTap (bool pre, const std::function<float (int)>& f)
    {
        auto& tap = processor->chain.spectrumTaps[pre ? 0 : 1];
        for (int i = 0; i < kestrune::SpectrumTap::size; ++i)
            tap.block[i] = f (i);
        // Set last and with release order, so a reader that sees the flag with acquire order also
        // sees the whole block.
        tap.ready.store (true, std::memory_order_release);
    }

    // A window holding one view, shown on the desktop.
    struct ShownView
    {
        // A component counts as showing only if it and its parents are visible and the top one is
        // on the desktop, so all of these steps are needed.
        ShownView()
        {
            window.setSize (300, 100);
            view.setBounds (0, 0, 300, 100);
            window.addAndMakeVisible (view);
            window.addToDesktop (0);
            window.setVisible (true);
        }
        ~ShownView() { window.removeFromDesktop(); }

        // Declared before the view, so the view is destroyed first and leaves a parent that still
        // exists.
        juce::Component window;
        WaveformDisplay view;
    };

    testsupport::TempHome home; // before the processor, so the preferences live in a temporary folder
    std::unique_ptr<KestruneAudioProcessor> processor = std::make_unique<KestruneAudioProcessor>();
};

// Full-scale reference of a 2048-point transform: 20 log10 (2048).
float expectedBin (float magnitude)
{
    const float ref = 20.0f * std::log10 (2048.0f);
    // Maps -90 to 0 dB onto 0 to 1. A sine of amplitude 0.5 has magnitude 512, or 54.19 dB; less
    // 66.23 that is -12.04 dB, giving 77.96 / 90 = 0.866.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (magnitude) - ref + 90.0f) / 90.0f);
}

TEST_F (SpectrumAnalyserTest, SinePeaksAtItsBinWithItsLevel)
{
    SpectrumAnalyser analyser (*processor, {});
    const double rate = 48000.0;
    const int bin = 66; // 1546.875 Hz
    const float amplitude = 0.5f;
    // Exactly 66 periods fit the 2048 samples, so the tone falls on the centre of one transform
    // bin.
    fillTap (false, [&] (int i) { return amplitude * (float)std::sin (2.0 * M_PI * bin * i / 2048.0); });

    std::vector<float> curve (160, 0.0f);
    analyser.updateCurve (*processor, false, curve, rate);

    // The block has been taken, which leaves the tap free for the next one.
    EXPECT_FALSE (processor->chain.spectrumTaps[1].ready.load());
    const auto top = std::max_element (analyser.bins.begin(), analyser.bins.end());
    const int point = (int)(top - analyser.bins.begin());
    // The curve's points are not transform bins, so the peak's index is turned into a frequency
    // and then into a bin before comparing.
    EXPECT_EQ (std::lround (SpectrumAnalyser::frequencyOf (point) * 2048.0 / rate), bin);
    // A normalised Hann window keeps a sine's amplitude: |X| = A N / 2.
    EXPECT_NEAR (*top, expectedBin (amplitude * 1024.0f), 0.005f);

    // Far from the tone the Hann sidelobes lie below the 90 dB range.
    EXPECT_EQ (analyser.bins[10], 0.0f);
    EXPECT_EQ (analyser.bins[159], 0.0f);

    // The curve moves 35 % of the way to the five-point mean.
    const float mean = fivePointMean (analyser.bins, point);
    // The curve started at zero, so 35 % of the way is simply 0.35 of the mean.
    EXPECT_NEAR (curve[(size_t)point], 0.35f * mean, 1.0e-5f);
    EXPECT_NEAR (curve[0], 0.35f * (analyser.bins[0] + analyser.bins[1] + analyser.bins[2]) / 3.0f, 1.0e-6f);
}

TEST_F (SpectrumAnalyserTest, RepeatedBlocksApproachTheBinsGeometrically)
{
    SpectrumAnalyser analyser (*processor, {});
    std::vector<float> curve (160, 0.0f);
    auto sine = [] (int i) { return 0.25f * (float)std::sin (2.0 * M_PI * 200.0 * i / 2048.0); };
    for (int k = 0; k < 6; ++k)
    {
        // Refilled on each round because updateCurve uses the block up; without it the later
        // rounds would let the curve fall.
        fillTap (true, sine);
        analyser.updateCurve (*processor, true, curve, 44100.0);
    }
    const int point = (int)(std::max_element (analyser.bins.begin(), analyser.bins.end()) - analyser.bins.begin());
    const float mean = fivePointMean (analyser.bins, point);
    // Each round leaves 0.65 of the distance; after six, 0.65^6 = 0.075 remains, so the curve
    // stands at about 0.925 of the mean.
    EXPECT_NEAR (curve[(size_t)point], (1.0f - std::pow (0.65f, 6.0f)) * mean, 1.0e-5f);
}

TEST_F (SpectrumAnalyserTest, SilenceGivesZeroAndNoBlockLetsTheCurveFall)
{
    SpectrumAnalyser analyser (*processor, {});
    std::vector<float> curve (160, 0.5f);

    fillTap (true, [] (int) { return 0.0f; });
    analyser.updateCurve (*processor, true, curve, 48000.0);
    for (float b : analyser.bins)
        EXPECT_EQ (b, 0.0f);
    // A silent block is still a block: the curve moves 35 % towards zero, from 0.5 to 0.325.
    EXPECT_NEAR (curve[80], 0.5f * 0.65f, 1.0e-6f);

    // No block waiting: a fall by 0.92, bins untouched.
    analyser.bins[3] = 0.7f;
    analyser.updateCurve (*processor, true, curve, 48000.0);
    EXPECT_NEAR (curve[80], 0.5f * 0.65f * 0.92f, 1.0e-6f);
    // The planted value survives, so the bins were not computed again.
    EXPECT_EQ (analyser.bins[3], 0.7f);

    // A block of NaNs reads as silence.
    fillTap (true, [] (int) { return std::numeric_limits<float>::quiet_NaN(); });
    // Each step blends with the previous curve, so a single NaN let in here would stay in it for
    // good.
    analyser.updateCurve (*processor, true, curve, 48000.0);
    for (float v : curve)
        EXPECT_TRUE (std::isfinite (v));
}

TEST_F (SpectrumAnalyserTest, LowRatesReadTheNyquistBin)
{
    SpectrumAnalyser analyser (*processor, {});
    std::vector<float> curve (160, 0.0f);
    // Alternating samples: all energy at bin 1024, where 20 kHz lands below 40 kHz.
    fillTap (false, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; });
    // At 32 kHz, 20 kHz would fall on bin 20000 * 2048 / 32000 = 1280, past the last usable bin,
    // 1024; the top point has to read 1024 instead.
    analyser.updateCurve (*processor, false, curve, 32000.0);
    EXPECT_GT (analyser.bins[159], 0.5f);
    EXPECT_EQ (analyser.bins[0], 0.0f);
}

TEST_F (SpectrumAnalyserTest, CaptureRunsOnlyWhileAViewIsShowing)
{
    ShownView shown;
    // Held by pointer so that the test can destroy it while the processor lives on and check what
    // it leaves behind.
    auto analyser = std::make_unique<SpectrumAnalyser> (*processor, std::vector<WaveformDisplay*>{ &shown.view });
    ASSERT_TRUE (analyser->isOn());

    analyser->tick();
    EXPECT_TRUE (processor->chain.spectrumEnabled.load());

    shown.view.setVisible (false);
    analyser->tick();
    EXPECT_FALSE (processor->chain.spectrumEnabled.load());

    shown.view.setVisible (true);
    analyser->tick();
    EXPECT_TRUE (processor->chain.spectrumEnabled.load());

    // The view's own visible flag stays set here; only its parent is hidden, and that must stop
    // the capture as well.
    shown.window.setVisible (false);
    analyser->tick();
    EXPECT_FALSE (processor->chain.spectrumEnabled.load());
    shown.window.setVisible (true);
    analyser->tick();
    EXPECT_TRUE (processor->chain.spectrumEnabled.load());

    // Destruction has to switch the capture off, as no later tick could do it.
    analyser.reset();
    EXPECT_FALSE (processor->chain.spectrumEnabled.load());
}

TEST_F (SpectrumAnalyserTest, SwitchingOffStopsTheCaptureZeroesTheViewsAndIsRemembered)
{
    ShownView shown;
    {
        // Scoped so that this analyser is gone before the next one reads the stored setting.
        SpectrumAnalyser analyser (*processor, { &shown.view });
        analyser.tick();
        fillTap (false, [] (int i) { return 0.5f * (float)std::sin (0.3 * i); });
        // Called directly with a rate because the processor has not been prepared, and tick leaves
        // the curves alone in that case. The tick that follows only hands the curve to the view.
        analyser.updateCurve (*processor, false, analyser.curvePost, 48000.0);
        analyser.tick();
        // Makes sure there is something to clear, or the zero checks below would prove nothing.
        ASSERT_GT (*std::max_element (shown.view.spectrumPost.begin(), shown.view.spectrumPost.end()), 0.0f);

        analyser.setOn (false);
        EXPECT_FALSE (processor->chain.spectrumEnabled.load());
        EXPECT_EQ (shown.view.spectrumPost, std::vector<float> (160, 0.0f));
        EXPECT_EQ (shown.view.spectrumPre, std::vector<float> (160, 0.0f));

        // Off, a tick touches neither the capture nor the views.
        shown.view.spectrumPost[5] = 0.3f;
        analyser.tick();
        EXPECT_FALSE (processor->chain.spectrumEnabled.load());
        EXPECT_EQ (shown.view.spectrumPost[5], 0.3f);
    }

    // The fallback is the opposite of the expected value, so the answer can only come from the
    // stored setting.
    EXPECT_FALSE (processor->preferences->getBool ("spectrumOn", true));
    SpectrumAnalyser next (*processor, { &shown.view });
    EXPECT_FALSE (next.isOn());
    next.tick();
    EXPECT_FALSE (processor->chain.spectrumEnabled.load());
    // Takes effect at once, without waiting for a tick, since the view is showing.
    next.setOn (true);
    EXPECT_TRUE (processor->chain.spectrumEnabled.load());
    EXPECT_TRUE (processor->preferences->getBool ("spectrumOn", false));
}

TEST_F (SpectrumAnalyserTest, ProcessedAudioReachesTheCurvesOnlyWhileCapturing)
{
    ShownView shown;
    shown.view.setVisible (false);
    SpectrumAnalyser analyser (*processor, { &shown.view });
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Refilled for each block because processBlock works in place. The phase runs on
            // through b * 512 + i, so block edges put no clicks into the spectrum.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, 0.3f * (float)std::sin (2.0 * M_PI * 1000.0 * (b * 512 + i) / 48000.0));
            processor->processBlock (block, midi);
        }
    };

    play (8); // hidden: nothing is captured
    EXPECT_FALSE (processor->chain.spectrumTaps[0].ready.load());

    shown.view.setVisible (true);
    // This tick notices the visible view and starts the capture, so it has to come before the
    // audio. The eight blocks then bring 4096 samples, twice the transform length.
    analyser.tick();
    play (8);
    EXPECT_TRUE (processor->chain.spectrumTaps[0].ready.load());
    analyser.tick();
    EXPECT_FALSE (processor->chain.spectrumTaps[0].ready.load());

    const int point =
        (int)(std::max_element (analyser.curvePre.begin(), analyser.curvePre.end()) - analyser.curvePre.begin());
    // Transform bins lie 23.4 Hz apart and the curve is a five-point mean, so its peak may sit a
    // little beside the tone.
    EXPECT_NEAR (SpectrumAnalyser::frequencyOf (point), 1000.0, 100.0);
    EXPECT_EQ (shown.view.spectrumPre, analyser.curvePre);
    processor->releaseResources();
}

TEST_F (SpectrumAnalyserTest, UnpreparedProcessorLeavesTheCurvesButStillFeedsTheViews)
{
    ShownView shown;
    SpectrumAnalyser analyser (*processor, { &shown.view });
    // A level that would show any change: taking the silent block would pull it to 0.26, and a
    // fall to 0.368.
    analyser.curvePost.assign (160, 0.4f);
    fillTap (false, [] (int) { return 0.0f; });
    analyser.tick();
    EXPECT_EQ (analyser.curvePost, std::vector<float> (160, 0.4f));
    // The block stays waiting; without a sample rate it is not used up.
    EXPECT_TRUE (processor->chain.spectrumTaps[1].ready.load());
    EXPECT_EQ (shown.view.spectrumPost, analyser.curvePost);
}

} // namespace
