// libFuzzer target: the legacy state restore never crashes, never parses beyond its depth bound, and what it
// decodes is always something the compare history can restore.
#include "state/LegacyState.h"
#include "state/SoundTrees.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrune;

namespace
{

[[noreturn]] void fault (const char* what)
{
    std::fprintf (stderr, "oracle failed: %s\n", what);
    std::abort();
}

// A cheap stand-in for the processor's IR reader: bytes starting with 'x' hold no IR.
juce::MemoryBlock rewrite (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > 0 && static_cast<const char*> (bytes.getData())[0] == 'x')
        return {};
    return bytes;
}

void check (const juce::XmlElement& xml)
{
    if (! xmlWithinDepth (xml, maxLegacyDepth))
        fault ("parsed deeper than the text scan allowed");

    const LegacyLimits limits { 4096, 8, 16384 };
    const auto decoded = decodeLegacyState (xml, rewrite, "PARAMS", limits);
    if (! decoded.has_value() || ! decoded->restores())
        return;

    const auto& ws = decoded->workspace;
    if (! ws.hasType ("Workspace") || ws.getChildWithName ("Live").getNumChildren() == 0)
        fault ("a restore without a live sound");
    for (const auto& [oldId, id] : decoded->ids)
        if (! id.startsWith ("ir-") || decoded->pool.count (id) == 0)
            fault ("an id mapped to no pool entry");
    if ((int) decoded->pool.size() > limits.irEntries)
        fault ("more pool entries than the bound");

    const auto sounds = documentFromWorkspace (ws);
    legacySoundHash (sounds.live);
    for (const auto& reg : sounds.registers)
        if (reg.has_value())
            legacySoundHash (*reg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The input as given, and the input as the text of a binary XML block, so the parser is reached at once.
    if (const auto xml = legacyXmlFromBinary (data, size))
        check (*xml);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (data, size);
    }
    if (const auto xml = legacyXmlFromBinary (block.getData(), block.getSize()))
        check (*xml);
    return 0;
}
