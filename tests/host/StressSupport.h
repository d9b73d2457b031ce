// Inputs, bad-sample bursts, output checks and IR-carrying states for the stress tests.
#pragma once

#include "StressTargets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace hosttest
{
enum class Burst
{
    none,
    scatteredNaN,
    wholeBlockNaN,
    positiveInfinity,
    negativeInfinity,
    leftChannelOnly,
    singleSample
};

inline const char* burstName (Burst b)
{
    switch (b)
    {
        case Burst::scatteredNaN: return "ScatteredNaN";
        case Burst::wholeBlockNaN: return "WholeBlockNaN";
        case Burst::positiveInfinity: return "PositiveInfinity";
        case Burst::negativeInfinity: return "NegativeInfinity";
        case Burst::leftChannelOnly: return "LeftChannelOnly";
        case Burst::singleSample: return "SingleSample";
        case Burst::none: break;
    }
    return "None";
}

// A stereo stream of the shared test signal, with bad samples laid over it on request.
class StressInput
{
public:
    explicit StressInput (double rate) : sampleRate (rate) {}

    void fill (float* left, float* right, int frames, Burst burst, std::mt19937& random)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        fillTestSignal (buffer, (int)(position % (1 << 30)), sampleRate);
        std::copy_n (buffer.getReadPointer (0), frames, left);
        std::copy_n (buffer.getReadPointer (1), frames, right);
        position += frames;

        const auto nan = std::numeric_limits<float>::quiet_NaN();
        const auto inf = std::numeric_limits<float>::infinity();
        std::uniform_int_distribution<int> at (0, frames - 1);
        switch (burst)
        {
            case Burst::none: break;
            case Burst::scatteredNaN:
                for (int i = 0; i < std::max (1, frames / 8); ++i)
                    (i % 2 == 0 ? left : right)[at (random)] = nan;
                break;
            case Burst::wholeBlockNaN:
                std::fill_n (left, frames, nan);
                std::fill_n (right, frames, -nan);
                break;
            case Burst::positiveInfinity:
                std::fill_n (left, frames, inf);
                std::fill_n (right, frames, inf);
                break;
            case Burst::negativeInfinity:
                for (int i = 0; i < frames; i += 3)
                    left[i] = right[i] = -inf;
                break;
            case Burst::leftChannelOnly:
                for (int i = 0; i < frames; ++i)
                    left[i] = (i % 2 == 0) ? nan : inf;
                break;
            case Burst::singleSample: right[at (random)] = nan; break;
        }
    }

private:
    double sampleRate;
    int64_t position = 0;
};

inline int countNonFinite (const float* x, int n)
{
    int bad = 0;
    for (int i = 0; i < n; ++i)
        bad += std::isfinite (x[i]) ? 0 : 1;
    return bad;
}

inline float peakOf (const float* x, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Picks block sizes from 1 to the given maximum, weighted towards the small and the large ends.
inline int randomBlockSize (std::mt19937& random, int maximum)
{
    std::uniform_int_distribution<int> band (0, 3);
    const int limits[] = { 16, 256, 2048, 8192 };
    const int low[] = { 1, 17, 257, 2049 };
    const auto b = band (random);
    const auto hi = std::min (maximum, limits[b]);
    const auto lo = std::min (low[b], hi);
    return std::uniform_int_distribution<int> (lo, hi) (random);
}

// Runs frames of input through the target in blocks of at most its largest size; returns the output peak
// and counts every output sample that is not finite into badSamples.
inline float runFrames (StressTarget& target, StressInput& input, int frames, int blockSize, Burst burst,
                        std::mt19937& random, int& badSamples)
{
    std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
    float peak = 0.0f;
    for (int done = 0; done < frames;)
    {
        const auto n = std::min ({ blockSize, frames - done, target.largestBlock() });
        input.fill (left.data(), right.data(), n, burst, random);
        target.process (left.data(), right.data(), n);
        badSamples += countNonFinite (left.data(), n) + countNonFinite (right.data(), n);
        peak = std::max ({ peak, peakOf (left.data(), n), peakOf (right.data(), n) });
        done += n;
    }
    return peak;
}

inline std::string textOf (const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// A state in the session-document form names its sound's tables in plain text.
inline bool stateCarriesIrs (const std::vector<uint8_t>& state)
{
    return textOf (state).find ("[sound") != std::string::npos;
}

// A mono 32-bit float WAV of a decaying noise burst, different for every seed.
inline juce::MemoryBlock irWav (int seed, double rate, int length)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, 32, {}, 0));
        juce::AudioBuffer<float> b (1, length);
        std::mt19937 random ((uint32_t)seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < length; ++i)
            b.setSample (0, i, (i == 0 ? 0.9f : 0.6f * noise (random)) * std::exp (-(float)i / (0.01f * (float)rate)));
        writer->writeFromAudioSampleBuffer (b, 0, length);
    }
    return block;
}

// "ir-" and the hex of h = 101 h + c over the bytes' Base64 text.
inline std::string irIdOf (const juce::String& base64)
{
    uint64_t h = 0;
    for (auto p = base64.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (uint64_t)p.getAndAdvance();
    char hex[17] = {};
    std::snprintf (hex, sizeof hex, "%llx", (unsigned long long)h);
    return std::string ("ir-") + hex;
}

// The saved session with its live sound's slot I replaced by a user IR embedded in the document.
inline std::vector<uint8_t> stateWithUserIr (const std::vector<uint8_t>& saved, const juce::MemoryBlock& wav,
                                             std::string& id)
{
    const auto base64 = juce::Base64::toBase64 (wav.getData(), wav.getSize());
    id = irIdOf (base64);
    auto text = textOf (saved);

    const std::string slotHeader = "[sound.slotA]\n";
    const auto slotTable = slotHeader + "user = \"" + id + "\"\ntrim = 1.0\n\n";
    if (const auto at = text.find (slotHeader); at != std::string::npos)
    {
        const auto next = text.find ("\n[", at + slotHeader.size());
        text.replace (at, (next == std::string::npos ? text.size() : next + 1) - at, slotTable);
    }
    else
    {
        const auto session = text.find ("\n[session");
        text.insert (session == std::string::npos ? text.size() : session + 1, slotTable);
    }

    std::string lines;
    for (int i = 0; i < base64.length(); i += 76)
        lines += base64.substring (i, i + 76).toStdString() + "\n";
    if (! text.empty() && text.back() != '\n')
        text += "\n";
    text += "\n[[ir]]\nid = \"" + id + "\"\nfile = \"stress.wav\"\nwav = '''\n" + lines + "'''\n";
    return { text.begin(), text.end() };
}
} // namespace hosttest
