// Lookup and listings of the factory IRs and presets compiled into the program.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kestrune
{

struct BuiltInFile
{
    juce::String name;
    const void* data = nullptr;
    int32_t size = 0;
};

struct FactoryIr
{
    juce::String fileName, bank, label;
    const void* data = nullptr;
    int32_t size = 0;
};

// The lookup hash: h = 31 h + c over the identifier's bytes taken as signed values.
uint32_t resourceHash (const char* identifier) noexcept;

// The bytes of the resource whose identifier hashes like the given one; null and size 0 when none.
const void* findResource (const char* identifier, int32_t& size) noexcept;

std::vector<BuiltInFile> builtInPresets();
std::vector<BuiltInFile> builtInIrFiles();
std::vector<FactoryIr> factoryIrCatalogue();

// The factory IR the default sound falls back to.
inline constexpr const char* fallbackIrName = "01 Vessel V30 4x12.wav";

} // namespace kestrune
