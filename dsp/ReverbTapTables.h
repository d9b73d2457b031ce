// Generators of the early-reflection and reflection-cluster tap tables.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrune
{

struct ClusterEnvelope
{
    double onset = 0.0; // fraction of the window with flat gains
    double tau = 1.0;   // fall time constant, as a fraction of the window
};

// n taps in jittered strata between start and end, gains (position)^exponent with shuffled signs, unit energy.
void buildReverbTable (int32_t count, double start, double end, int32_t seed, double exponent,
                       std::vector<int32_t>& positions, std::vector<float>& gains);

// The same with fractional positions and flat-then-exponential gains.
void buildReverbTable2 (int32_t count, double start, double end, int32_t seed, ClusterEnvelope envelope,
                        std::vector<double>& positions, std::vector<float>& gains);

} // namespace kestrune
