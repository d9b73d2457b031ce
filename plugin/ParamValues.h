// Conversions of parameter values shared by the snapshot, the layout and the editor.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace kestrune
{

inline constexpr int numReverbModes = 6;
inline constexpr float minDecay = 0.25f;
inline constexpr float maxDecay = 10.0f;

// "Plate", "Hall", "Ambience", "Room", "Modulated", "Spring": the reverb mode names in mode-index order; built
// once, lives until exit.
const juce::StringArray& reverbModeNames();

// Default decay in seconds per reverb mode: Plate, Hall, Ambience, Room, Modulated, Spring.
inline constexpr std::array<float, numReverbModes> reverbDecayDefaults{ 2.0f, 3.5f, 0.8f, 1.3f, 3.0f, 2.6f };

struct NoteValue
{
    const char* name;
    float beats;
};

inline constexpr int numNoteValues = 13;
inline constexpr int defaultNoteIndex = 5;

inline constexpr std::array<NoteValue, numNoteValues> noteValues{ {
    { "1/1", 4.0f },
    { "1/2.", 3.0f },
    { "1/2", 2.0f },
    { "1/2T", 4.0f / 3.0f },
    { "1/4.", 1.5f },
    { "1/4", 1.0f },
    { "1/4T", 2.0f / 3.0f },
    { "1/8.", 0.75f },
    { "1/8", 0.5f },
    { "1/8T", 1.0f / 3.0f },
    { "1/16.", 0.375f },
    { "1/16", 0.25f },
    { "1/16T", 1.0f / 6.0f },
} };

bool isFiniteValue (float v) noexcept;

// lroundf of v clamped to 0..maxIndex; fallback when v is not finite.
int32_t choiceIndex (float v, int32_t maxIndex, int32_t fallback) noexcept;

// 0 for a non-finite value, else the rounded value clamped to 0..5.
int reverbModeIndex (float value) noexcept;

// fallback for a non-finite value, else the value clamped to [0.25, 10].
float clampDecay (float value, float fallback) noexcept;

// Length of a note in ms; index clamped to 0..12, a bpm not finite or not above 0 counts as 120.
float noteToMs (int index, double bpm) noexcept;

} // namespace kestrune
