// The host parameter table: ids, kinds, ranges and defaults in host-parameter order; no JUCE needed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune
{

// Describes the host parameters at compile time: a table row for each one and an enum of row
// positions, tied together by static assertions. An enumerator of param is the index of its row in
// paramSpecs. Adding or moving a parameter means changing the row, the enumerator and the check
// line together, and numParams when the count changes; a mismatch between a checked enumerator and
// its row stops the build.
enum class ParamKind : int32_t
{
    Float = 0,
    Bool = 1,
    Choice = 2
};

// Bool and Choice share the float fields: a Bool runs from 0 to 1, a Choice from 0 to its last
// index.
struct ParamSpec
{
    const char* id;
    ParamKind kind;
    float minValue;
    // Inclusive. For a Choice this is the entry count less one: 3 for the four entries of
    // tubeType.
    float maxValue;
    float step; // layout interval for stepped floats, 0 for continuous ones, 1 for Bool and Choice
    // In plain units, not normalised: 7000 for lpfFreqA is in Hz, and 1 for tubeType picks the
    // second entry.
    float defaultValue;
};

// Rows beyond this size fail to compile. Missing ones would leave rows with a null id, on which
// the id checks below fail.
inline constexpr int numParams = 39;

// Host parameter order; readers walk it from first to last.
inline constexpr std::array<ParamSpec, numParams> paramSpecs{ {
    { "inputGain", ParamKind::Float, -24.0f, 24.0f, 0.01f, 0.0f },
    { "bypass", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "mixAB", ParamKind::Float, 0.0f, 100.0f, 0.1f, 0.0f },
    { "gain", ParamKind::Float, -24.0f, 24.0f, 0.01f, 0.0f },
    { "tubeDrive", ParamKind::Float, 0.0f, 10.0f, 0.0f, 5.0f },
    { "tubeType", ParamKind::Choice, 0.0f, 3.0f, 1.0f, 1.0f },
    { "tubeTopo", ParamKind::Choice, 0.0f, 1.0f, 1.0f, 0.0f },
    { "tubeDepth", ParamKind::Float, 0.0f, 10.0f, 0.0f, 5.0f },
    { "presence", ParamKind::Float, 0.0f, 10.0f, 0.0f, 5.0f },
    { "tight", ParamKind::Float, 0.0f, 10.0f, 0.0f, 5.0f },
    { "hpfOnA", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "hpfFreqA", ParamKind::Float, 30.0f, 800.0f, 0.0f, 80.0f },
    { "lpfOnA", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "lpfFreqA", ParamKind::Float, 1000.0f, 12000.0f, 0.0f, 7000.0f },
    { "phaseA", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "trimOnA", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "muteA", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "hpfOnB", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "hpfFreqB", ParamKind::Float, 30.0f, 800.0f, 0.0f, 80.0f },
    { "lpfOnB", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "lpfFreqB", ParamKind::Float, 1000.0f, 12000.0f, 0.0f, 7000.0f },
    { "phaseB", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "trimOnB", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "muteB", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "chorusOn", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "chorusDepth", ParamKind::Float, 0.0f, 100.0f, 0.1f, 50.0f },
    { "delayOn", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 0.0f },
    { "delayTime", ParamKind::Choice, 0.0f, 12.0f, 1.0f, 5.0f },
    { "delayRepeats", ParamKind::Float, 0.0f, 100.0f, 0.1f, 35.0f },
    { "delayMix", ParamKind::Float, 0.0f, 100.0f, 0.1f, 15.0f },
    { "revOn", ParamKind::Bool, 0.0f, 1.0f, 1.0f, 1.0f },
    { "revMode", ParamKind::Choice, 0.0f, 5.0f, 1.0f, 0.0f },
    { "revMix", ParamKind::Float, 0.0f, 100.0f, 0.1f, 20.0f },
    { "fxPos", ParamKind::Choice, 0.0f, 1.0f, 1.0f, 1.0f },
    { "revDecay", ParamKind::Float, 0.25f, 10.0f, 0.0f, 2.0f },
    { "hpfSlopeA", ParamKind::Choice, 0.0f, 3.0f, 1.0f, 1.0f },
    { "lpfSlopeA", ParamKind::Choice, 0.0f, 3.0f, 1.0f, 1.0f },
    { "hpfSlopeB", ParamKind::Choice, 0.0f, 3.0f, 1.0f, 1.0f },
    { "lpfSlopeB", ParamKind::Choice, 0.0f, 3.0f, 1.0f, 1.0f },
} };

// Positions in paramSpecs, checked against the ids below.
namespace param
{
// Unscoped so that the names convert to int as array indices, and inside param so that short names
// such as gain stay out of kestrune.
enum Index : int
{
    inputGain,
    bypass,
    mixAB,
    gain,
    tubeDrive,
    tubeType,
    tubeTopo,
    tubeDepth,
    presence,
    tight,
    hpfOnA,
    hpfFreqA,
    lpfOnA,
    lpfFreqA,
    phaseA,
    trimOnA,
    muteA,
    hpfOnB,
    hpfFreqB,
    lpfOnB,
    lpfFreqB,
    phaseB,
    trimOnB,
    muteB,
    chorusOn,
    chorusDepth,
    delayOn,
    delayTime,
    delayRepeats,
    delayMix,
    revOn,
    revMode,
    revMix,
    fxPos,
    revDecay,
    // The slopes follow the effects instead of their slots, so the A to B distance varies: 7 from
    // hpfOnA to hpfOnB, 2 from hpfSlopeA to hpfSlopeB.
    hpfSlopeA,
    lpfSlopeA,
    hpfSlopeB,
    lpfSlopeB,
    // Must stay last: counting from 0, it then equals the number of names before it, 39.
    count
};
} // namespace param

// Compares just the sizes; two swapped names would pass here and are caught by the id checks.
static_assert (param::count == numParams);

namespace detail
{
// consteval forces the test into the build, where an index outside the table is itself an error.
// The views compare text, not pointers.
consteval bool indexMatches (int index, std::string_view id)
{
    return std::string_view (paramSpecs[(size_t)index].id) == id;
}
} // namespace detail

#define KESTRUNE_CHECK_PARAM_INDEX(name) static_assert (detail::indexMatches (param::name, #name))
KESTRUNE_CHECK_PARAM_INDEX (inputGain);
KESTRUNE_CHECK_PARAM_INDEX (bypass);
KESTRUNE_CHECK_PARAM_INDEX (mixAB);
KESTRUNE_CHECK_PARAM_INDEX (gain);
KESTRUNE_CHECK_PARAM_INDEX (tubeDrive);
KESTRUNE_CHECK_PARAM_INDEX (tubeType);
KESTRUNE_CHECK_PARAM_INDEX (tubeTopo);
KESTRUNE_CHECK_PARAM_INDEX (tubeDepth);
KESTRUNE_CHECK_PARAM_INDEX (presence);
KESTRUNE_CHECK_PARAM_INDEX (tight);
KESTRUNE_CHECK_PARAM_INDEX (hpfOnA);
KESTRUNE_CHECK_PARAM_INDEX (hpfFreqA);
KESTRUNE_CHECK_PARAM_INDEX (lpfOnA);
KESTRUNE_CHECK_PARAM_INDEX (lpfFreqA);
KESTRUNE_CHECK_PARAM_INDEX (phaseA);
KESTRUNE_CHECK_PARAM_INDEX (trimOnA);
KESTRUNE_CHECK_PARAM_INDEX (muteA);
KESTRUNE_CHECK_PARAM_INDEX (hpfOnB);
KESTRUNE_CHECK_PARAM_INDEX (hpfFreqB);
KESTRUNE_CHECK_PARAM_INDEX (lpfOnB);
KESTRUNE_CHECK_PARAM_INDEX (lpfFreqB);
KESTRUNE_CHECK_PARAM_INDEX (phaseB);
KESTRUNE_CHECK_PARAM_INDEX (trimOnB);
KESTRUNE_CHECK_PARAM_INDEX (muteB);
KESTRUNE_CHECK_PARAM_INDEX (chorusOn);
KESTRUNE_CHECK_PARAM_INDEX (chorusDepth);
KESTRUNE_CHECK_PARAM_INDEX (delayOn);
KESTRUNE_CHECK_PARAM_INDEX (delayTime);
KESTRUNE_CHECK_PARAM_INDEX (delayRepeats);
KESTRUNE_CHECK_PARAM_INDEX (delayMix);
KESTRUNE_CHECK_PARAM_INDEX (revOn);
KESTRUNE_CHECK_PARAM_INDEX (revMode);
KESTRUNE_CHECK_PARAM_INDEX (revMix);
KESTRUNE_CHECK_PARAM_INDEX (fxPos);
KESTRUNE_CHECK_PARAM_INDEX (revDecay);
KESTRUNE_CHECK_PARAM_INDEX (hpfSlopeA);
KESTRUNE_CHECK_PARAM_INDEX (lpfSlopeA);
KESTRUNE_CHECK_PARAM_INDEX (hpfSlopeB);
KESTRUNE_CHECK_PARAM_INDEX (lpfSlopeB);
#undef KESTRUNE_CHECK_PARAM_INDEX

} // namespace kestrune
