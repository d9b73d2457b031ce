// The level meter's drawing.
#include "editor/LevelMeter.h"

#include "appkit/FontOptions.h"

namespace
{
// Turns amplitudes into a dB bar with a decaying peak mark, and limits repainting to the rows that
// changed. On each tick, advance updates level and peak, then repaintChanges compares them with
// the values the last paint recorded. Both drawing and comparing go through levelToDb and yForDb,
// so the invalidated rows match the drawn ones.
constexpr juce::uint32 background = 0xff141417u;
constexpr juce::uint32 green = 0xff7be29au;
constexpr juce::uint32 amber = 0xfff5c57au;
constexpr juce::uint32 red = 0xffff6b6bu;
constexpr float marks[] = { 0.0f, -6.0f, -12.0f, -24.0f, -48.0f };
} // namespace

float LevelMeter::yForDb (float db, juce::Rectangle<float> bounds) const noexcept
{
    // jlimit needs ordered limits, and this also allows minDb to be above maxDb.
    const auto lo = juce::jmin (minDb, maxDb), hi = juce::jmax (minDb, maxDb);
    const auto v = juce::jlimit (lo, hi, db);
    // An empty range would make jmap divide by zero.
    if (maxDb == minDb)
        return bounds.getBottom();
    // With the default range and a height of 66 px, -12 dB lands 48 px above the bottom, at y =
    // 18.
    return juce::jmap (v, minDb, maxDb, bounds.getBottom(), bounds.getY());
}

float LevelMeter::levelToDb (float amplitude) noexcept
{
    // Not-a-number fails the comparison and counts as silence.
    if (! (amplitude > 0.0f))
        return -120.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (amplitude));
}

void LevelMeter::advance (float sample) noexcept
{
    const auto a = std::isfinite (sample) ? juce::jmax (sample, 0.0f) : 0.0f;
    // From level 1, silent ticks give 0.75, then 0.5625.
    level = a >= level ? a : level + (a - level) * 0.25f;
    // An equal sample also restarts the hold.
    if (a >= peak)
    {
        peak = a;
        holdTicks = 0;
    }
    else if (++holdTicks > 24)
    {
        peak *= 0.92f;
    }
}

std::optional<float> LevelMeter::drawnY (float amplitude) const noexcept
{
    // Must stay the same test as in paint, or rows would be repainted for marks that are not
    // drawn, or missed for those that are.
    if (const auto db = levelToDb (amplitude); db > minDb)
        return yForDb (db, getLocalBounds().toFloat());
    return std::nullopt;
}

void LevelMeter::repaintChanges()
{
    if (! painted)
    {
        repaint();
        return;
    }

    // Rows from a to b, with room for the antialiased edges, the rounded top and the 2-pixel mark.
    const auto rows = [this] (float a, float b)
    {
        // Edges at 20.4 and 35.2 give rows 17 to 39, a height of 22.
        const int top = (int)std::floor (std::min (a, b)) - 3;
        repaint (0, top, getWidth(), (int)std::ceil (std::max (a, b)) + 3 - top);
    };
    const auto bottom = (float)getHeight();

    if (level != paintedLevel)
    {
        const auto before = drawnY (paintedLevel), after = drawnY (level);
        // A bar that appears or vanishes has only one top, so the bottom edge stands for the
        // other.
        if (before || after)
            rows (before.value_or (bottom), after.value_or (bottom));
    }
    if (peak != paintedPeak)
    {
        // Two separate strips, so the rows between the old and new mark are not repainted for it.
        for (const auto y : { drawnY (paintedPeak), drawnY (peak) })
            if (y)
                rows (*y, *y);
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    painted = true;
    paintedLevel = level;
    paintedPeak = peak;

    const auto bounds = getLocalBounds().toFloat();
    const auto barX = bounds.getX() + 1.0f, barW = juce::jmax (bounds.getWidth() - 2.0f, 0.0f);

    g.setColour (juce::Colour (background));
    g.fillRoundedRectangle (bounds, 2.0f);

    if (const auto db = levelToDb (level); db > minDb)
    {
        const auto top = yForDb (db, bounds);
        // The gradient spans the full height, not the bar, so a given dB value keeps its colour
        // whatever the level.
        juce::ColourGradient fill (juce::Colour (green), 0.0f, bounds.getBottom(), juce::Colour (red), 0.0f,
                                   bounds.getY(), false);
        fill.addColour (0.74, juce::Colour (amber));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (barX, top, barW, bounds.getBottom() - top, 1.5f);
    }

    if (const auto db = levelToDb (peak); db > minDb)
    {
        const auto colour = db >= -3.0f ? red : (db >= -12.0f ? amber : green);
        g.setColour (juce::Colour (colour));
        g.fillRect (barX, yForDb (db, bounds) - 1.0f, barW, 2.0f);
    }

    const auto withNumbers = getWidth() >= 24;
    g.setFont (marrowind::appkit::FontOptions (8.0f));
    for (const auto mark : marks)
    {
        // yForDb clamps, so without this test marks outside the range would pile up on an edge.
        if (mark < juce::jmin (minDb, maxDb) || mark > juce::jmax (minDb, maxDb))
            continue;
        const auto y = yForDb (mark, bounds);
        g.setColour (juce::Colour (mark == 0.0f ? 0x44ffffffu : 0x1effffffu));
        g.fillRect (bounds.getX(), y, bounds.getWidth(), 1.0f);
        if (withNumbers)
        {
            g.setColour (juce::Colour (0x66b0b0b0u));
            g.drawText (juce::String (juce::roundToInt (mark)),
                        juce::Rectangle<float> (bounds.getX(), y - 5.0f, bounds.getWidth(), 10.0f),
                        juce::Justification::centred, false);
        }
    }
}
