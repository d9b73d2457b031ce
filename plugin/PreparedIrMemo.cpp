// Memo of a slot's prepared IRs per engine rate.
#include "plugin/PreparedIrMemo.h"

#include <cstring>

namespace kestrune
{

namespace
{
// Rates are compared by their bits, so a NaN matches itself, while 0.0 and -0.0 count as different
// rates.
uint64_t bitsOf (double value) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

int64_t floatsIn (const std::vector<std::vector<float>>& channels) noexcept
{
    int64_t total = 0;
    for (const auto& c : channels)
        total += (int64_t)c.size();
    return total;
}
} // namespace

// The cheap checks of shape and rate come first; only then are the samples compared byte by byte,
// at a cost that grows with the input.
bool PreparedIrMemo::holdsInput (const float* const* channels, int count, int64_t length,
                                 double sourceRate) const noexcept
{
    if (channels == nullptr || count < 1 || length < 1 || input.size() != (size_t)count ||
        bitsOf (sourceRate) != sourceBits)
        return false;
    for (int c = 0; c < count; ++c)
        if (channels[c] == nullptr || input[(size_t)c].size() != (size_t)length ||
            std::memcmp (input[(size_t)c].data(), channels[c], (size_t)length * sizeof (float)) != 0)
            return false;
    return true;
}

// The returned pointer leads into an entry, so it holds only until the next store or clear. A hit
// also renews the entry's lastUse, which protects it from being the next one replaced.
const std::vector<std::vector<float>>* PreparedIrMemo::find (const float* const* channels, int count, int64_t length,
                                                             double sourceRate, double targetRate) noexcept
{
    if (! holdsInput (channels, count, length, sourceRate))
        return nullptr;
    for (auto& e : entries)
        if (! e.prepared.empty() && e.targetBits == bitsOf (targetRate))
        {
            e.lastUse = ++uses;
            ++hits;
            return &e.prepared;
        }
    return nullptr;
}

void PreparedIrMemo::store (const float* const* channels, int count, int64_t length, double sourceRate,
                            double targetRate, const std::vector<std::vector<float>>& prepared)
{
    if (! holdsInput (channels, count, length, sourceRate))
    {
        // Entries belong to one input only, so a new input drops them before it is copied.
        clear();
        if (channels == nullptr || count < 1 || length < 1 || (int64_t)count * length > maxInputFloats)
            return;
        input.resize ((size_t)count);
        for (int c = 0; c < count; ++c)
        {
            if (channels[c] == nullptr)
            {
                // Also drops the channels copied so far, so that no partial input is left to match
                // against.
                clear();
                return;
            }
            input[(size_t)c].assign (channels[c], channels[c] + length);
        }
        sourceBits = bitsOf (sourceRate);
    }
    // The input stays held here, and so do the entries already made from it.
    if (prepared.empty() || floatsIn (prepared) > maxPreparedFloats)
        return;

    // An entry for the same rate is overwritten, which keeps rates unique. Otherwise an empty
    // entry or the one with the smaller lastUse goes: with 5 and 3, the second.
    Entry* target = &entries[0];
    for (auto& e : entries)
    {
        if (! e.prepared.empty() && e.targetBits == bitsOf (targetRate))
        {
            target = &e;
            break;
        }
        if (e.prepared.empty() || e.lastUse < target->lastUse)
            target = &e;
    }
    target->prepared = prepared;
    target->targetBits = bitsOf (targetRate);
    target->lastUse = ++uses;
}

void PreparedIrMemo::clear() noexcept
{
    // Swapping with an empty vector gives the memory back, which a plain clear of the vector need
    // not do.
    std::vector<std::vector<float>>().swap (input);
    sourceBits = 0;
    for (auto& e : entries)
    {
        std::vector<std::vector<float>>().swap (e.prepared);
        e.lastUse = 0;
    }
}

int64_t PreparedIrMemo::heldFloats() const noexcept
{
    int64_t total = floatsIn (input);
    for (const auto& e : entries)
        total += floatsIn (e.prepared);
    return total;
}

} // namespace kestrune
