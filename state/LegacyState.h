// Saved states and presets of earlier versions (root "KestruneState"), decoded into what a restore applies.
#pragma once

#include "plugin/IrPool.h"
#include "plugin/SoundCapture.h"
#include "state/LegacyXml.h"
#include "state/PresetMetadata.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace kestrune
{

// One IR entry's decoded audio file; a larger entry is skipped.
inline constexpr std::size_t maxLegacyIrBytes = 67108864;
// Entries an "IRPool" may hold, and their decoded audio together; a state beyond either is refused whole.
inline constexpr int maxLegacyIrEntries = 64;
inline constexpr std::size_t maxLegacyIrTotalBytes = 268435456;

// The bounds above as one record, so that they can be narrowed.
struct LegacyLimits
{
    std::size_t irBytes = maxLegacyIrBytes;
    int irEntries = maxLegacyIrEntries;
    std::size_t irTotalBytes = maxLegacyIrTotalBytes;
};

// Old IR id (or file path) to pool id.
using IrIdMap = std::map<juce::String, juce::String>;

// Reads an IR file's bytes and writes the IR back as WAV data; empty when the bytes hold no readable IR.
using IrRewriter = std::function<juce::MemoryBlock (const juce::MemoryBlock& fileBytes)>;

PresetMetadata readPresetMetadataJson (const juce::var& json);
PresetMetadata::IrRef readIrRefJson (const juce::var& json);

// The fingerprint older versions stored as their baseline: the hash of the parameter tree's one-line XML and
// the slots.
juce::String legacySoundHash (const SoundCapture& sound);

// One slot from the attribute form ("aLoaded", "aRef", ... for slot I, "b..." for slot II).
SlotSource legacySlotFromAttributes (const juce::ValueTree& tree, int slot);

// A sound from an attribute-form "IR" tree and a parameter tree.
SoundCapture legacySlotsFromIrTree (const juce::ValueTree& ir, const juce::ValueTree& params);

// Scales the stored trim fractions of factory IRs to the factory IRs' lengths; true when a trim changed.
bool migrateBundledTrim (juce::ValueTree tree);

// Points every user IR "Slot" whose ref is an old id at its pool id.
void remapTreeRefs (juce::ValueTree tree, const IrIdMap& ids);

// The same for both slots of a sound, keyed by the path when the slot has one.
void remapSlotRefs (SoundCapture& sound, const IrIdMap& ids);

// The factory IR lengths the trim fix scales by; 0 for any other name.
int legacyFactoryIrLength (const juce::String& fileName);

// Everything a legacy state restores, decoded without touching the processor.
struct LegacyRestore
{
    enum class Root
    {
        foreign,    // neither a saved state nor a parameter state: nothing to restore
        savedState, // "KestruneState"
        parameters  // a bare parameter state
    };

    Root root = Root::foreign;
    PresetMetadata metadata;
    juce::String baseline;
    bool factory = false;
    std::optional<double> tempo;
    std::optional<juce::StringArray> recentIRs;
    IrPool pool;
    IrIdMap ids;
    juce::ValueTree workspace; // for the compare history's restore
    juce::String preFixHash;   // the legacy hash of the live sound before the trim fix changed it
    bool oldest = false;       // the oldest layouts, whose baselines are always recomputed
    bool trimFix = false;

    bool restores() const noexcept { return root != Root::foreign; }
};

// The root names a saved state ("KestruneState") or a bare parameter state of stateType; any other root is
// foreign and restores nothing.
bool isLegacyStateRoot (const juce::XmlElement& xml, const juce::Identifier& stateType = "PARAMS");

// Decodes a legacy state. Empty (refused, nothing to apply) when the tree nests deeper than maxLegacyDepth, when
// it holds a number JUCE cannot read without overflowing, when its IR pool exceeds the entry count or total size,
// or when it has no live sound to restore (a newest layout without one, or no layout at all).
std::optional<LegacyRestore> decodeLegacyState (const juce::XmlElement& xml, const IrRewriter& rewriteIr,
                                                const juce::Identifier& stateType = "PARAMS",
                                                const LegacyLimits& limits = {});

} // namespace kestrune
