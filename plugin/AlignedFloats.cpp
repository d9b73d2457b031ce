// Aligned float storage: allocation, growth and release.
#include "plugin/AlignedFloats.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrune
{

namespace
{

float* allocateZeroed (size_t count)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so 17 floats (68 bytes) take
    // 128 bytes.
    const size_t bytes = ((count * sizeof (float) + AlignedFloats::alignment - 1) / AlignedFloats::alignment)
                         * AlignedFloats::alignment;
    auto* p = static_cast<float*> (std::aligned_alloc (AlignedFloats::alignment, bytes));
    if (p != nullptr)
        std::memset (p, 0, bytes);
    return p;
}

} // namespace

AlignedFloats::AlignedFloats (AlignedFloats&& other) noexcept
    : ptr (std::exchange (other.ptr, nullptr)), count_ (std::exchange (other.count_, 0))
{
}

AlignedFloats& AlignedFloats::operator= (AlignedFloats&& other) noexcept
{
    // Without this check a self-move would free the array and end up empty.
    if (this != &other)
    {
        release();
        ptr = std::exchange (other.ptr, nullptr);
        count_ = std::exchange (other.count_, 0);
    }
    return *this;
}

bool AlignedFloats::allocate (size_t count)
{
    // The old block goes first, so its contents are lost even when the new allocation fails.
    release();
    if (count == 0)
        return true;
    ptr = allocateZeroed (count);
    if (ptr == nullptr)
        return false;
    count_ = count;
    return true;
}

bool AlignedFloats::grow (size_t count)
{
    if (count <= count_)
        return true;
    // The new block is filled before the old one is freed, so a failure leaves contents and size
    // as they were. After a success, pointers taken earlier from data() are stale.
    float* p = allocateZeroed (count);
    if (p == nullptr)
        return false;
    if (count_ > 0)
        std::memcpy (p, ptr, count_ * sizeof (float));
    std::free (ptr);
    ptr = p;
    count_ = count;
    return true;
}

void AlignedFloats::release() noexcept
{
    // free accepts null, so repeated calls and moved-from objects need no check.
    std::free (ptr);
    ptr = nullptr;
    count_ = 0;
}

void AlignedFloats::zero() noexcept
{
    if (ptr != nullptr)
        std::memset (ptr, 0, count_ * sizeof (float));
}

} // namespace kestrune
