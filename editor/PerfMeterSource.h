// Lets the kit's DSP report read and reset the processor's PerfMeter.
#pragma once

#include "appkit/LoadSource.h"
#include "plugin/PerfMeter.h"

namespace kestrune
{
class PerfMeterSource : public marrowind::appkit::LoadSource
{
public:
    explicit PerfMeterSource (PerfMeter& source) : meter (source) {}

    int stageCount() const override;
    float mean (int index) const override;
    float worst (int index) const override;
    int overruns() const override;
    int historyLength() const override { return PerfMeter::historyLength; }
    float history (int index) const override;
    int historyPos() const override;
    double sampleRate() const override { return meter.sampleRate; }
    int blockSize() const override { return meter.blockSize; }
    void resetPeaks() override;

private:
    PerfMeter& meter;
};
} // namespace kestrune
