// The IR view: info line, peak cache, onset, grid, hit targets, trim snapping, filter drags and curve magnitudes.
#include "editor/WaveformDisplay.h"
#include "editor/StripTestSupport.h"
#include "plugin/SlopeFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using striptest::leftButton;
using striptest::mouseAt;
using Target = WaveformDisplay::Target;

namespace
{

// Loads generated impulse responses into the waveform view and checks its public state, painted
// pixels and callbacks. Samples go through WAV bytes and a reader into setSource, which fills the
// info text, length, peaks and onset. Mouse events are then hit-tested against the filter handles,
// the filter lines and the trim area, and changes come back through callbacks. Times map linearly
// to x and frequencies logarithmically, so the expected positions are computed from the view's
// width. The last tests compare the drawn filter curve with the response of the real filter.
struct InfoCase
{
    int channels;
    int length;
    double rate;
    int bits;
    const char* expected;
    double lengthMs;
};

class InfoLine : public ::testing::TestWithParam<InfoCase>
{
};

TEST_P (InfoLine, GivesLengthRateDepthAndLayoutOfTheShownPart)
{
    const auto& c = GetParam();
    const auto ir = striptest::makeIr (c.channels, c.length,
                                       [] (int ch, int i) { return 0.5f * std::sin (0.01f * (float)(i + ch)); });
    WaveformDisplay view;
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, c.rate, c.bits)));

    EXPECT_EQ (view.infoText, juce::String (c.expected));
    // The length is samples over rate: 2400 at 48 kHz is 50 ms.
    EXPECT_NEAR (view.lengthMs, c.lengthMs, 1.0e-6);
    // Stops the test here on a wrong size, since the next line dereferences the largest element
    // and an empty cache has none.
    ASSERT_EQ (view.peaks.size(), 512u);
    EXPECT_FLOAT_EQ (*std::max_element (view.peaks.begin(), view.peaks.end()), 1.0f);
    EXPECT_FLOAT_EQ (view.trim, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Files, InfoLine,
    ::testing::Values (InfoCase{ 1, 2400, 48000.0, 24, "50ms  |  48.0kHz  |  24-bit  |  mono", 50.0 },
                       InfoCase{ 2, 4410, 44100.0, 16, "100ms  |  44.1kHz  |  16-bit  |  stereo", 100.0 },
                       InfoCase{ 6, 960, 96000.0, 32, "10ms  |  96.0kHz  |  32-bit  |  6ch", 10.0 },
                       // 30 s shown as its first 20 s.
                       InfoCase{ 1, 240000, 8000.0, 16, "20000ms  |  8.0kHz  |  16-bit  |  mono", 20000.0 }));

TEST (WaveformPeaks, PeakOfTheIrLandsInItsBinAndScalesToOne)
{
    // A quiet tail with one loud sample at 3000 of 4800.
    const auto ir = striptest::makeIr (2, 4800, [] (int ch, int i) { return i == 3000 && ch == 1 ? -0.8f : 0.01f; });
    WaveformDisplay view;
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 32)));

    ASSERT_EQ (view.peaks.size(), 512u);
    const auto top = std::max_element (view.peaks.begin(), view.peaks.end());
    // 3000 * 512 / 4800 is bin 320. The loud sample is negative and sits in the second channel, so
    // the cache has to take absolute values across channels.
    EXPECT_EQ (top - view.peaks.begin(), 3000 * 512 / 4800);
    EXPECT_FLOAT_EQ (*top, 1.0f);
    // The quiet level is divided by the loudest peak: 0.01 / 0.8 is 0.0125.
    EXPECT_NEAR (view.peaks[10], 0.01f / 0.8f, 1.0e-4f);
}

TEST (WaveformPeaks, ShortIrRepeatsSamplesAndSilenceStaysZero)
{
    const auto shortIr = striptest::makeIr (1, 100, [] (int, int i) { return (float)(i + 1) / 100.0f; });
    const auto peaks = WaveformDisplay::buildPeakCache (shortIr, 100);
    ASSERT_EQ (peaks.size(), 512u);
    // With fewer samples than bins, bin i reads sample 100 * i / 512, so each sample fills about
    // five bins and bin 511 reads sample 99. The largest sample is already 1, so scaling changes
    // nothing.
    for (int i = 0; i < 512; ++i)
        EXPECT_FLOAT_EQ (peaks[(size_t)i], (float)(100 * i / 512 + 1) / 100.0f) << i;

    // Silence has a peak of zero, which must not be used as a divisor; the bins stay at exactly 0
    // instead of becoming NaN.
    const auto silence = striptest::makeIr (2, 1000, [] (int, int) { return 0.0f; });
    const auto zeros = WaveformDisplay::buildPeakCache (silence, 1000);
    ASSERT_EQ (zeros.size(), 512u);
    EXPECT_TRUE (std::all_of (zeros.begin(), zeros.end(), [] (float v) { return v == 0.0f; }));

    // A buffer without channels or samples still gives a full-size cache, even when the length
    // passed in says 10.
    EXPECT_EQ (WaveformDisplay::buildPeakCache (juce::AudioBuffer<float>(), 10).size(), 512u);
}

TEST (WaveformPeaks, NonFiniteSamplesDoNotPoisonTheCache)
{
    auto ir = striptest::makeIr (1, 600, [] (int, int i) { return i == 6 ? 0.5f : 0.0f; });
    // Both bad samples lie in bins away from the good one. If infinity counted as the loudest
    // peak, scaling would flatten the 0.5 to zero.
    ir.setSample (0, 300, std::numeric_limits<float>::quiet_NaN());
    ir.setSample (0, 400, std::numeric_limits<float>::infinity());
    const auto peaks = WaveformDisplay::buildPeakCache (ir, 600);
    for (float v : peaks)
        EXPECT_TRUE (std::isfinite (v));
    // Sample 6 falls in bin 5, and as the loudest finite sample it scales to 1.
    EXPECT_FLOAT_EQ (peaks[6 * 512 / 600], 1.0f);
}

TEST (WaveformSource, OnsetIsMarkedAfterLeadingSilence)
{
    // 480 samples of silence at 48 kHz: the onset is 0.2 ms (9 samples) early.
    const auto ir = striptest::makeIr (
        1, 4800, [] (int, int i) { return i >= 480 ? 0.5f * std::exp (-(float)(i - 480) / 200.0f) : 0.0f; });
    WaveformDisplay view;
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 32)));
    // 0.2 ms is 9.6 samples, cut to 9, so the onset is sample 471, or 9.8125 ms. The fraction
    // below is the same sample over the whole length.
    EXPECT_NEAR (view.onsetMs, 471.0 / 48.0, 1.0e-9);
    EXPECT_NEAR (view.onsetFraction, 471.0f / 4800.0f, 1.0e-6f);

    view.clear();
    EXPECT_TRUE (view.peaks.empty());
    EXPECT_TRUE (view.infoText.isEmpty());
    EXPECT_EQ (view.onsetMs, 0.0);
}

TEST (WaveformSource, MissingOrEmptyReaderLeavesTheViewEmpty)
{
    WaveformDisplay view;
    view.setSource (striptest::readerOf (
        striptest::wavBytes (striptest::makeIr (1, 100, [] (int, int) { return 0.3f; }), 48000.0, 16)));
    // Proves that something was loaded, so the empty state checked below comes from the null
    // source and not from a view that never had data.
    ASSERT_FALSE (view.peaks.empty());

    view.setSource (nullptr);
    EXPECT_TRUE (view.peaks.empty());
    EXPECT_TRUE (view.infoText.isEmpty());
    EXPECT_EQ (view.targetAt ({ 10.0f, 10.0f }), Target::None);
}

TEST (WaveformGrid, ShowsOnlyTimesBelowTheLength)
{
    using V = std::vector<double>;
    EXPECT_EQ (WaveformDisplay::shownGridTimes (0.0), V{});
    EXPECT_EQ (WaveformDisplay::shownGridTimes (40.0), V{ 20.0 });
    // A line exactly at the end is left out: 50 ms shows only the 20 ms line, and 50.5 ms adds the
    // one at 50.
    EXPECT_EQ (WaveformDisplay::shownGridTimes (50.0), V{ 20.0 });
    EXPECT_EQ (WaveformDisplay::shownGridTimes (50.5), (V{ 20.0, 50.0 }));
    EXPECT_EQ (WaveformDisplay::shownGridTimes (3000.0), (V{ 20.0, 50.0, 100.0, 200.0, 500.0 }));
}

TEST (WaveformGrid, LinesAreDrawnAtTheirTimes)
{
    // One impulse, so the envelope leaves the grid alone; 1000 ms over 500 px: 50 ms at x 25, 500 ms at x 250.
    const auto ir = striptest::makeIr (1, 48000, [] (int, int i) { return i == 0 ? 1.0f : 0.0f; });
    WaveformDisplay view;
    view.setSize (500, 200);
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 24)));

    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    auto brightness = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
    // Each line is compared with a background column a few pixels away, so the test does not
    // depend on absolute colours. The minor line needs a smaller margin because it is fainter.
    EXPECT_GT (brightness (25, 20), brightness (30, 20) + 0.05f);   // major line
    EXPECT_GT (brightness (250, 20), brightness (245, 20) + 0.02f); // minor line
    EXPECT_GT (brightness (50, 20), brightness (30, 20) + 0.05f);
}

// A loaded 512 x 200 view with both filters on: high-pass 80 Hz at step 1, low-pass 7 kHz at step 2.
class WaveformTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setSize (512, 200);
        const auto ir = striptest::makeIr (1, 48000, [] (int, int i) { return std::exp (-(float)i / 3000.0f); });
        view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 24)));
        view.hpfOn = view.lpfOn = view.trimOn = true;
        view.hpfFrequency = 80.0f;
        view.lpfFrequency = 7000.0f;
        view.hpfSlope = 1;
        view.lpfSlope = 2;
    }

    // The axis runs logarithmically from 20 Hz over three decades, so x is width * log (f / 20) /
    // log (1000). 80 Hz gives log (4) and lands near x 102.8; 7 kHz gives log (350) and lands near
    // x 434.2.
    float hx() const { return 512.0f * std::log (4.0f) / std::log (1000.0f); }
    float lx() const { return 512.0f * std::log (350.0f) / std::log (1000.0f); }

    WaveformDisplay view;
};

TEST_F (WaveformTargets, GeometryFollowsTheFrequencyAxisAndSlopeSteps)
{
    EXPECT_NEAR (view.frequencyToX (true), hx(), 1.0e-3f);
    EXPECT_NEAR (view.frequencyToX (false), lx(), 1.0e-3f);
    // Handle heights are fractions of the 200 px view: step 1 sits at 0.4 and step 2 at 0.58, so a
    // step is 0.18 or 36 px.
    EXPECT_NEAR (view.handlePosition (true).y, 80.0f, 1.0e-4f);
    EXPECT_NEAR (view.handlePosition (false).y, 116.0f, 1.0e-4f);
    // A step beyond the range is placed like step 3, at 0.76 of the height, instead of running off
    // the view.
    view.hpfSlope = 7;
    EXPECT_NEAR (view.handlePosition (true).y, 152.0f, 1.0e-4f);
}

TEST_F (WaveformTargets, EveryTargetIsHitWhereItLies)
{
    struct Probe
    {
        float x, y;
        Target expected;
    };
    // The probes bracket the reach of each target. A handle is hit 8 px away but not 10 px away,
    // where its line takes over. A line is hit 13.5 px to the side but not 15 px, where the trim
    // area takes over.
    const Probe probes[] = {
        { hx(), 80.0f, Target::HighPassSlope },
        { hx() + 8.0f, 80.0f, Target::HighPassSlope },
        { hx(), 90.0f, Target::HighPassFrequency },
        { hx() - 13.0f, 170.0f, Target::HighPassFrequency },
        { hx() + 15.0f, 170.0f, Target::Trim },
        { lx(), 116.0f, Target::LowPassSlope },
        { lx() + 5.0f, 112.0f, Target::LowPassSlope },
        { lx() - 10.0f, 20.0f, Target::LowPassFrequency },
        { lx() + 13.5f, 190.0f, Target::LowPassFrequency },
        { 300.0f, 100.0f, Target::Trim },
        { 0.0f, 0.0f, Target::Trim },
        { 511.0f, 199.0f, Target::Trim },
    };
    for (const auto& p : probes)
        EXPECT_EQ (view.targetAt ({ p.x, p.y }), p.expected) << p.x << ", " << p.y;
}

TEST_F (WaveformTargets, SwitchedOffPartsHitNothing)
{
    // Trim goes off first because it catches whatever the filters miss; left on, it would hide the
    // None results below.
    view.trimOn = false;
    EXPECT_EQ (view.targetAt ({ 300.0f, 100.0f }), Target::None);
    view.hpfOn = false;
    EXPECT_EQ (view.targetAt ({ hx(), 80.0f }), Target::None);
    view.lpfOn = false;
    EXPECT_EQ (view.targetAt ({ lx(), 116.0f }), Target::None);
    // The filter is on again, so None now comes from the cleared source alone.
    view.lpfOn = true;
    view.clear();
    EXPECT_EQ (view.targetAt ({ lx(), 116.0f }), Target::None);
}

TEST_F (WaveformTargets, OverlappingHandlesGiveTheLowPassSlopeAndTheHighPassLine)
{
    // With both filters at one position each distance ties, so only the order of preference
    // decides: low-pass for the handles, high-pass for the lines.
    view.lpfFrequency = view.hpfFrequency;
    view.lpfSlope = view.hpfSlope;
    EXPECT_EQ (view.targetAt ({ hx(), 80.0f }), Target::LowPassSlope);
    EXPECT_EQ (view.targetAt ({ hx() + 3.0f, 80.0f }), Target::LowPassSlope);
    EXPECT_EQ (view.targetAt ({ hx() + 3.0f, 180.0f }), Target::HighPassFrequency);

    // The closer line wins when they are apart.
    view.lpfFrequency = 90.0f;
    // 80 and 90 Hz lie about 9 px apart, so both lines are within reach of the midpoint and one
    // pixel to either side settles which is closer.
    const float between = 0.5f * (hx() + view.frequencyToX (false));
    EXPECT_EQ (view.targetAt ({ between + 1.0f, 180.0f }), Target::LowPassFrequency);
    EXPECT_EQ (view.targetAt ({ between - 1.0f, 180.0f }), Target::HighPassFrequency);
}

TEST_F (WaveformTargets, CursorFollowsTheHoveredTarget)
{
    // y 180 is far below the handle at y 80, so the same x hits the line here and the handle in
    // the next move.
    view.mouseMove (mouseAt (view, { hx(), 180.0f }));
    EXPECT_EQ (view.hoverTarget, Target::HighPassFrequency);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    view.mouseMove (mouseAt (view, { hx(), 80.0f }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    view.mouseExit (mouseAt (view, { -5.0f, 80.0f }));
    EXPECT_EQ (view.hoverTarget, Target::None);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// A 1000 ms IR over 500 px, filters off: the grid sits at x 10, 25, 50, 100 and 250.
class WaveformTrim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setSize (500, 120);
        const auto ir = striptest::makeIr (1, 48000, [] (int, int i) { return std::exp (-(float)i / 5000.0f); });
        view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 24)));
        view.trimOn = true;
        // Records each report, so the tests can check how often the callback fires as well as the
        // value it carries.
        view.onTrimChanged = [this] (float t) { reported.push_back (t); };
    }

    // Presses and releases at one spot, so the trim comes from the press alone and no drag takes
    // part.
    float clickAt (float x, juce::ModifierKeys mods)
    {
        view.mouseDown (mouseAt (view, { x, 60.0f }, mods));
        view.mouseUp (mouseAt (view, { x, 60.0f }, mods));
        return view.trim;
    }

    WaveformDisplay view;
    std::vector<float> reported;
};

TEST_F (WaveformTrim, SnapsToNearbyGridTimesUnlessCtrlIsHeld)
{
    struct Case
    {
        float x;
        bool ctrl;
        float expected;
    };
    // One pixel is 2 ms. x 28 is 56 ms, 3 px from the 50 ms line, so it snaps to 0.05 unless Ctrl
    // is held. Snapping still works 6 px away (x 244) but not 8 px away (x 58). x 1 would give
    // 0.002 and is raised to the minimum of 0.02; x 700 is held at 1.
    const Case cases[] = {
        { 28.0f, false, 0.05f }, { 28.0f, true, 0.056f }, { 55.0f, false, 0.1f },  { 58.0f, false, 0.116f },
        { 244.0f, false, 0.5f }, { 400.0f, false, 0.8f }, { 1.0f, false, 0.02f },  { 14.0f, false, 0.02f },
        { 700.0f, false, 1.0f }, { -30.0f, true, 0.02f }, { 103.0f, false, 0.2f }, { 103.0f, true, 0.206f },
    };
    for (const auto& c : cases)
    {
        // Starts from a value other than the expected one, because an unchanged trim reports
        // nothing and the count below would then be 0.
        view.trim = 0.5f + (c.expected == 0.5f ? 0.1f : 0.0f);
        reported.clear();
        EXPECT_NEAR (clickAt (c.x, c.ctrl ? leftButton (juce::ModifierKeys::ctrlModifier) : leftButton()), c.expected,
                     1.0e-5f)
            << c.x;
        ASSERT_EQ (reported.size(), 1u) << c.x;
        EXPECT_FLOAT_EQ (reported[0], view.trim);
    }
}

TEST_F (WaveformTrim, DragMovesTheTrimAndAnUnchangedValueReportsNothing)
{
    view.mouseDown (mouseAt (view, { 400.0f, 60.0f }, leftButton()));
    view.mouseDrag (mouseAt (view, { 300.0f, 60.0f }, leftButton()));
    // Only y changes here, so the trim stays at 0.6 and no third report arrives.
    view.mouseDrag (mouseAt (view, { 300.0f, 90.0f }, leftButton()));
    view.mouseUp (mouseAt (view, { 300.0f, 90.0f }));
    EXPECT_EQ (reported, (std::vector<float>{ 0.8f, 0.6f }));

    view.trimOn = false;
    reported.clear();
    // x 100 would move the trim from 0.6 to 0.2, so the silence comes from the switch and not from
    // an unchanged value.
    view.mouseDown (mouseAt (view, { 100.0f, 60.0f }, leftButton()));
    EXPECT_TRUE (reported.empty());
}

TEST_F (WaveformTrim, ShortIrSnapsOnlyToItsOwnGrid)
{
    // 40 ms: only the 20 ms line exists, at x 250.
    const auto ir = striptest::makeIr (1, 1920, [] (int, int i) { return std::exp (-(float)i / 300.0f); });
    view.setSource (striptest::readerOf (striptest::wavBytes (ir, 48000.0, 24)));
    // 255 is 5 px from the line and snaps to it; 100 is far from it and keeps its plain fraction
    // of 100 / 500.
    EXPECT_NEAR (clickAt (255.0f, leftButton()), 0.5f, 1.0e-6f);
    EXPECT_NEAR (clickAt (100.0f, leftButton()), 0.2f, 1.0e-6f);
}

TEST_F (WaveformTargets, FilterDragsReportClampedFrequenciesAndSteps)
{
    std::vector<float> hz;
    std::vector<int> steps;
    view.onHighPassChanged = [&] (bool on, float f)
    {
        // Dragging must report the filter as still on, since the callback carries the switch
        // together with the frequency.
        EXPECT_TRUE (on);
        hz.push_back (f);
    };
    view.onHighPassSlopeChanged = [&] (int s) { steps.push_back (s); };

    // Grabbed 3 px right of and 2 px below the handle: the handle follows the mouse at that offset.
    view.mouseDown (mouseAt (view, { hx() + 3.0f, 82.0f }, leftButton()));
    ASSERT_EQ (view.dragTarget, Target::HighPassSlope);
    // Less the grab offset, the handle goes to x 200 and stays at y 80: about 297 Hz and the same
    // step, so only the frequency is reported.
    view.mouseDrag (mouseAt (view, { 200.0f + 3.0f, 82.0f }, leftButton()));
    ASSERT_EQ (hz.size(), 1u);
    EXPECT_NEAR (hz[0], 20.0f * std::pow (1000.0f, 200.0f / 512.0f), 0.01f);
    EXPECT_TRUE (steps.empty());

    // Now only the height changes: 118 less the offset of 2 is 116, the height of step 2. The
    // frequency is not reported again.
    view.mouseDrag (mouseAt (view, { 200.0f + 3.0f, 0.58f * 200.0f + 2.0f }, leftButton()));
    EXPECT_EQ (hz.size(), 1u);
    EXPECT_EQ (steps, std::vector<int>{ 2 });

    // Past the right and bottom edges the high-pass stops at 800 Hz and step 3; past the other two
    // it stops at 30 Hz and step 0.
    view.mouseDrag (mouseAt (view, { 600.0f, 400.0f }, leftButton()));
    EXPECT_FLOAT_EQ (hz.back(), 800.0f);
    EXPECT_EQ (steps.back(), 3);
    view.mouseDrag (mouseAt (view, { -50.0f, -50.0f }, leftButton()));
    EXPECT_FLOAT_EQ (hz.back(), 30.0f);
    EXPECT_EQ (steps.back(), 0);
    view.mouseUp (mouseAt (view, { -50.0f, -50.0f }));
    EXPECT_EQ (view.dragTarget, Target::None);
    // The view itself keeps the last dragged values after the release, besides having reported
    // them.
    EXPECT_FLOAT_EQ (view.hpfFrequency, 30.0f);
    EXPECT_EQ (view.hpfSlope, 0);
}

TEST_F (WaveformTargets, AltClickAndDoubleClickResetTheHitParameter)
{
    std::vector<std::pair<bool, bool>> resets;
    view.onResetParameter = [&] (bool highPass, bool slope) { resets.emplace_back (highPass, slope); };

    // An Alt press resets the line's frequency and must not start a drag, or the next move would
    // change the value just reset.
    view.mouseDown (mouseAt (view, { hx(), 180.0f }, leftButton (juce::ModifierKeys::altModifier)));
    EXPECT_EQ (view.dragTarget, Target::None);
    view.mouseDoubleClick (mouseAt (view, { lx(), 116.0f }, leftButton(), 2));
    view.mouseDoubleClick (mouseAt (view, { lx(), 30.0f }, leftButton(), 2));
    view.mouseDoubleClick (mouseAt (view, { 300.0f, 100.0f }, leftButton(), 2));
    // Each pair is high-pass, then slope. The fourth click lands on the trim area and adds no
    // entry.
    EXPECT_EQ (resets, (std::vector<std::pair<bool, bool>>{ { true, false }, { false, true }, { false, false } }));
}

// The magnitude of the slot's own filter design at a frequency, from its impulse response.
double designedMagnitude (bool highPass, int step, double cutoff, double hz, double rate)
{
    kestrune::SlopeFilter filter;
    filter.prepare (rate, 1, highPass);
    auto& stage = filter.stages[0];
    stage.mode = step;
    stage.design (cutoff);

    // 131072 samples at 192 kHz cover about 0.68 s, long enough for the response of the lowest
    // cutoffs used here to die away before the sum is cut off.
    std::vector<float> h (1 << 17, 0.0f);
    h[0] = 1.0f;
    stage.run (0, h.data(), (int)h.size());

    std::complex<double> sum;
    // Sums the Fourier transform of the impulse response at one frequency, so hz need not fall on
    // an FFT bin.
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double)h[n] * std::polar (1.0, -2.0 * M_PI * hz * (double)n / rate);
    return std::abs (sum);
}

struct CurveCase
{
    bool highPass;
    int step;
    float cutoff;
    float hz;
};

class FilterCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P (FilterCurve, MatchesTheSlotFilterDesign)
{
    const auto& c = GetParam();
    WaveformDisplay view;
    (c.highPass ? view.hpfOn : view.lpfOn) = true;
    (c.highPass ? view.hpfFrequency : view.lpfFrequency) = c.cutoff;
    (c.highPass ? view.hpfSlope : view.lpfSlope) = c.step;

    const double shown = 20.0 * std::log10 ((double)view.filterMagnitude (c.hz));
    // The high rate keeps the tested frequencies, at most 14 kHz, far below the 96 kHz Nyquist
    // limit, where a digital filter stays close to the analogue curve that the view computes.
    const double designed = 20.0 * std::log10 (designedMagnitude (c.highPass, c.step, c.cutoff, c.hz, 192000.0));
    EXPECT_NEAR (shown, designed, 0.5) << (c.highPass ? "high" : "low") << "-pass step " << c.step << " at " << c.hz;
}

INSTANTIATE_TEST_SUITE_P (
    Slopes, FilterCurve,
    ::testing::Values (CurveCase{ true, 0, 80.0f, 40.0f }, CurveCase{ true, 0, 80.0f, 80.0f },
                       CurveCase{ true, 1, 80.0f, 40.0f }, CurveCase{ true, 1, 80.0f, 160.0f },
                       CurveCase{ true, 2, 200.0f, 100.0f }, CurveCase{ true, 2, 200.0f, 200.0f },
                       CurveCase{ true, 3, 120.0f, 90.0f }, CurveCase{ true, 3, 120.0f, 240.0f },
                       CurveCase{ false, 0, 7000.0f, 14000.0f }, CurveCase{ false, 1, 7000.0f, 3500.0f },
                       CurveCase{ false, 1, 7000.0f, 7000.0f }, CurveCase{ false, 2, 3000.0f, 6000.0f },
                       CurveCase{ false, 3, 5000.0f, 6000.0f }, CurveCase{ false, 3, 5000.0f, 2500.0f }));

TEST (FilterCurveShape, BothFiltersMultiplyAndTheCurveSitsAtItsHeights)
{
    WaveformDisplay view;
    view.setSize (400, 100);
    // With both filters off the gain is exactly 1.
    EXPECT_FLOAT_EQ (view.filterMagnitude (1000.0f), 1.0f);
    view.hpfOn = view.lpfOn = true;
    view.hpfFrequency = 100.0f;
    view.lpfFrequency = 1000.0f;
    view.hpfSlope = 0;
    view.lpfSlope = 3;
    const float atCutoff = view.filterMagnitude (100.0f);
    // Step 0 is first order and gives 1 / sqrt (2) at its cutoff. Step 3 is eighth order, hence
    // the exponent 16 on the frequency ratio of 0.1; the two gains are multiplied.
    EXPECT_NEAR (atCutoff, (1.0 / std::sqrt (2.0)) / std::sqrt (1.0 + std::pow (0.1, 16.0)), 1.0e-6);
    // At 2000 Hz the high-pass ratio is 0.05, squared to 0.0025. The low-pass is one octave past
    // its cutoff and leaves about 1 / 256.
    EXPECT_NEAR (view.filterMagnitude (2000.0f),
                 (1.0 / std::sqrt (1.0 + 0.0025)) / std::sqrt (1.0 + std::pow (2.0, 16.0)), 1.0e-6);
    EXPECT_FLOAT_EQ (view.curveY (1.0f), 62.0f);
    // Zero gain has no finite decibel value, so the curve is held at 130, below the bottom edge of
    // the 100 px view.
    EXPECT_FLOAT_EQ (view.curveY (0.0f), 130.0f);
}

} // namespace
