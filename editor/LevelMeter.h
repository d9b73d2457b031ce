// A vertical level bar with a held peak mark and a dB scale.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class LevelMeter : public juce::Component
{
public:
    LevelMeter() = default;

    // The y of a dB value in the given bounds: minDb at the bottom edge, maxDb at the top, clamped.
    float yForDb (float db, juce::Rectangle<float> bounds) const noexcept;

    // 20 log10 of a linear amplitude, at least -100, or -120 for silence.
    static float levelToDb (float amplitude) noexcept;

    // One timer tick with a new peak sample: the level jumps up at once and falls a quarter of the way;
    // the peak holds for 24 ticks after its last rise, then falls by 0.92 per tick. Non-finite samples count as 0.
    void advance (float sample) noexcept;

    // Repaints the rows where the bar's top or the peak mark moved since the last paint, or nothing.
    void repaintChanges();

    void paint (juce::Graphics& g) override;

    float minDb = -60.0f;
    float maxDb = 6.0f;
    float level = 0.0f;
    float peak = 0.0f;
    int holdTicks = 0;

private:
    // The y of a level's bar top or peak mark, or nothing when it is not drawn.
    std::optional<float> drawnY (float amplitude) const noexcept;

    bool painted = false;
    float paintedLevel = 0.0f, paintedPeak = 0.0f;
};
