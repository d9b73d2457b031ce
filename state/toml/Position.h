// Line and column of a document character, both counted from 1; 0/0 for values built in code.
#pragma once

#include <cstdint>

namespace marrowind::toml
{

struct Position
{
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator== (const Position&) const = default;
};

} // namespace marrowind::toml
