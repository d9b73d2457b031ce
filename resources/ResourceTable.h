// The generated table of compiled-in resources.
#pragma once

#include <cstdint>

namespace kestrune::resources
{

struct Entry
{
    const char* identifier;
    const char* sourceName;
    const unsigned char* data;
    int32_t size;
};

struct CatalogueRow
{
    const char* fileName; // the IR's name with ".wav" in place of ".flac"
    const char* bank;
    const char* label;
};

extern const Entry table[];
extern const int tableSize;
extern const CatalogueRow catalogue[];
extern const int catalogueSize;

const Entry* entryForHash (uint32_t hash) noexcept;

} // namespace kestrune::resources
