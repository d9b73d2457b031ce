// Tempo-synced echo with damped, saturating feedback, four taps and a stereo wet offset.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::dsp
{

class TempoDelay
{
public:
    struct Tap
    {
        float ratio = 1.0f; // fraction of the delay time
        float gain = 0.0f;  // 0..1
        float pan = 0.0f;   // -1 left .. 1 right
    };

    static constexpr int numTaps = 4;
    static constexpr float maxTimeMs = 6100.0f;

    TempoDelay();

    // Sizes the lines; false (and unprepared) for rates outside 1000..768000 Hz, blocks below 1 or not 1-2 channels.
    bool prepare (double sampleRate, int maxBlock, int numChannels);
    void reset() noexcept;

    // Non-finite arguments keep the stored value.
    void setTimeMs (float ms) noexcept;
    void setFeedback (float amount) noexcept;
    void setDampingHz (float hz) noexcept;
    // Negative delays channel 1's wet signal, positive channel 2's.
    void setStereoOffsetMs (float ms) noexcept;
    void setWetGain (float gain) noexcept;
    void setTap (int index, float ratio, float gain, float pan) noexcept;

    // In place: output = input + wet gain x delayed wet signal. False when nothing was processed.
    bool process (float* const* channelData, int numChannels, int numSamples) noexcept;

    // Seconds until the echoes fall below -60 dB; any thread may ask while the audio thread changes settings.
    float getTailSeconds() const noexcept { return tailSeconds.load (std::memory_order_relaxed); }

    // Written by the audio thread with each change of time or repeats.
    std::atomic<float> tailSeconds{ 2.653f };

    float getTimeMs() const noexcept { return timeMs; }
    float getFeedback() const noexcept { return feedback; }
    float getDampingHz() const noexcept { return dampingHz; }
    float getStereoOffsetMs() const noexcept { return stereoOffsetMs; }
    float getDampCoefficient() const noexcept { return dampCoef; }
    int32_t getMainLength() const noexcept { return mainLength; }
    int32_t getShortLength() const noexcept { return shortLength; }
    int32_t getRampLength() const noexcept { return rampLength; }
    double getCurrentDelaySamples() const noexcept { return currentDelay; }
    double getCurrentOffsetSamples (int channel) const noexcept { return currentOffset[(std::size_t) (channel & 1)]; }
    float getDampState (int channel) const noexcept { return dampState[(std::size_t) (channel & 1)]; }
    bool isPrepared() const noexcept { return prepared; }

private:
    using ChannelPair = std::array<float, 2>;

    void updateSmoothing() noexcept;
    void updateTail() noexcept;
    void updateTapGains (bool mono) noexcept;
    bool isPlainDelay (int numChannels) const noexcept;
    void startGainRamp (int tap, int channel, float newTarget) noexcept;
    void stepTapSmoothing() noexcept;
    float offsetTargetSamples (int channel) const noexcept;
    void clearChannel (int channel) noexcept;
    void markCleared (int channel) noexcept;

    float timeMs = 350.0f;
    float feedback = 0.35f;
    float dampingHz = 4000.0f;
    float stereoOffsetMs = 0.0f;
    float wetGain = 0.25f;
    double sampleRate = 48000.0;
    double timeCoef = 0.0;
    double offsetCoef = 0.0;
    float dampCoef = 1.0f;
    std::array<std::vector<float>, 2> mainLine;
    std::array<std::vector<float>, 2> shortLine;
    int32_t mainLength = 0, shortLength = 0;
    int32_t mainWrite = 0, shortWrite = 0;
    // Per channel: samples written since the lines were last cleared (mainLength: all), from these positions.
    std::array<int32_t, 2> writtenSinceClear{};
    std::array<int32_t, 2> mainClearedAt{}, shortClearedAt{};
    double currentDelay = 0.0;
    std::array<double, 2> currentOffset{};
    ChannelPair dampState{};
    std::array<bool, 2> active{};
    std::array<bool, 2> offsetSet{ true, true };
    bool primed = false;
    bool clean = true;
    bool prepared = false;
    int32_t channels = 0;
    std::array<Tap, numTaps> taps{};
    std::array<ChannelPair, numTaps> tapGain{};
    std::array<double, numTaps> smoothedRatio{ 1.0, 1.0, 1.0, 1.0 };
    std::array<ChannelPair, numTaps> currentGain{}, rampStart{}, rampTarget{};
    std::array<std::array<int32_t, 2>, numTaps> rampRemaining{};
    int32_t rampLength = 1;
    double inverseRampLength = 1.0;
    double tapGainSum = 1.0;
    bool gainsInitialised = false;
    bool monoLayout = false;
};

} // namespace kestrune::dsp
