// Tempo and transport start read from the host's play head.
#include "plugin/HostTiming.h"

#include <cmath>

namespace kestrune
{

HostTiming readHostTiming (const juce::AudioPlayHead* playHead, int& lastPlaying)
{
    HostTiming timing;
    if (playHead == nullptr)
        return timing;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return timing;

    // A missing, non-finite or non-positive tempo keeps the default of 120.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        timing.tempo = *bpm;

    const bool playing = position->getIsPlaying();
    // Compared before lastPlaying is overwritten: a stored 0 with the host now playing reports one
    // start, and the next call finds 1 and reports none.
    timing.transportStarted = playing && lastPlaying == 0;
    lastPlaying = playing ? 1 : 0;
    return timing;
}

} // namespace kestrune
