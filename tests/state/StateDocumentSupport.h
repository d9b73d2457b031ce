// Fixed sounds and documents shared by the document, fingerprint and tree tests.
#pragma once

#include "plugin/ParamTable.h"
#include "plugin/ParamValues.h"
#include "state/StateDocument.h"
#include "support/LegacyTrees.h"

#include <fstream>
#include <sstream>
#include <string>

namespace kestrune::testing
{

// A parameter tree in the current layout: every setting and all 39 PARAMs at their defaults unless overridden.
inline juce::ValueTree currentParams (std::initializer_list<std::pair<const char*, juce::var>> overrides = {})
{
    juce::ValueTree t ("PARAMS");
    t.setProperty ("ampOn", false, nullptr);
    t.setProperty ("stateVersion", 1, nullptr);
    t.setProperty ("powerAmpVersion", 2, nullptr);
    t.setProperty ("headTrim", true, nullptr);
    t.setProperty ("inputSource", 0, nullptr);
    t.setProperty ("twoIRs", false, nullptr);
    t.setProperty ("fxOn", false, nullptr);
    // These names are paired by index with reverbDecayDefaults, so they must keep that table's
    // order; swapping two would give each the other's default.
    const char* decays[] = { "revDecayPlate", "revDecayHall",      "revDecayAmbience",
                             "revDecayRoom",  "revDecayModulated", "revDecaySpring" };
    for (size_t m = 0; m < 6; ++m)
        t.setProperty (decays[m], (double)reverbDecayDefaults[m], nullptr);
    for (const auto& spec : paramSpecs)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", spec.id, nullptr);
        p.setProperty ("value", (double)spec.defaultValue, nullptr);
        t.appendChild (p, nullptr);
    }
    // A key that is the id of a PARAM changes that child's value; any other key becomes a property
    // of the root. So "gain" reaches a PARAM while "ampOn" replaces the setting written above, and
    // a mistyped PARAM id adds a new setting instead of failing.
    for (const auto& [key, value] : overrides)
    {
        if (auto p = t.getChildWithProperty ("id", key); p.isValid())
            p.setProperty ("value", value, nullptr);
        else
            t.setProperty (key, value, nullptr);
    }
    return t;
}

// The ref must equal the key under which the IR's bytes sit in the pool, or addIrEntries cannot
// pair the two.
inline SlotSource userSlot (const char* ref, const char* name, const char* path, float trim)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.ref = ref;
    s.name = name;
    s.path = path;
    s.trim = trim;
    return s;
}

inline SlotSource bundledSlot (const char* file, float trim)
{
    return testsupport::factoryIr (file, trim);
}

// Deterministic bytes standing in for an IR's WAV data.
inline juce::MemoryBlock wavBytes (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    auto* p = static_cast<std::uint8_t*> (block.getData());
    // Another seed shifts every byte by the same amount, so blocks made with seeds 1 and 2 differ
    // at each position. Seed 1 starts 16, 53, 90, and the mask wraps byte 7 from 275 to 19.
    for (size_t i = 0; i < size; ++i)
        p[i] = (std::uint8_t) ((i * 37 + (size_t)seed * 11 + 5) & 0xff);
    return block;
}

inline constexpr const char* userIrId = "ir-5c1e0f9a7d3b2e41";

// A session whose live sound has a user IR in slot I and nothing in slot II, registers A and C stored, B active.
inline StateDocument workedSession()
{
    StateDocument d;
    d.name = "Crunch \"Live\"";
    d.created = "2026-06-22T20:03:41.536+02:00";
    d.modified = "2026-06-23T08:15:02.004Z";
    d.appVersion = "1.0.2";
    d.sound.params = currentParams ({ { "ampOn", true },
                                      { "inputSource", 1 },
                                      { "inputGain", -3.5 },
                                      { "gain", 1.25 },
                                      { "tubeDrive", 6.3 },
                                      { "tubeType", 2 },
                                      { "hpfOnA", 1 },
                                      { "hpfFreqA", 95.5 },
                                      { "lpfFreqA", 6500 },
                                      { "revMode", 3 },
                                      { "revDecay", 1.3 },
                                      { "delayTime", 8 } });
    // Register A below uses the same ref in slot II with another trim, so two slots share one IR
    // entry.
    d.sound.slots[0] = userSlot (userIrId, "Cab 4x12 SM57.wav", "C:\\IRs\\Cab 4x12 SM57.wav", 1.0f);

    StateDocument::Session s;
    // Registers are indexed from A, so 1 is B, which is active here although its stored register
    // stays empty.
    s.active = 1;
    s.baseline = "-4611686018427387904";
    s.factory = false;
    s.recent = { "C:\\IRs\\Cab 4x12 SM57.wav", "D:\\more\\room.aif" };
    s.tempo = 120.0;

    SoundCapture a;
    a.params = currentParams ({ { "mixAB", 37.5 }, { "twoIRs", true }, { "hpfSlopeB", 3 } });
    a.slots[0] = bundledSlot ("01-Brit 4x12 V30.wav", 0.46075252f);
    a.slots[1] = userSlot (userIrId, "Cab 4x12 SM57.wav", "C:\\IRs\\Cab 4x12 SM57.wav", 0.75f);
    s.registers[0] = a;

    SoundCapture c;
    c.params = currentParams ({ { "fxOn", true }, { "chorusOn", 1 }, { "chorusDepth", 12.5 }, { "bypass", 1 } });
    c.slots[1] = bundledSlot ("07-Open 1x12 Alnico.wav", 1.0f);
    s.registers[2] = c;
    d.session = s;

    IrPool pool;
    pool[userIrId] = wavBytes (100, 1);
    // This has to come after the session is stored in d, because the entries are collected from
    // the refs in the live slots and the registers.
    addIrEntries (d, pool);
    return d;
}

inline std::string readDataFile (const std::string& name)
{
    // Binary mode keeps line endings as stored, which the byte comparisons rely on. A file that
    // cannot be opened yields an empty string, so the failure shows up in the calling test.
    std::ifstream in (std::string (TONVESSEL_TEST_DATA_DIR) + "/state/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace kestrune::testing
