// Tempo and transport start read from the host's play head.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kestrune
{

struct HostTiming
{
    double tempo = 120.0;
    bool transportStarted = false;
};

// lastPlaying: -1 unknown, 0 stopped, 1 playing; left unchanged when the host gives no position.
// A start counts only after a stop was seen, so -1 never leads to one.
HostTiming readHostTiming (const juce::AudioPlayHead* playHead, int& lastPlaying);

} // namespace kestrune
