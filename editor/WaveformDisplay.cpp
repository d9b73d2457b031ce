// The IR view: reading, geometry, hit targets, mouse gestures and painting.
#include "editor/WaveformDisplay.h"

#include "appkit/chrome/DrawTracked.h"
#include "plugin/RawIr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace
{
// A longer file shows just its first 20 seconds, and lengthMs then gives the length of that shown
// part.
constexpr float maxShownSeconds = 20.0f;
// Bounds what a view reads: 20 s of stereo at 192 kHz fit, a forged header cannot ask for more.
constexpr int64_t maxViewFloats = int64_t (1) << 23;

// Keeps the divisors in mouseDrag() at 1 or more, so a view without a size yet gives a finite
// position instead of a division by zero.
float safeDimension (float v) noexcept
{
    return v < 1.0f ? 1.0f : v;
}

// Maps a linear level to the share of the half height that its bar takes, evenly in decibels from
// floorDb (0) to 0 dB (1). floorDb must be below 0. With a floor of -60, a level of 0.1 is -20 dB
// and gives 40 / 60 = 0.667. The negated test sends zero, negative values and NaN to 0 before the
// logarithm.
float levelFraction (float linear, float floorDb) noexcept
{
    if (! (linear > 0.0f))
        return 0.0f;
    const float dB = std::max (20.0f * std::log10 (linear), floorDb);
    return juce::jlimit (0.0f, 1.0f, (dB - floorDb) / (0.0f - floorDb));
}

juce::Font viewFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

// Magnitude of a Butterworth filter, where ratio is above 1 on the side being cut. At the corner
// the ratio is 1 and the result is 0.707 for each order; an octave into the cut, order 2 gives 1 /
// sqrt(17) = 0.243.
double butterworth (double ratio, int order) noexcept
{
    return 1.0 / std::sqrt (1.0 + std::pow (ratio, 2.0 * order));
}

// These two tints go into the filled and lined views once, at full strength. composeFrame() then
// fades them by mixing whole views, so a change here shows only after the still layers are drawn
// again.
const juce::Colour spectrumFill (0x12ffffff);
constexpr float spectrumLineAlpha = 0.45f;

// The vertical value bubble of the readout, centred on x and kept inside the view.
void drawBubble (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, juce::Colour colour)
{
    g.setColour (juce::Colour (0xdd0e0e12));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colour.withAlpha (0.95f));
    g.setFont (viewFont (11.0f, true));
    g.drawText (text, box, juce::Justification::centred, false);
}
} // namespace

WaveformDisplay::WaveformDisplay()
{
    // An opaque component promises to cover all its pixels, since JUCE then skips what lies behind
    // it. The gradient rows of paintBelowSpectrum() keep that promise.
    setOpaque (true);
}

WaveformDisplay::~WaveformDisplay() = default;

// Returns the marks that lie strictly inside the shown length, for both drawing and snapping. The
// early break needs gridTimes in rising order. A length of zero gives an empty list, which is what
// lets the callers divide by lengthMs inside their loops.
std::vector<double> WaveformDisplay::shownGridTimes (double length)
{
    std::vector<double> shown;
    if (length > 0.0)
        for (const double grid : gridTimes)
        {
            if (grid >= length)
                break;
            shown.push_back (grid);
        }
    return shown;
}

// The order doubles with each step, 1, 2, 4 and 8, and each order adds 6 dB per octave, so the
// steps read 6, 12, 24 and 48 in the readout. Steps outside 0..3 take the nearest end.
int WaveformDisplay::orderOfStep (int step) noexcept
{
    if (step <= 0)
        return 1;
    if (step == 1)
        return 2;
    if (step == 2)
        return 4;
    return 8;
}

// Takes the reader over at once, so each way out frees it. The samples are read into a local
// buffer, reduced to peaks, an onset and a text, and dropped on return; the view keeps no audio. A
// missing reader, an empty file or a failed read ends in clear(), so the former file does not stay
// on show.
void WaveformDisplay::setSource (juce::AudioFormatReader* readerToOwn, const kestrune::IrFileFacts& facts)
{
    std::unique_ptr<juce::AudioFormatReader> reader (readerToOwn);
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        clear();
        return;
    }

    const double fileRate = reader->sampleRate;
    // The fallback rate serves the sample limit and the onset search, so an unusable rate in the
    // header still gives a picture. The length further down goes by fileRate and stays 0 in that
    // case.
    const double rate = fileRate > 0.0 && std::isfinite (fileRate) ? fileRate : 44100.0;
    // The limit is applied while the count is still unsigned, so a huge value cannot turn negative
    // in the cast to int.
    const int channels = std::max (1, (int)std::min<unsigned int> (reader->numChannels, 4096u));
    // The rate is capped before the multiplication to keep the product well inside int64_t: 1e9 *
    // 20 is 2e10. The next line then divides the float budget among the channels: two channels may
    // have 4194304 samples each, and 20 s at 192 kHz needs 3840000.
    int64_t n = std::min<int64_t> ((int64_t)(std::min (rate, 1.0e9) * maxShownSeconds), reader->lengthInSamples);
    n = std::min<int64_t> (n, maxViewFloats / channels);

    kestrune::RawIr shown;
    shown.samples.setSize (channels, (int)n);
    if (n <= 0 || ! reader->read (shown.samples.getArrayOfWritePointers(), channels, 0, (int)n))
    {
        clear();
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* x = shown.samples.getWritePointer (c);
        // Non-finite samples become silence before the onset search and the peak cache see them.
        for (int i = 0; i < (int)n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    peaks = buildPeakCache (shown.samples, (int)n);
    trim = 1.0f;

    // The onset is a sample index, and anything below 1 counts as no silence before the sound.
    // Index 441 at 44100 Hz in a file of 44100 samples gives a fraction of 0.01 and 10 ms.
    const int onset = shown.findOnset ((int)n, rate);
    onsetFraction = onset >= 1 ? (float)((double)onset / (double)n) : 0.0f;
    onsetMs = onset >= 1 ? (double)onset / rate * 1000.0 : 0.0;
    // With an unusable file rate the length is 0, which also removes the time grid and the
    // snapping, as shownGridTimes() then returns nothing.
    lengthMs = fileRate > 0.0 && std::isfinite (fileRate) ? (double)n / fileRate * 1000.0 : 0.0;

    juce::String layout;
    if (channels == 1)
        layout = "mono";
    else if (channels == 2)
        layout = "stereo";
    else
        layout = juce::String (channels) + "ch";

    // The depth found in the file's facts goes before the reader's own; the reader's is used when
    // the facts give none.
    const int bits = facts.bitsPerSample > 0 ? facts.bitsPerSample : (int)reader->bitsPerSample;
    infoText = juce::String (juce::roundToInt (lengthMs)) + "ms  |  " + juce::String (fileRate / 1000.0, 1) +
               "kHz  |  " + juce::String (bits) + "-bit  |  " + layout;
    if (facts.truncated)
        infoText << "  |  truncated";
    repaint();
}

void WaveformDisplay::clear()
{
    // Empty peaks are the sign for nothing loaded: targetAt() then finds no target,
    // drawsSpectrum() is false and painting falls back to the placeholder text.
    peaks.clear();
    infoText.clear();
    trim = 1.0f;
    onsetFraction = 0.0f;
    onsetMs = 0.0;
    repaint();
}

// Folds all channels into numPeaks bins, each the largest absolute sample of its stretch in any
// channel, and scales them so that the highest bin is 1. The result has numPeaks entries even for
// an empty buffer, so it is never the empty vector that means nothing loaded.
std::vector<float> WaveformDisplay::buildPeakCache (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    std::vector<float> bins ((size_t)numPeaks, 0.0f);
    const int64_t n = std::min (numSamples, buffer.getNumSamples());
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return bins;

    float largest = 0.0f;
    for (int i = 0; i < numPeaks; ++i)
    {
        // Each bin ends where the next begins, so no sample is lost to rounding; int64_t keeps n *
        // i from overflowing. With fewer samples than bins a stretch can be empty and is widened
        // to one sample: 3 samples over 6 bins give 0..0 for the first bin, which then reads
        // sample 0.
        int64_t start = n * i / numPeaks;
        int64_t end = n * (i + 1) / numPeaks;
        if (end <= start)
        {
            start = std::min (start, n - 1);
            end = start + 1;
        }

        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer (c);
            for (int64_t k = start; k < end; ++k)
            {
                const float v = std::abs (x[k]);
                if (v > peak && std::isfinite (v))
                    peak = v;
            }
        }
        bins[(size_t)i] = peak;
        largest = std::max (largest, peak);
    }

    // Silence keeps its zeros, as there is no peak to divide by.
    if (largest > 0.0f)
        for (auto& b : bins)
            b /= largest;
    return bins;
}

// The axis is logarithmic over three decades: 20 Hz lies at x 0, 20 kHz at the full width and
// about 632 Hz in the middle. A frequency that is not finite and positive is placed at 20 Hz.
// mouseDrag() holds the inverse, so the 20 and the 1000 must change in both.
float WaveformDisplay::frequencyToX (bool highPass) const
{
    const float f = highPass ? hpfFrequency : lpfFrequency;
    const float hz = std::isfinite (f) && f > 0.0f ? f : 20.0f;
    return (float)getWidth() * std::log (hz / 20.0f) / std::log (1000.0f);
}

// The handle shows two values at once: x is the frequency and y the slope step, at 0.22, 0.40,
// 0.58 or 0.76 of the height. mouseDrag() turns y back into a step with the same two constants,
// and drawFilterHandle() puts its ticks there.
juce::Point<float> WaveformDisplay::handlePosition (bool highPass) const
{
    const int step = juce::jlimit (0, 3, highPass ? hpfSlope : lpfSlope);
    return { frequencyToX (highPass), (float)getHeight() * (0.22f + 0.18f * (float)step) };
}

// Multiplies the responses of the filters that are on, with the ratio turned round for the
// low-pass since it cuts upwards. With both off the result is 1; a result that is not finite
// becomes 0.
float WaveformDisplay::filterMagnitude (float hz) const
{
    double m = 1.0;
    if (hpfOn)
        m *= butterworth ((double)hpfFrequency / (double)hz, orderOfStep (hpfSlope));
    if (lpfOn)
        m *= butterworth ((double)hz / (double)lpfFrequency, orderOfStep (lpfSlope));
    return std::isfinite (m) ? (float)m : 0.0f;
}

// Full level lies at 0.62 of the height and the corner's 0.707 at about 0.82. Below a magnitude of
// about 0.44 the curve leaves the view through the bottom, down to 1.3 heights at zero, so whoever
// draws it has to clip.
float WaveformDisplay::curveY (float magnitude) const
{
    return (float)getHeight() * (1.3f - 0.68f * magnitude);
}

float WaveformDisplay::trimX() const
{
    return (float)getWidth() * trim;
}

// Decides what a pointer position would grab, in order of precedence: slope handles, then
// frequency lines, then the trim, which takes the whole remaining view while it is on. Hovering,
// pressing and double-clicking all ask here, so they agree on the target.
WaveformDisplay::Target WaveformDisplay::targetAt (juce::Point<float> p) const
{
    if (peaks.empty())
        return Target::None;

    // A handle is grabbed up to 9 px away. Since nearest shrinks to the high-pass distance, the
    // low-pass handle wins only when it is as near or nearer: at 5 px from both, the low-pass is
    // taken, which keeps it reachable when the two lie on top of each other.
    float nearest = 9.0f;
    Target slope = Target::None;
    if (hpfOn)
    {
        const float d = p.getDistanceFrom (handlePosition (true));
        if (d <= nearest)
            slope = Target::HighPassSlope, nearest = d;
    }
    if (lpfOn && p.getDistanceFrom (handlePosition (false)) <= nearest)
        slope = Target::LowPassSlope;
    if (slope != Target::None)
        return slope;

    // Lines count by horizontal distance alone, at any height and under 14 px. Here a tie stays
    // with the high-pass line, because the test is strict.
    float closest = 14.0f;
    Target line = Target::None;
    if (hpfOn)
    {
        const float d = std::abs (p.x - frequencyToX (true));
        if (d < closest)
            line = Target::HighPassFrequency, closest = d;
    }
    if (lpfOn && std::abs (p.x - frequencyToX (false)) < closest)
        line = Target::LowPassFrequency;
    if (line != Target::None)
        return line;

    return trimOn ? Target::Trim : Target::None;
}

void WaveformDisplay::updateCursor()
{
    switch (hoverTarget)
    {
        case Target::HighPassFrequency:
        case Target::LowPassFrequency: setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case Target::HighPassSlope:
        case Target::LowPassSlope: setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case Target::None:
        case Target::Trim: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
    }
}

// Turns a pointer x into the trim fraction, pulls it to a nearby time mark unless noSnap is set,
// and reports it. The fraction stays within 0.02..1, so a pointer dragged outside the view still
// leaves at least 2 percent of the length.
void WaveformDisplay::placeTrim (float x, bool noSnap)
{
    const float w = (float)getWidth() < 2.0f ? 1.0f : (float)getWidth();
    float t = juce::jlimit (0.02f, 1.0f, x / w);

    if (! noSnap)
    {
        // The nearest mark under 7 px away wins, because best shrinks with each hit. In a view 400
        // wide showing 200 ms, a mark at 100 ms lies at x 200; a pointer at 205 is 5 px off and
        // the trim becomes 0.5 instead of 0.5125.
        float best = 7.0f;
        for (const double grid : shownGridTimes (lengthMs))
        {
            const float d = std::abs (x - w * (float)(grid / lengthMs));
            if (d < best)
            {
                best = d;
                t = juce::jlimit (0.02f, 1.0f, (float)(grid / lengthMs));
            }
        }
    }

    // While the pointer moves within a snap range the result stays the same, and this keeps such
    // moves from repainting or reporting again.
    if (std::abs (t - trim) < 0.0001f)
        return;
    trim = t;
    repaint();
    // Called after trim is stored, so a listener that reads the view back sees the new value.
    if (onTrimChanged)
        onTrimChanged (t);
}

void WaveformDisplay::mouseMove (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    // Acts on a change of target only. The active target is one of the still inputs, so a needless
    // change here would cost a redraw of all the layers.
    if (target != hoverTarget)
    {
        hoverTarget = target;
        updateCursor();
        repaint();
    }
}

void WaveformDisplay::mouseExit (const juce::MouseEvent&)
{
    if (hoverTarget != Target::None)
    {
        hoverTarget = Target::None;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        repaint();
    }
}

namespace
{
bool isFilterTarget (WaveformDisplay::Target t) noexcept
{
    return t != WaveformDisplay::Target::None && t != WaveformDisplay::Target::Trim;
}

bool isHighPassTarget (WaveformDisplay::Target t) noexcept
{
    return t == WaveformDisplay::Target::HighPassFrequency || t == WaveformDisplay::Target::HighPassSlope;
}

bool isSlopeTarget (WaveformDisplay::Target t) noexcept
{
    return t == WaveformDisplay::Target::HighPassSlope || t == WaveformDisplay::Target::LowPassSlope;
}
} // namespace

// Fixes the target for the whole gesture: later drags use dragTarget and do not search again, so a
// filter stays held even when the pointer passes over the other one.
void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragTarget = targetAt (e.position);
    grabOffset = {};

    if (isFilterTarget (dragTarget))
    {
        if (e.mods.isAltDown())
        {
            if (onResetParameter)
                onResetParameter (isHighPassTarget (dragTarget), isSlopeTarget (dragTarget));
            // With the target gone, moving on with the button still down does not drag the
            // parameter that was just reset.
            dragTarget = Target::None;
        }
        else
        {
            // The offset leads from the pointer to the handle, also when the line was grabbed far
            // from it. A press at x 206 on a handle at 200 gives -6, and a drag to 216 then asks
            // for 210, so the handle moves by the same 10 px and does not jump at the start.
            grabOffset = handlePosition (isHighPassTarget (dragTarget)) - e.position;
        }
    }
    else if (dragTarget == Target::Trim)
    {
        // A press on the trim area moves the trim straight to the pointer, without an offset. The
        // control key turns the snapping off, here and while dragging.
        placeTrim (e.position.x, e.mods.isCtrlDown());
    }
    repaint();
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    // The peaks are tested again because clear() can empty them while the button is held.
    if (dragTarget == Target::Trim)
    {
        if (! peaks.empty())
            placeTrim (e.position.x, e.mods.isCtrlDown());
    }
    else if (isFilterTarget (dragTarget))
    {
        const bool highPass = isHighPassTarget (dragTarget);
        const float w = safeDimension ((float)getWidth());
        const float h = safeDimension ((float)getHeight());

        const float x = e.position.x + grabOffset.x;
        // One drag sets both frequency and slope. The frequency is touched only once the wanted x
        // is half a pixel from the present one, so a purely vertical move does not send it through
        // the power and the logarithm and shift it by rounding.
        if (std::abs (x - frequencyToX (highPass)) >= 0.5f)
        {
            const float u = juce::jlimit (0.0f, 1.0f, x / w);
            // The inverse of frequencyToX(): half the width gives 20 * sqrt(1000), about 632 Hz.
            // Each filter's own limits come after that, so a handle can stop before the pointer
            // does.
            float f = 20.0f * std::pow (1000.0f, u);
            f = highPass ? juce::jlimit (hpfMinimum, hpfMaximum, f) : juce::jlimit (lpfMinimum, lpfMaximum, f);
            (highPass ? hpfFrequency : lpfFrequency) = f;
            repaint();
            if (auto& report = highPass ? onHighPassChanged : onLowPassChanged)
                report (true, f);
        }

        const float y = e.position.y + grabOffset.y;
        // Picks the slope step whose handle height is nearest: y at 0.45 of the height gives 0.23
        // / 0.18 = 1.28, so step 1. Step borders lie halfway between ticks, so a drag has to move
        // 0.09 of the height before the slope changes.
        const int step = juce::jlimit (0, 3, juce::roundToInt ((y / h - 0.22f) / 0.18f));
        auto& slope = highPass ? hpfSlope : lpfSlope;
        if (step != slope)
        {
            slope = step;
            repaint();
            if (auto& report = highPass ? onHighPassSlopeChanged : onLowPassSlopeChanged)
                report (step);
        }
    }
    repaint();
}

void WaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    dragTarget = Target::None;
    // The drag may have moved a handle or a line under the pointer, so the hover target and cursor
    // are found afresh instead of being kept from before the press.
    hoverTarget = targetAt (e.position);
    updateCursor();
    repaint();
}

// A double click resets what lies under the pointer, through the same callback as a press with
// Alt. It has no effect on the trim.
void WaveformDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    if (isFilterTarget (target) && onResetParameter)
        onResetParameter (isHighPassTarget (target), isSlopeTarget (target));
    dragTarget = Target::None;
    repaint();
}

// Decides whether the layers can be kept. Each value that the layers are drawn from must stand in
// the struct, in stillInputs() and in this list; one left out here would leave an outdated
// picture. The tie holds references and copies nothing, and the long peaks vector is compared
// last, only when everything else is equal.
bool WaveformDisplay::StillInputs::operator== (const StillInputs& o) const
{
    const auto tied = [] (const StillInputs& i)
    {
        return std::tie (i.infoText, i.colour, i.trim, i.floorDb, i.onsetFraction, i.onsetMs, i.lengthMs, i.trimOn,
                         i.headTrim, i.hpfOn, i.lpfOn, i.enabled, i.target, i.hpfFrequency, i.hpfMinimum, i.hpfMaximum,
                         i.lpfFrequency, i.lpfMinimum, i.lpfMaximum, i.hpfSlope, i.lpfSlope, i.width, i.height,
                         i.imageWidth, i.imageHeight);
    };
    return tied (*this) == tied (o) && peaks == o.peaks;
}

// Takes a snapshot of all that the still layers depend on. The spectrum is left out on purpose of
// speed: its curves change between frames and are mixed in by composeFrame() without a redraw.
WaveformDisplay::StillInputs WaveformDisplay::stillInputs (float scale) const
{
    StillInputs i;
    i.peaks = peaks;
    i.infoText = infoText;
    i.colour = colour.getARGB();
    i.trim = trim;
    i.floorDb = floorDb;
    i.onsetFraction = onsetFraction;
    i.onsetMs = onsetMs;
    i.lengthMs = lengthMs;
    i.trimOn = trimOn;
    i.headTrim = headTrim;
    i.hpfOn = hpfOn;
    i.lpfOn = lpfOn;
    i.enabled = isEnabled();
    i.target = activeTarget();
    i.hpfFrequency = hpfFrequency;
    i.hpfMinimum = hpfMinimum;
    i.hpfMaximum = hpfMaximum;
    i.lpfFrequency = lpfFrequency;
    i.lpfMinimum = lpfMinimum;
    i.lpfMaximum = lpfMaximum;
    i.hpfSlope = hpfSlope;
    i.lpfSlope = lpfSlope;
    i.width = getWidth();
    i.height = getHeight();
    // Layers have whole pixels and at least one: a width of 333 at a scale of 1.25 is 416.25 and
    // becomes 416. paint() therefore works out its transform from the real layer size and not from
    // the scale.
    i.imageWidth = std::max (1, juce::roundToInt ((float)getWidth() * scale));
    i.imageHeight = std::max (1, juce::roundToInt ((float)getHeight() * scale));
    return i;
}

// Stores the new curves and asks for the smallest repaint that covers the change, band by band.
// Equal curves return at once, so a still spectrum costs no painting.
void WaveformDisplay::setSpectrum (const std::vector<float>& pre, const std::vector<float>& post)
{
    if (pre == spectrumPre && post == spectrumPost)
        return;
    // Pixels change only between the old and the new outlines: each band repaints the rows both pass through.
    const auto before = spectrumBands();
    // The old bands must be taken before this assignment, as spectrumBands() reads the members.
    spectrumPre = pre;
    spectrumPost = post;
    const auto after = spectrumBands();
    for (int i = 0; i < numBands; ++i)
    {
        const auto& a = before[(size_t)i];
        const auto& b = after[(size_t)i];
        const auto band = a.isEmpty() ? b : (b.isEmpty() ? a : a.getUnion (b));
        if (! band.isEmpty())
        {
            // paint() needs to know which areas were asked for, so they are also gathered here.
            // The union covers several updates that arrive before one paint.
            auto& pending = spectrumRepaints[(size_t)i];
            pending = pending.isEmpty() ? band : pending.getUnion (band);
            repaint (band);
        }
    }
}

// Splits the width into vertical strips and gives for each the rows between the highest and lowest
// curve point near it. A short strip around a flat stretch saves most of the height. All strips
// are empty when no spectrum is drawn.
std::array<juce::Rectangle<int>, WaveformDisplay::numBands> WaveformDisplay::spectrumBands() const
{
    std::array<juce::Rectangle<int>, numBands> bands{};
    const size_t k = spectrumPost.size();
    if (! drawsSpectrum() || getWidth() <= 0)
        return bands;

    const float w = (float)getWidth(), h = (float)getHeight();
    // drawsSpectrum() has made sure of at least two points, so the divisor is 1 or more. Five
    // points over 400 px lie 100 px apart.
    const float step = w / (float)(k - 1);
    // Wide enough for the line's width and the edges' smoothing at any scale.
    constexpr int margin = 3;
    for (int band = 0; band < numBands; ++band)
    {
        // Neighbouring strips share their border, whatever the rounding: 3 strips over 100 px
        // would run 0..33, 33..66 and 66..100.
        const int x0 = getWidth() * band / numBands, x1 = getWidth() * (band + 1) / numBands;
        // One more point is taken on both sides, so the segments that enter the strip from outside
        // count as well. The limit to k - 1 keeps the last strip inside the curve.
        const auto first = (size_t)std::max (0.0f, std::floor ((float)x0 / step) - 1.0f);
        const auto last = std::min (k - 1, (size_t)std::ceil ((float)x1 / step) + 1);
        // Without a pre curve of its own length the area lies on the bottom.
        const bool hasArea = spectrumPre.size() == k;
        // Both limits start inside out, so the first point sets them. Without a fill of its own
        // the lower limit starts at the bottom edge, because the area then reaches down to there.
        float top = h, bottom = hasArea ? 0.0f : h;
        for (size_t i = first; i <= last; ++i)
            for (const auto* curve : { &spectrumPre, &spectrumPost })
                if (i < curve->size() && (hasArea || curve == &spectrumPost))
                {
                    const float y = SpectrumCoverage::yOf ((*curve)[i], h);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        const int y0 = std::max (0, (int)std::floor (top) - margin);
        const int y1 = std::min (getHeight(), (int)std::ceil (bottom) + margin);
        bands[(size_t)band] = { x0, y0, x1 - x0, std::max (0, y1 - y0) };
    }
    return bands;
}

bool WaveformDisplay::drawsSpectrum() const noexcept
{
    // A line needs two points. A disabled or empty view shows no spectrum whatever curves it was
    // given.
    return isEnabled() && ! peaks.empty() && spectrumPost.size() >= 2;
}

// Works in three stages: renew the still layers if an input changed, mix the current spectrum into
// frame, then copy the needed parts of frame to the screen. Without a spectrum the second stage is
// skipped and stillView is drawn as it is.
void WaveformDisplay::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Only the spectrum moves from frame to frame; the rest is drawn once into layers at the pixel scale.
    auto inputs = stillInputs (g.getInternalContext().getPhysicalPixelScaleFactor());
    if (belowLayer.isNull() || ! (inputs == drawnInputs))
    {
        drawStillLayers (inputs);
        drawnInputs = std::move (inputs);
        // The frame still holds pixels mixed from the old layers. Dropping the held coverage makes
        // composeFrame() write all rows next time instead of just the changed ones.
        heldCoverage.reset();
    }

    const auto toView = juce::AffineTransform::scale ((float)getWidth() / (float)belowLayer.getWidth(),
                                                      (float)getHeight() / (float)belowLayer.getHeight());
    // Images take the context's opacity: the view is drawn whole.
    g.setOpacity (1.0f);
    if (! drawsSpectrum())
    {
        g.drawImageTransformed (stillView, toView);
        // From here on the frame is no longer kept up to date, so it must be rebuilt whole when
        // the spectrum returns.
        heldCoverage.reset();
        return;
    }

    // Only the bands the spectrum asked for when they hold the whole clip, else the clip; in image pixels, with a
    // margin for the resampling of fractional scales.
    juce::RectangleList<int> areas;
    for (auto& pending : spectrumRepaints)
    {
        if (! pending.isEmpty())
            areas.addWithoutMerging (pending);
        // Each request is used once. Left in place, it would grow with later ones and repaint ever
        // larger areas.
        pending = {};
    }
    if (! areas.isEmpty())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // Cuts the requested bands out of the clip as a test. If something is left, more than the
        // spectrum was asked to repaint, for instance after another component moved away, and the
        // bands alone would leave holes. The saved state puts the clip back afterwards.
        for (const auto& band : areas)
            g.excludeClipRegion (band);
        if (! g.isClipEmpty())
            areas.clear();
    }
    if (areas.isEmpty())
        areas.add (g.getClipBounds());

    // At whole-number scales a part maps onto its area exactly; otherwise a margin covers the resampling.
    const auto toImage = toView.inverted();
    // A frame of 800 px for a view of 400 gives a scale of 2 and no margin; one of 600 gives 1.5
    // and a margin of 2 image pixels.
    const float scale = (float)frame.getWidth() / (float)getWidth();
    const int margin = std::abs (scale - std::round (scale)) < 1.0e-4f ? 0 : 2;
    // Grows an area to whole image pixels, adds the margin and cuts it to the frame, since areas
    // near the border would otherwise reach past the image.
    const auto inImage = [this, &toImage, margin] (juce::Rectangle<int> area)
    {
        return area.toFloat().transformedBy (toImage).getSmallestIntegerContainer().expanded (margin).getIntersection (
            frame.getBounds());
    };
    // Has to come before the loop, which draws straight from the frame's pixels.
    composeFrame();

    // Each area from its own part of the frame: a clip of many rectangles over a whole image costs the renderer
    // more than the pixels. At whole-number scales a part covers its area exactly and needs no clip of its own.
    for (const auto& area : areas)
    {
        const auto part = inImage (area);
        const auto draw = [&]
        {
            // The part has its own origin at 0, so it is first moved back to its place in the
            // frame and then scaled to the view.
            g.drawImageTransformed (
                frame.getClippedImage (part),
                juce::AffineTransform::translation ((float)part.getX(), (float)part.getY()).followedBy (toView));
        };
        if (margin == 0)
        {
            draw();
            continue;
        }
        const juce::Graphics::ScopedSaveState saved (g);
        // The margin makes the part larger than its area; the clip keeps the surplus from being
        // drawn over the neighbours.
        g.reduceClipRegion (area);
        draw();
    }
}

namespace
{
// An RGB pixel's three bytes in 16-bit lanes, so one multiply mixes them all.
inline juce::uint64 lanesOf (const juce::uint8* p) noexcept
{
    // Two bytes of room per value are enough for mix(): its largest sum, 255 * 255 + 128 plus a
    // carry of 254, is 65407 and does not spill into the next lane.
    return (juce::uint64)p[0] | ((juce::uint64)p[1] << 16) | ((juce::uint64)p[2] << 32);
}

inline void store (juce::uint8* p, juce::uint64 lanes) noexcept
{
    p[0] = (juce::uint8)lanes, p[1] = (juce::uint8) (lanes >> 16), p[2] = (juce::uint8) (lanes >> 32);
}

// a to b by 0..255 in each lane, rounded; by 0 gives a and 255 gives b exactly.
inline juce::uint64 mix (juce::uint64 a, juce::uint64 b, juce::uint64 by) noexcept
{
    constexpr juce::uint64 bytes = 0x000000ff00ff00ffull, half = 0x0000008000800080ull;
    // Adds half and then the high byte, which together divide by 255 with rounding and without a
    // division. Mixing 10 to 20 by 128 gives 1270 + 2560 + 128 = 3958, plus 15 is 3973, and the
    // shift leaves 15.
    const juce::uint64 v = a * (255u - by) + b * by + half;
    return ((v + ((v >> 8) & bytes)) >> 8) & bytes;
}

// One column of the four whole views and of the frame.
struct Views
{
    // Takes pointers to the top of column x in five images of equal size, and each row is then one
    // stride further. The pointers belong to the BitmapData objects, which must outlive this
    // struct. The order of the four views must match the enum in composeRun().
    Views (const juce::Image::BitmapData& still, const juce::Image::BitmapData& filled,
           const juce::Image::BitmapData& lined, const juce::Image::BitmapData& filledLined,
           const juce::Image::BitmapData& out, int x) noexcept
        : views{ still.getPixelPointer (x, 0), filled.getPixelPointer (x, 0), lined.getPixelPointer (x, 0),
                 filledLined.getPixelPointer (x, 0) },
          strides{ still.lineStride, filled.lineStride, lined.lineStride, filledLined.lineStride },
          frame (out.getPixelPointer (x, 0)), frameStride (out.lineStride)
    {
    }

    juce::uint64 at (int view, int y) const noexcept
    {
        return lanesOf (views[(size_t)view] + (ptrdiff_t)y * strides[(size_t)view]);
    }
    juce::uint8* out (int y) const noexcept { return frame + (ptrdiff_t)y * frameStride; }

    std::array<const juce::uint8*, 4> views;
    std::array<int, 4> strides;
    juce::uint8* frame;
    int frameStride;
};

// Rows [from, to) of one column, where the area's coverage is one of none, partial or whole throughout and so is
// the line's.
void composeRun (const Views& v, const SpectrumCoverage::Column& c, int from, int to) noexcept
{
    enum
    {
        still,
        filled,
        lined,
        filledLined
    };
    // Testing the first row is enough, because the caller has cut the run at each of these
    // borders.
    const bool stroked = from >= c.lineTop && from < c.lineEnd;
    // 0 and 255 stand for rows wholly above or below the area's upper edge zone, and -1 for rows
    // whose coverage has to be asked for one by one.
    const int area = from < c.edgeTop ? 0 : (from >= c.edgeEnd ? 255 : -1);
    if (! stroked && area >= 0)
    {
        const int view = area == 0 ? still : filled;
        for (int y = from; y < to; ++y)
            store (v.out (y), v.at (view, y));
    }
    else if (! stroked)
    {
        for (int y = from; y < to; ++y)
            store (v.out (y), mix (v.at (still, y), v.at (filled, y), (juce::uint64)c.area (y)));
    }
    else if (area >= 0)
    {
        // The area is constant here, so the line only fades between two views: without the fill
        // above the area, with it below.
        const int under = area == 0 ? still : filled, over = area == 0 ? lined : filledLined;
        for (int y = from; y < to; ++y)
            store (v.out (y), mix (v.at (under, y), v.at (over, y), (juce::uint64)c.stroke (y)));
    }
    else
    {
        for (int y = from; y < to; ++y)
        {
            // The line is mixed in first, once over the plain and once over the filled view, and
            // the area's coverage then chooses between the two results. At an area coverage of 0
            // this equals the branch above without the fill, so there is no seam between runs.
            const juce::uint64 by = (juce::uint64)c.stroke (y);
            store (v.out (y), mix (mix (v.at (still, y), v.at (lined, y), by),
                                   mix (v.at (filled, y), v.at (filledLined, y), by), (juce::uint64)c.area (y)));
        }
    }
}
} // namespace

std::shared_ptr<const SpectrumCoverage> WaveformDisplay::sharedCoverage (const std::vector<float>& pre,
                                                                         const std::vector<float>& post, int viewWidth,
                                                                         int viewHeight, int imageWidth,
                                                                         int imageHeight)
{
    // Views of one size showing the same curves (the two strips) share the last coverage made; a coverage no
    // view holds any more is made again in place.
    struct Made
    {
        std::vector<float> pre, post;
        std::array<int, 4> sizes{};
        std::shared_ptr<SpectrumCoverage> coverage;
        std::vector<std::shared_ptr<SpectrumCoverage>> kept;
    };
    // One set for all views, kept between calls and without a lock, so the views have to paint on
    // the same thread.
    static Made made;
    const std::array<int, 4> sizes{ viewWidth, viewHeight, imageWidth, imageHeight };
    // The curves are compared by value, so a second view of the same size with equal curves gets
    // the finished coverage without computing it.
    if (made.coverage != nullptr && made.sizes == sizes && made.pre == pre && made.post == post)
        return made.coverage;

    std::shared_ptr<SpectrumCoverage> coverage;
    // A count of 1 means that only this list holds the object. One that a view still keeps as its
    // heldCoverage must not be overwritten, since that view compares its frame with it.
    for (auto& k : made.kept)
        if (k.use_count() == 1)
            coverage = k;
    // The list stops at four. When all four are in use, the new object stays outside the list and
    // is freed with its last holder.
    if (coverage == nullptr && made.kept.size() < 4)
        made.kept.push_back (coverage = std::make_shared<SpectrumCoverage>());
    if (coverage == nullptr)
        coverage = std::make_shared<SpectrumCoverage>();
    coverage->set (pre, post, viewWidth, viewHeight, imageWidth, imageHeight);
    made.pre = pre;
    made.post = post;
    made.sizes = sizes;
    made.coverage = coverage;
    return coverage;
}

void WaveformDisplay::composeFrame()
{
    const auto shownCoverage =
        sharedCoverage (spectrumPre, spectrumPost, getWidth(), getHeight(), frame.getWidth(), frame.getHeight());
    // All rows are written when nothing is known about the frame's content or when its size has
    // changed; otherwise the held coverage tells which rows can differ.
    const bool whole = heldCoverage == nullptr || heldCoverage->imageWidth() != shownCoverage->imageWidth() ||
                       heldCoverage->imageHeight() != shownCoverage->imageHeight();

    const juce::Image::BitmapData still (stillView, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData filled (filledView, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData lined (linedView, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData filledLined (filledLinedView, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::readWrite);
    const int rows = frame.getHeight();
    for (int x = 0; x < frame.getWidth(); ++x)
    {
        const auto shown = shownCoverage->column (x);
        // Only where either spectrum has an edge or a line can a pixel's coverage differ from the frame's; rows
        // between the two area edges change whole.
        int top = 0, end = rows;
        if (! whole)
        {
            const auto held = heldCoverage->column (x);
            // Covers the edge zones of the old and the new area. Rows above both were and stay
            // unfilled, rows below both were and stay filled, so neither needs writing.
            top = std::min (shown.edgeTop, held.edgeTop), end = std::max (shown.edgeEnd, held.edgeEnd);
            // An empty range is turned inside out, so that the line ranges below can set it by
            // minimum and maximum alone.
            if (top >= end)
                top = rows, end = 0;
            for (const auto* c : { &shown, &held })
                if (c->lineTop < c->lineEnd)
                    top = std::min (top, c->lineTop), end = std::max (end, c->lineEnd);
        }
        if (top >= end)
            continue;

        // The frame is bilinear in the two coverages, between the four whole views. The rows fall into runs
        // where each coverage is none, partial or whole; each run mixes only the views it needs.
        const Views views{ still, filled, lined, filledLined, out, x };
        std::array<int, 6> cuts{ top, shown.edgeTop, shown.edgeEnd, shown.lineTop, shown.lineEnd, end };
        for (auto& cut : cuts)
            cut = juce::jlimit (top, end, cut);
        std::sort (cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            if (cuts[i] < cuts[i + 1])
                composeRun (views, shown, cuts[i], cuts[i + 1]);
    }
    // The frame now matches this coverage. Holding it also keeps sharedCoverage() from reusing the
    // object before the next frame has been compared with it.
    heldCoverage = shownCoverage;
}

// Draws what lies below and above the spectrum into two layers, then stacks them into the four
// complete views that composeFrame() mixes. This is the costly part of painting and runs only when
// an input has changed.
void WaveformDisplay::drawStillLayers (const StillInputs& inputs)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto toImage = juce::AffineTransform::scale ((float)inputs.imageWidth / (float)getWidth(),
                                                       (float)inputs.imageHeight / (float)getHeight());

    if (belowLayer.getWidth() != inputs.imageWidth || belowLayer.getHeight() != inputs.imageHeight)
    {
        const int w = inputs.imageWidth, h = inputs.imageHeight;
        // The RGB images are created without clearing, because the gradient rows and the stacked
        // layers cover them fully, and the frame is written whole before its first use.
        belowLayer = juce::Image (juce::Image::RGB, w, h, false);
        // This layer has to start transparent, as the spectrum and everything below must show
        // through the places it leaves bare.
        aboveLayer = juce::Image (juce::Image::ARGB, w, h, true);
        for (auto* view : { &stillView, &filledView, &linedView, &filledLinedView })
            *view = juce::Image (juce::Image::RGB, w, h, false);
        frame = juce::Image (juce::Image::RGB, w, h, false);
    }
    else
    {
        // Images of the same size are used again. The other layers are painted over, but here the
        // old drawing would remain and the translucent parts would add up.
        aboveLayer.clear (aboveLayer.getBounds());
    }

    {
        juce::Graphics below (belowLayer);
        below.addTransform (toImage);
        paintBelowSpectrum (below, bounds);
    }
    {
        juce::Graphics above (aboveLayer);
        above.addTransform (toImage);
        paintAboveSpectrum (above, bounds);
    }
    // The whole view with no spectrum, under the pre fill, under the post line and under both, at full coverage.
    for (auto* view : { &stillView, &filledView, &linedView, &filledLinedView })
    {
        // The order is the stacking order on screen: fill, then line, then the upper layer, so the
        // envelope and handles stay in front of the spectrum.
        juce::Graphics g (*view);
        g.drawImageAt (belowLayer, 0, 0);
        if (view == &filledView || view == &filledLinedView)
            g.fillAll (spectrumFill);
        if (view == &linedView || view == &filledLinedView)
            g.fillAll (colour.withAlpha (spectrumLineAlpha));
        g.drawImageAt (aboveLayer, 0, 0);
    }
}

void WaveformDisplay::paintBelowSpectrum (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // The vertical gradient as solid rows: the software renderer fills those far faster than a gradient.
    const juce::Colour top (0xff191920), bottom (0xff101013);
    const int rows = getHeight();
    for (int y = 0; y < rows; ++y)
    {
        // Each row takes the colour at its middle: of 100 rows the first lies at 0.005 and the
        // last at 0.995.
        g.setColour (top.interpolatedWith (bottom, ((float)y + 0.5f) / (float)std::max (rows, 1)));
        g.fillRect (0, y, getWidth(), 1);
    }

    if (peaks.empty())
    {
        g.setColour (juce::Colour (0xff3a3a40));
        g.setFont (viewFont (14.0f, false));
        g.drawText ("No IR / Bypass", bounds, juce::Justification::centred, false);
        // A failed load says so even over an empty slot.
        drawInfoLine (g, bounds);
        return;
    }

    const float mid = bounds.getY() + 0.5f * bounds.getHeight();
    g.setColour (juce::Colour (0x14ffffff));
    g.fillRect (bounds.getX(), std::floor (mid), bounds.getWidth(), 1.0f);

    drawLevelGuides (g, bounds);
    drawTimeGrid (g, bounds);
}

// Later items cover earlier ones, so the shading of the onset and trim falls on the envelope, and
// the readout stays above the filter curve and its handles.
void WaveformDisplay::paintAboveSpectrum (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    if (peaks.empty())
        return;

    drawEnvelope (g, bounds);
    drawOnset (g, bounds);
    drawTrim (g, bounds);
    drawFilterCurve (g, bounds);
    drawReadout (g, bounds);
    drawInfoLine (g, bounds);

    if (! isEnabled())
    {
        // Comes last, so it dims everything already drawn here. The spectrum needs no dimming, as
        // a disabled view has none.
        g.setColour (juce::Colour (0xa8141417));
        g.fillRect (bounds);
    }
}

void WaveformDisplay::drawLevelGuides (juce::Graphics& g, juce::Rectangle<float> b)
{
    const float mid = b.getY() + 0.5f * b.getHeight();
    const float a = 0.46f * b.getHeight();
    g.setFont (viewFont (9.0f, false));
    for (const float level : { -12.0f, -24.0f, -36.0f })
    {
        // The same scale as the envelope's, so a guide meets the tip of a bar of that level: with
        // a floor of -48, -12 dB lies at 36 / 48 = 0.75 of the half height. A level below the
        // floor falls on the centre line.
        const float offset = juce::jlimit (0.0f, 1.0f, (std::max (level, floorDb) - floorDb) / (0.0f - floorDb)) * a;
        g.setColour (juce::Colour (0x12ffffff));
        g.fillRect (b.getX(), std::floor (mid - offset), b.getWidth(), 1.0f);
        g.fillRect (b.getX(), std::floor (mid + offset), b.getWidth(), 1.0f);
        g.setColour (juce::Colour (0x55b0b0b0));
        g.drawText (juce::String ((int)level),
                    juce::Rectangle<float> (b.getRight() - 26.0f, mid - offset - 6.0f, 24.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
}

void WaveformDisplay::drawTimeGrid (juce::Graphics& g, juce::Rectangle<float> b)
{
    for (const double grid : shownGridTimes (lengthMs))
    {
        // The exact comparison holds because the values come from the table unchanged and not from
        // a calculation.
        const bool major = grid == 50.0 || grid == 100.0;
        const float x = b.getX() + b.getWidth() * (float)(grid / lengthMs);
        g.setColour (juce::Colour (major ? 0x30ffffffu : 0x12ffffffu));
        g.fillRect (std::floor (x), b.getY(), 1.0f, b.getHeight());
        g.setColour (juce::Colour (major ? 0xaab2b2bau : 0x66808088u));
        g.setFont (viewFont (major ? 9.5f : 8.5f, major));
        g.drawText (juce::String ((int)grid), juce::Rectangle<float> (x + 2.0f, b.getY() + 1.0f, 32.0f, 11.0f),
                    juce::Justification::topLeft, false);
    }
}

void WaveformDisplay::drawEnvelope (juce::Graphics& g, juce::Rectangle<float> b)
{
    const float mid = b.getY() + 0.5f * b.getHeight();
    const float a = 0.46f * b.getHeight();
    const float tx = b.getX() + trimX();

    juce::RectangleList<float> kept, cut;
    kept.ensureStorageAllocated (numPeaks);
    for (int i = 0; i < (int)peaks.size(); ++i)
    {
        // The bins are spread over the full width whatever its size, so in a view wider than
        // numPeaks there are gaps between the bars.
        const float x = b.getX() + (float)i * b.getWidth() / (float)numPeaks;
        const float v = levelFraction (peaks[(size_t)i], floorDb);
        const juce::Rectangle<float> bar (x, mid - v * a, 1.0f, std::max (2.0f * v * a, 0.0f));
        (x <= tx ? kept : cut).addWithoutMerging (bar);
    }
    g.setColour (colour.withAlpha (0.85f));
    g.fillRectList (kept);
    g.setColour (juce::Colour (0x33ffffff));
    g.fillRectList (cut);
}

void WaveformDisplay::drawOnset (juce::Graphics& g, juce::Rectangle<float> b)
{
    // An onset at the first sample has nothing before it to mark, so neither shade nor label is
    // drawn.
    if (! (onsetFraction > 0.0f))
        return;

    const float xo = b.getX() + b.getWidth() * juce::jlimit (0.0f, 1.0f, onsetFraction);
    juce::String label;
    // With headTrim the silence counts as removed and is darkened and hatched; without it the
    // stretch is only tinted and its end marked.
    if (headTrim)
    {
        g.setColour (juce::Colour (0x73000000));
        g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), xo - b.getX(), b.getHeight()));
        g.setColour (juce::Colour (0x1effffff));
        const float h = b.getHeight();
        for (float gx = b.getX() - h; gx < xo; gx += 7.0f)
            g.drawLine (gx, b.getY() + h, gx + h, b.getY(), 1.0f);
        g.setColour (colour.withAlpha (0.8f));
        g.fillRect (xo - 0.75f, b.getY(), 1.5f, b.getHeight());
        label =
            juce::String::charToString ((juce::juce_wchar)0x2212) + juce::String (juce::roundToInt (onsetMs)) + " ms";
    }
    else
    {
        g.setColour (juce::Colour (0x16ffffff));
        g.fillRect (juce::Rectangle<float> (b.getX(), b.getY(), xo - b.getX(), b.getHeight()));
        g.setColour (juce::Colour (0xffb0b0b0).withAlpha (0.6f));
        g.fillRect (xo - 0.5f, b.getY(), 1.0f, b.getHeight());
        label = juce::String (juce::roundToInt (onsetMs)) + " ms";
    }

    // The width is an estimate of 6.5 px per character plus padding, so five characters give 42.5.
    // If the box would pass the right border it moves to the left of the onset line.
    const float width = (float)label.length() * 6.5f + 10.0f;
    float left = xo + 4.0f;
    if (left + width > b.getRight())
        left = xo - 4.0f - width;
    const juce::Rectangle<float> box (left, b.getY() + 4.0f, width, 14.0f);
    g.setColour (juce::Colour (0xcc0e0e12));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (headTrim ? colour.withAlpha (0.95f) : juce::Colour (0xffc8c8c8));
    g.setFont (viewFont (10.0f, true));
    g.drawText (label, box, juce::Justification::centred, false);
}

void WaveformDisplay::drawTrim (juce::Graphics& g, juce::Rectangle<float> b)
{
    if (! trimOn)
        return;

    const float mid = b.getY() + 0.5f * b.getHeight();
    const float tx = b.getX() + trimX();
    // At practically full length there is nothing to darken, and just the grip at the border is
    // drawn.
    if (trim < 0.999f)
    {
        g.setColour (juce::Colour (0x73000000));
        g.fillRect (juce::Rectangle<float> (tx, b.getY(), b.getRight() - tx, b.getHeight()));
    }

    // The grip keeps 4 px from the borders, so it can be seen at full length, while the shade
    // above begins at the exact trim. The inner maximum keeps the limits in order in a view
    // narrower than 8 px.
    const float x = juce::jlimit (b.getX() + 4.0f, std::max (b.getX() + 4.0f, b.getRight() - 4.0f), tx);
    g.setColour (colour.withAlpha (0.8f));
    g.fillRect (x - 0.75f, b.getY(), 1.5f, b.getHeight());
    g.setColour (colour);
    g.fillRoundedRectangle (x - 6.0f, mid - 20.0f, 12.0f, 40.0f, 3.0f);
    g.setColour (juce::Colour (0xcc141417));
    for (const float gx : { x - 2.5f, x, x + 2.5f })
        g.fillRect (gx - 0.5f, mid - 8.0f, 1.0f, 16.0f);
}

void WaveformDisplay::drawFilterCurve (juce::Graphics& g, juce::Rectangle<float> b)
{
    if (! hpfOn && ! lpfOn)
        return;

    const int w = juce::roundToInt (b.getWidth());
    juce::Path curve;
    // One point per pixel, including both borders. The frequency runs as in frequencyToX(), so the
    // curve's corner falls on the dashed line of its filter.
    for (int i = 0; i <= w; ++i)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (float)i / (float)std::max (w, 1));
        const float f = 20.0f * std::pow (1000.0f, t);
        const juce::Point<float> p (b.getX() + (float)i, b.getY() + curveY (filterMagnitude (f)));
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    // A copy of the curve closed along the bottom for the fill. The curve itself stays open,
    // otherwise the stroke would also run round the sides and the bottom.
    juce::Path area (curve);
    area.lineTo (b.getX() + (float)w, b.getBottom());
    area.lineTo (b.getX(), b.getBottom());
    area.closeSubPath();

    g.saveState();
    // Strong cuts send the curve below the view, and the clip keeps the fill and stroke inside.
    g.reduceClipRegion (b.toNearestIntEdges());
    g.setGradientFill (juce::ColourGradient::vertical (colour.withAlpha (0.22f), b.getY() + 0.58f * b.getHeight(),
                                                       colour.withAlpha (0.0f), b.getBottom()));
    g.fillPath (area);
    g.setColour (colour.withAlpha (0.5f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));
    g.restoreState();

    if (hpfOn)
        drawFilterHandle (g, b, true);
    if (lpfOn)
        drawFilterHandle (g, b, false);
}

void WaveformDisplay::drawFilterHandle (juce::Graphics& g, juce::Rectangle<float> b, bool highPass)
{
    const auto active = activeTarget();
    const bool lineActive = active == (highPass ? Target::HighPassFrequency : Target::LowPassFrequency);
    const bool slopeActive = active == (highPass ? Target::HighPassSlope : Target::LowPassSlope);
    const float x = b.getX() + frequencyToX (highPass);

    // Dashes of 4 on, 3 off as rectangles: far cheaper than stroking each dash.
    const float thickness = lineActive ? 1.6f : 1.2f;
    g.setColour (colour.withAlpha (lineActive ? 0.95f : 0.6f));
    juce::RectangleList<float> dashes;
    // The last dash is shortened at the bottom border.
    for (float y = b.getY(); y < b.getBottom(); y += 7.0f)
        dashes.addWithoutMerging ({ x - 0.5f * thickness, y, thickness, std::min (4.0f, b.getBottom() - y) });
    g.fillRectList (dashes);

    g.setColour (colour.withAlpha (slopeActive ? 0.8f : 0.55f));
    for (int step = 0; step < 4; ++step)
    {
        // Ticks at all four heights that handlePosition() can give, so the steps a drag can reach
        // are visible.
        const float y = b.getY() + b.getHeight() * (0.22f + 0.18f * (float)step);
        g.fillRect (x - 4.0f, y - 0.6f, 8.0f, 1.2f);
    }

    const auto handle = handlePosition (highPass) + b.getPosition();
    const float r = slopeActive ? 6.0f : 5.0f;
    g.setColour (juce::Colour (0xdd101013));
    g.fillEllipse (juce::Rectangle<float> (2.0f * (r + 2.5f), 2.0f * (r + 2.5f)).withCentre (handle));
    g.setColour (colour.withAlpha (slopeActive ? 1.0f : 0.92f));
    g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (handle));
    if (slopeActive)
    {
        // Moves each channel towards white by reducing its distance to 255: 95 is 160 away, 160 /
        // 1.6 = 100, so it becomes 155.
        auto brighter = [] (juce::uint8 c) { return (juce::uint8) (255 - (int)((255 - c) / 1.6f)); };
        g.setColour (
            juce::Colour (brighter (colour.getRed()), brighter (colour.getGreen()), brighter (colour.getBlue())));
        g.drawEllipse (juce::Rectangle<float> (2.0f * (r + 1.0f), 2.0f * (r + 1.0f)).withCentre (handle), 1.2f);
    }
}

// Shows the value of the active target in a bubble: first the text and an anchor point for each
// kind, then a box placed by that anchor and kept inside the view.
void WaveformDisplay::drawReadout (juce::Graphics& g, juce::Rectangle<float> b)
{
    const auto target = activeTarget();
    const float mid = b.getY() + 0.5f * b.getHeight();
    // Limits for the middle of a box 16 high, leaving 1 px to the top and bottom. The maximum
    // keeps them in order in a very low view.
    const float lowY = b.getY() + 9.0f, highY = std::max (lowY, b.getBottom() - 9.0f);

    juce::String text;
    juce::Point<float> anchor;
    bool beside = false;
    switch (target)
    {
        case Target::Trim:
            // A part can be switched off while it is still the active target, so the cases for
            // trim and filters each test their switch before showing a value.
            if (! trimOn)
                return;
            text = juce::String (juce::roundToInt (trim * lengthMs)) + " ms";
            anchor = { juce::jlimit (b.getX() + 4.0f, std::max (b.getX() + 4.0f, b.getRight() - 4.0f),
                                     b.getX() + trimX()),
                       mid - 8.0f };
            break;
        case Target::HighPassFrequency:
            if (! hpfOn)
                return;
            text = juce::String (juce::roundToInt (hpfFrequency)) + " Hz";
            anchor = { b.getX() + frequencyToX (true), b.getY() + curveY (filterMagnitude (hpfFrequency)) };
            break;
        case Target::LowPassFrequency:
            if (! lpfOn)
                return;
            text = juce::String (lpfFrequency / 1000.0f, 1) + " kHz";
            anchor = { b.getX() + frequencyToX (false), b.getY() + curveY (filterMagnitude (lpfFrequency)) };
            break;
        case Target::HighPassSlope:
        case Target::LowPassSlope:
        {
            const bool highPass = target == Target::HighPassSlope;
            if (! (highPass ? hpfOn : lpfOn))
                return;
            // Step 2 is order 4 and reads 24 dB/oct.
            text = juce::String (orderOfStep (highPass ? hpfSlope : lpfSlope) * 6) + " dB/oct";
            anchor = handlePosition (highPass) + b.getPosition();
            beside = true;
            break;
        }
        case Target::None: return;
    }

    const float width = (float)text.length() * 7.0f + 12.0f;
    juce::Rectangle<float> box;
    if (beside)
    {
        // A slope bubble stands to the right of the handle and changes to the left when it would
        // pass the border, so the handle stays uncovered while it is dragged up and down.
        const float right = anchor.x + 10.0f;
        const float left = right + width <= b.getRight() ? right : anchor.x - 10.0f - width;
        box = { left, juce::jlimit (lowY, highY, anchor.y) - 8.0f, width, 16.0f };
    }
    else
    {
        // The other bubbles are centred above their anchor and slide along the border instead of
        // crossing it. If the text is wider than the view, the box starts at the left border.
        const float left = juce::jlimit (b.getX(), std::max (b.getX(), b.getRight() - width), anchor.x - 0.5f * width);
        box = { left, juce::jlimit (lowY, highY, anchor.y - 16.0f) - 8.0f, width, 16.0f };
    }
    drawBubble (g, box, text, colour);
}

void WaveformDisplay::drawInfoLine (juce::Graphics& g, juce::Rectangle<float> b)
{
    if (infoText.isEmpty())
        return;
    auto area = b.reduced (8.0f);
    // The inset of 8 px on both sides leaves the height less 16, so the line takes 18 px or, in a
    // low view, what remains.
    area = area.removeFromBottom (std::min (b.getHeight() - 16.0f, 18.0f));
    g.setColour (juce::Colour (0xffb0b0b0));
    // Names in it may need the fallback faces.
    const auto font = viewFont (12.0f, false);
    marrowind::appkit::chrome::drawTrackedFitted (g, infoText, area.removeFromBottom (font.getHeight()), font, 0.0f,
                                                  juce::Justification::left);
}
