// The DSP report's view of the processor's meter while the editor lives; it reads nothing once detached.
#pragma once

#include "editor/PerfMeterSource.h"

namespace kestrune
{
class EditorLoadSource : public marrowind::appkit::LoadSource
{
public:
    explicit EditorLoadSource (PerfMeter& meter) : source (meter) {}

    // Called by the editor as it goes, so a report still on screen never reaches a deleted processor.
    void detach() noexcept { attached = false; }

    int stageCount() const override { return source.stageCount(); }
    float mean (int index) const override { return attached ? source.mean (index) : 0.0f; }
    float worst (int index) const override { return attached ? source.worst (index) : 0.0f; }
    int overruns() const override { return attached ? source.overruns() : 0; }
    int historyLength() const override { return source.historyLength(); }
    float history (int index) const override { return attached ? source.history (index) : 0.0f; }
    int historyPos() const override { return attached ? source.historyPos() : 0; }
    double sampleRate() const override { return attached ? source.sampleRate() : 0.0; }
    int blockSize() const override { return attached ? source.blockSize() : 0; }
    void resetPeaks() override
    {
        if (attached)
            source.resetPeaks();
    }

private:
    PerfMeterSource source;
    bool attached = true;
};
} // namespace kestrune
