// A play head whose position the test sets.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Builds a fresh position from its public fields at each call, or returns none without
// hasPosition; a tempo is present only when bpm is set.
struct TestPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    std::optional<double> bpm;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        info.setIsPlaying (playing);
        return info;
    }
};
