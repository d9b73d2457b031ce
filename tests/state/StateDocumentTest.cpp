// Session and preset documents: golden texts, round trips, writer rules and every refusal of the reader.
#include "state/StateDocument.h"

#include "StateDocumentSupport.h"
#include "state/SoundTrees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;
using namespace kestrune::testing;

namespace
{
// A preset from an older parameter layout; slot II holds a user IR whose path a preset must not carry.
StateDocument legacyPreset()
{
    StateDocument d;
    d.name = "Old Friend";
    d.modified = "2024-01-05T10:00:00.000-05:00";
    d.appVersion = "0.9.1";

    juce::ValueTree t ("PARAMS");
    auto add = [&t] (const char* id, double v)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", v, nullptr);
        t.appendChild (p, nullptr);
    };
    add ("ampOn", 1);
    add ("ampMode", 1);
    add ("tubeTopo", -1);
    add ("revType", 2);
    add ("revMix", 150);
    add ("revPos", 0);
    add ("mixAB", std::numeric_limits<double>::quiet_NaN());
    add ("lpfFreqA", 20000);
    add ("delayTime", 2.5);
    add ("presence", 7.25);
    t.setProperty ("reverbOn", true, nullptr);
    d.sound.params = t;
    d.sound.slots[0] = bundledSlot ("03-Greenback 2x12.wav", 0.3f);
    d.sound.slots[0].path = "/should/not/appear.wav";
    d.sound.slots[1] = userSlot ("ir-00000000deadbeef", "room.wav", "/home/u/irs/room.wav", 0.5f);

    IrPool pool;
    pool["ir-00000000deadbeef"] = wavBytes (60, 2);
    addIrEntries (d, pool);
    return d;
}

std::string text (const StateDocument& d, DocumentKind kind)
{
    return writeStateDocument (d, kind);
}

StateReadResult read (const std::string& s, DocumentKind kind)
{
    return readStateDocument (s.data(), s.size(), kind);
}

void expectGolden (const std::string& actual, const char* file)
{
    const auto expected = readDataFile (file);
    if (actual != expected)
    {
        const auto out = ::testing::TempDir() + file;
        std::ofstream (out, std::ios::binary) << actual;
        ADD_FAILURE() << file << " differs; the written text is in " << out;
    }
}
} // namespace

TEST (StateDocumentGolden, WorkedSessionMatchesGoldenText)
{
    expectGolden (text (workedSession(), DocumentKind::Session), "worked-session.tonvessel");
}

TEST (StateDocumentGolden, LegacyPresetIsMigratedBeforeWriting)
{
    expectGolden (text (legacyPreset(), DocumentKind::Preset), "legacy-preset.tonvessel");
}
