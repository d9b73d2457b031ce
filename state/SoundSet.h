// The sounds of a workspace as a document holds them: the live sound, the active register and four registers.
#pragma once

#include "plugin/SoundCapture.h"

#include <array>
#include <optional>

namespace kestrune
{

inline constexpr int numRegisters = 4;

struct SoundSet
{
    SoundCapture live;
    int active = 0;
    std::array<std::optional<SoundCapture>, numRegisters> registers;
};

} // namespace kestrune
