// Note lengths, reverb mode indices and decay clamping shared by the snapshot and the layout.
#include "plugin/ParamValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

namespace
{
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (NoteToMs, NoteLengthsAtTempo)
{
    struct Case
    {
        int index;
        double bpm;
        float ms;
    };
    // The result is 60000 / bpm * beats: index 7, a dotted eighth of 0.75 beats, at 90 BPM gives
    // 666.67 * 0.75 = 500 ms. Indices clamp to the table, so -3 acts as 0 and 40 as 12. A tempo
    // that is zero, negative or not finite counts as 120.
    const Case cases[]{
        { 5, 120.0, 500.0f },      { 12, 120.0, 83.333336f }, { 0, 40.0, 6000.0f }, { -3, 120.0, 2000.0f },
        { 40, 120.0, 83.333336f }, { 5, 0.0, 500.0f },        { 5, -60.0, 500.0f }, { 5, std::nan (""), 500.0f },
        { 5, HUGE_VAL, 500.0f },   { 3, 120.0, 666.6667f },   { 7, 90.0, 500.0f },  { 1, 60.0, 3000.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (noteToMs (c.index, c.bpm), c.ms) << c.index << " at " << c.bpm;

    // Rounded once from double: the triplet sixteenth at 120 BPM is exactly this float.
    EXPECT_EQ (noteToMs (12, 120.0), 83.333336f);
}

TEST (NoteToMs, TableBeatsAreFloats)
{
    // Compared exactly, since the beats are rounded to float in the table. A half-note triplet is
    // 2 * 2 / 3 beats.
    EXPECT_EQ (noteValues[3].beats, 1.3333334f);
    EXPECT_EQ (noteValues[6].beats, 0.6666667f);
    EXPECT_EQ (noteValues[9].beats, 0.33333334f);
    EXPECT_EQ (noteValues[12].beats, 0.16666667f);
    EXPECT_STREQ (noteValues[(size_t)defaultNoteIndex].name, "1/4");
}

TEST (ReverbModeIndex, RoundsClampsAndRejectsNonFinite)
{
    // 5.6 rounds to 6 and is clamped to 5. Infinity gives 0, not the last mode: non-finite values
    // must be caught before the conversion to int, which is undefined for them.
    const std::pair<float, int> cases[]{ { 5.6f, 5 },  { -0.4f, 0 }, { qnan, 0 }, { 2.5f, 3 }, { 1.49f, 1 },
                                         { 99.0f, 5 }, { -inf, 0 },  { inf, 0 },  { -7.0f, 0 } };
    for (const auto& [value, index] : cases)
        EXPECT_EQ (reverbModeIndex (value), index) << value;
}

TEST (ClampDecay, ClampsFiniteValuesAndFallsBackOtherwise)
{
    // The fallback replaces infinities too; they are not clamped to 10 or 0.25.
    const std::tuple<float, float, float> cases[]{ { 0.1f, 2.0f, 0.25f }, { qnan, 2.0f, 2.0f }, { 12.0f, 2.0f, 10.0f },
                                                   { inf, 3.5f, 3.5f },   { 4.0f, 2.0f, 4.0f }, { -inf, 0.8f, 0.8f } };
    for (const auto& [value, fallback, expected] : cases)
        EXPECT_EQ (clampDecay (value, fallback), expected) << value;
}

TEST (ReverbModes, NamesInIndexOrderShareOneList)
{
    const juce::StringArray expected{ "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring" };
    EXPECT_EQ (reverbModeNames(), expected);
    // Equal addresses show that repeated calls return one shared list.
    EXPECT_EQ (&reverbModeNames(), &reverbModeNames());
    EXPECT_EQ ((int)reverbDecayDefaults.size(), reverbModeNames().size());
}
