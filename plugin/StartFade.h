// Fade-in of the first audible sound after a prepare or release.
#pragma once

namespace kestrune
{

struct StartFade
{
    bool waiting = true;
    float gain = 1.0f;
    float step = 0.0f; // gain increase per sample

    // Waits for the rise over 30 ms of audio at the given rate.
    void prepare (double sampleRate) noexcept;
    void rearm() noexcept;

    // Silences the first sample above -100 dBFS and ramps up from there; earlier samples pass.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
};

} // namespace kestrune
