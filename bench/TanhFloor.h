// The floor of an oversampled saturator: JUCE 16x oversampling (four 2x half-band IIR stages) around a tanh.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kestrune::bench
{

class TanhFloor
{
public:
    explicit TanhFloor (int block) { oversampling.initProcessing ((size_t)block); }

    // Stereo, in place, at most the block size given at construction.
    void process (juce::dsp::AudioBlock<float> io)
    {
        auto up = oversampling.processSamplesUp (io);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            float* x = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                x[i] = std::tanh (2.0f * x[i]);
        }
        oversampling.processSamplesDown (io);
    }

    juce::dsp::Oversampling<float> oversampling{ 2, 4, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                 true };
};

} // namespace kestrune::bench
