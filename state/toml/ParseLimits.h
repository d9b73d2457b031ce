// Caller-chosen size limits shared by the document reader and writer, and the fixed structural limits.
#pragma once

#include <cstdint>

namespace marrowind::toml
{

struct ParseLimits
{
    std::uint64_t maxDocumentBytes = 0;
    std::uint64_t maxStringBytes = 0;
};

namespace limits
{
constexpr std::uint64_t maxKeyBytes = 256;
constexpr int maxDepth = 16;
constexpr std::uint64_t maxEntries = 65536;
constexpr std::uint64_t maxArrayElements = 65536;
constexpr std::uint64_t maxSizeCheckBytes = 4294967294ULL;
} // namespace limits

} // namespace marrowind::toml
