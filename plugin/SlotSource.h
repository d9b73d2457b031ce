// Where one IR slot's impulse response comes from.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

struct SlotSource
{
    enum Status : int32_t
    {
        empty = 0,
        ready = 1,
        missing = 2
    };

    int32_t status = empty;
    bool bundled = false; // a factory IR built into the program
    juce::String ref;     // catalogue file name, or IR pool id
    juce::String name;
    juce::String path;
    float trim = 1.0f;

    bool isEmpty() const noexcept { return status == empty; }
    bool isReady() const noexcept { return status == ready; }

    // Copies status, flag and trim; swaps the three texts with the source's.
    static SlotSource& moveAssign (SlotSource& destination, SlotSource& source) noexcept
    {
        destination.status = source.status;
        destination.bundled = source.bundled;
        destination.ref.swapWith (source.ref);
        destination.name.swapWith (source.name);
        destination.path.swapWith (source.path);
        destination.trim = source.trim;
        return destination;
    }

    bool operator== (const SlotSource& o) const noexcept
    {
        return status == o.status && bundled == o.bundled && ref == o.ref && name == o.name && path == o.path
               && trim == o.trim;
    }
};
