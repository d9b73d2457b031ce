// Prepared IRs of one slot for its last engine rates, keyed by the exact input they were prepared from.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune
{

// A rate change back to a rate prepared before hands that IR over again instead of resampling and
// normalising once more. Memory is bounded: one copy of the input and at most maxRates prepared IRs,
// none of them kept above the size limits below.
class PreparedIrMemo
{
public:
    static constexpr int maxRates = 2;
    // Floats over all channels; larger inputs or prepared IRs are not kept.
    static constexpr int64_t maxInputFloats = int64_t{ 1 } << 20;
    static constexpr int64_t maxPreparedFloats = int64_t{ 1 } << 22;

    // The IR prepared from bit for bit these channels, at these rates, or null.
    const std::vector<std::vector<float>>* find (const float* const* channels, int count, int64_t length,
                                                 double sourceRate, double targetRate) noexcept;

    // Keeps the IR prepared from these channels at the target rate, replacing the least recently used rate;
    // an input other than the one held first empties the memo.
    void store (const float* const* channels, int count, int64_t length, double sourceRate, double targetRate,
                const std::vector<std::vector<float>>& prepared);

    void clear() noexcept;

    // Floats held, input included.
    int64_t heldFloats() const noexcept;

    // Lookups answered from the memo so far.
    uint64_t hitCount() const noexcept { return hits; }

private:
    struct Entry
    {
        uint64_t targetBits = 0;
        uint64_t lastUse = 0;
        std::vector<std::vector<float>> prepared; // empty: unused entry
    };

    bool holdsInput (const float* const* channels, int count, int64_t length, double sourceRate) const noexcept;

    std::vector<std::vector<float>> input;
    uint64_t sourceBits = 0;
    Entry entries[maxRates];
    uint64_t uses = 0;
    uint64_t hits = 0;
};

} // namespace kestrune
