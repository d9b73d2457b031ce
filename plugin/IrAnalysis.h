// Analyses of the prepared IRs: the smoothed blend response and the slot alignment check.
#pragma once

#include "plugin/ChainSettings.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune
{

struct AnalysisParameters
{
    double lowHz = 20.0;
    double highHz = 20000.0;
    int32_t points = 256;
    double bandsPerOctave = 12.0;
    int64_t minFftSize = 8192;
    bool normalise = false;
};

// Magnitude in dB averaged over fractional-octave bands at log-spaced points; empty when degenerate.
std::vector<double> smoothedMagnitudeResponse (std::span<const float> samples, double sampleRate,
                                               const AnalysisParameters& p);

// How far the blend S deviates from the power sum of its parts A and B, per point.
std::vector<double> blendDeviation (const std::vector<double>& S, const std::vector<double>& A,
                                    const std::vector<double>& B);

struct AlignmentResult
{
    double lag = 0.0; // samples by which slot II leads slot I
    bool inverted = false;
    double quality = 0.0; // normalised correlation 0..1
};

int64_t alignmentOnset (std::span<const double> x, double thresholdDb);
AlignmentResult crossCorrelate (std::span<const double> a, std::span<const double> b, int64_t maxLag);

// The channel average of an IR, zero-padded to the longest channel.
std::vector<double> monoAverage (const std::vector<std::vector<float>>& channels);

struct PolarityComparison
{
    bool inverted = false;
    bool valid = false;
};

// A slot's prepared IR averaged over its channels, through fresh copies of its filters, times gain
// (negated when inverted); empty when there is no prepared IR.
std::vector<float> filteredSlotResponse (const std::vector<std::vector<float>>& preparedIr,
                                         const SlotSettings& settings, float gain, double sampleRate);

PolarityComparison compareMonoPolarity (std::span<const double> irI, std::span<const double> irII, double sampleRate);

} // namespace kestrune
