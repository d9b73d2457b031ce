// Owned float array on 64-byte aligned storage, sized and grown off the audio thread.
#pragma once

#include <cstddef>

namespace kestrune
{

class AlignedFloats
{
public:
    static constexpr size_t alignment = 64;

    AlignedFloats() = default;
    ~AlignedFloats() { release(); }
    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;
    AlignedFloats (AlignedFloats&& other) noexcept;
    AlignedFloats& operator= (AlignedFloats&& other) noexcept;

    // Replaces the contents with count zeros; false (and empty) when memory runs out.
    bool allocate (size_t count);
    // Makes room for at least count floats, keeping the contents; new floats are 0. Never shrinks.
    bool grow (size_t count);
    void release() noexcept;
    void zero() noexcept;

    float* data() noexcept { return ptr; }
    const float* data() const noexcept { return ptr; }
    size_t size() const noexcept { return count_; }
    float& operator[] (size_t i) noexcept { return ptr[i]; }
    const float& operator[] (size_t i) const noexcept { return ptr[i]; }

private:
    float* ptr = nullptr;
    size_t count_ = 0;
};

} // namespace kestrune
