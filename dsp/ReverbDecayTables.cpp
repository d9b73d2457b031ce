// Tank gains measured for each decay of the grid; columns a mode never reads repeat their neighbour.
#include "dsp/ReverbDecayTables.h"

#include <algorithm>
#include <cmath>

namespace kestrune::dsp::reverbtables
{

namespace
{
using Row = double[bandCount];

// The band columns each type is read at, with their values; other columns copy the nearest of them.
struct Columns
{
    // Index of the last column that takes lower; the columns after it take upper.
    int32_t first;
    double lower;
    double upper;
};

// Entry k is the gain for gridDecay (k), so the gains climb from the 0.4 s row to the 10 s row.
// Both values of an entry are equal, which makes the row flat across the bands.
constexpr Columns plate[gridCount] = { { 3, 0.005, 0.005 },       { 3, 0.005, 0.005 },       { 3, 0.155334, 0.155334 },
                                       { 3, 0.261636, 0.261636 }, { 3, 0.383215, 0.383215 }, { 3, 0.515191, 0.515191 },
                                       { 3, 0.621474, 0.621474 }, { 3, 0.714527, 0.714527 }, { 3, 0.794002, 0.794002 },
                                       { 3, 0.849577, 0.849577 }, { 3, 0.890808, 0.890808 } };
// With the split at 6, columns 0 to 6 hold the first value and only column 7, the 20 kHz edge,
// holds the second.
constexpr Columns hall[gridCount] = { { 6, 0.024260, 0.023906 }, { 6, 0.067537, 0.066648 }, { 6, 0.151252, 0.149984 },
                                      { 6, 0.253042, 0.250846 }, { 6, 0.385485, 0.382984 }, { 6, 0.510337, 0.506993 },
                                      { 6, 0.610090, 0.606422 }, { 6, 0.698102, 0.694166 }, { 6, 0.777815, 0.773728 },
                                      { 6, 0.836913, 0.832672 }, { 6, 0.880667, 0.876746 } };
constexpr Columns ambience[gridCount] = {
    { 4, 0.206636, 0.204550 }, { 4, 0.328664, 0.325343 }, { 4, 0.458965, 0.453337 }, { 4, 0.567883, 0.560737 },
    { 4, 0.660353, 0.653422 }, { 4, 0.739923, 0.732643 }, { 4, 0.807922, 0.800345 }, { 4, 0.857632, 0.850886 },
    { 4, 0.897926, 0.891411 }, { 4, 0.928716, 0.922428 }, { 4, 0.950355, 0.945508 }
};
constexpr Columns room[gridCount] = { { 3, 0.030486, 0.030115 }, { 3, 0.093774, 0.092746 }, { 3, 0.218979, 0.216911 },
                                      { 3, 0.333747, 0.331654 }, { 3, 0.455358, 0.452597 }, { 3, 0.574671, 0.570444 },
                                      { 3, 0.667100, 0.662572 }, { 3, 0.746155, 0.741575 }, { 3, 0.814258, 0.809905 },
                                      { 3, 0.863511, 0.858657 }, { 3, 0.901377, 0.896698 } };

// Entry i continues the main table downwards from 0.4 s, so the decay shortens as i rises.
constexpr Columns hallShort[shortCount] = {
    { 6, 0.015796, 0.015593 }, { 6, 0.005, 0.005 }, { 6, 0.005, 0.005 }, { 6, 0.005, 0.005 }
};
constexpr Columns ambienceShort[shortCount] = {
    { 4, 0.059793, 0.059012 }, { 4, 0.005, 0.005 }, { 4, 0.005, 0.005 }, { 4, 0.005, 0.005 }
};
constexpr Columns roomShort[shortCount] = {
    { 3, 0.014670, 0.014785 }, { 3, 0.005, 0.005 }, { 3, 0.005, 0.005 }, { 3, 0.005, 0.005 }
};

struct Tables
{
    Row grid[typeCount][gridCount];
    Row shortGrid[typeCount][shortCount];
};

// For first = 3, columns 0 to 3 get lower and columns 4 to 7 get upper.
constexpr void fill (Row& row, const Columns& c)
{
    for (int32_t j = 0; j < bandCount; ++j)
        row[j] = j <= c.first ? c.lower : c.upper;
}

constexpr Tables build()
{
    Tables t{};
    for (int32_t type = 0; type < typeCount; ++type)
    {
        // Types 0 to 3 share the plate rows; 4, 5 and 6 have their own.
        const Columns* g = type == 4 ? hall : type == 5 ? ambience : type == 6 ? room : plate;
        // Types below 4 get the hall rows here, so each slot holds positive gains and a logarithm
        // of them stays finite.
        const Columns* s = type == 4 ? hallShort : type == 5 ? ambienceShort : type == 6 ? roomShort : hallShort;
        for (int32_t k = 0; k < gridCount; ++k)
            fill (t.grid[type][k], g[k]);
        for (int32_t i = 0; i < shortCount; ++i)
            fill (t.shortGrid[type][i], s[i]);
    }
    return t;
}

// Evaluated at compile time, so the lookups below are plain reads of constant data.
constexpr Tables tables = build();
} // namespace

double gridDecay (int32_t k) noexcept
{
    // Geometric grid: k = 0 gives 0.4 s, k = 5 gives 2 s and k = 10 gives 10 s.
    return 0.4 * std::pow (25.0, k / 10.0);
}

double shortDecay (int32_t i) noexcept
{
    // i = 0 gives about 0.290 s and i = 3 about 0.110 s.
    return 0.4 * std::pow (25.0, -(i + 1) / 10.0);
}

const double* gainRow (int32_t type, int32_t k) noexcept
{
    // An index outside the table yields the nearest row. The pointer covers bandCount values and
    // stays valid for the whole run.
    return tables.grid[std::clamp (type, 0, typeCount - 1)][std::clamp (k, 0, gridCount - 1)];
}

const double* shortRow (int32_t type, int32_t i) noexcept
{
    return tables.shortGrid[std::clamp (type, 0, typeCount - 1)][std::clamp (i, 0, shortCount - 1)];
}

} // namespace kestrune::dsp::reverbtables
