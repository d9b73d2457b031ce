// Lets the kit's DSP report read and reset the processor's PerfMeter.
#pragma once

#include "appkit/LoadSource.h"
#include "plugin/PerfMeter.h"

namespace kestrune
{
// Passes the DSP report's queries on to a PerfMeter held by reference, so the meter must outlive
// this object. Sample rate and block size are two separate relaxed atomic reads, so a report can
// briefly pair a new value with an old one.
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
    double sampleRate() const override { return meter.sampleRate.load (std::memory_order_relaxed); }
    int blockSize() const override { return meter.blockSize.load (std::memory_order_relaxed); }
    void resetPeaks() override;

private:
    PerfMeter& meter;
};
} // namespace kestrune
