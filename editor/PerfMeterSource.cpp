// The DSP report's view of the processor's PerfMeter.
#include "editor/PerfMeterSource.h"

#include <algorithm>

namespace kestrune
{
// Gives bounds-checked reads of the meter, returning 0 for an index outside its arrays. The
// clamped stageCount is also the inclusive limit for mean and worst, so with 3 stages the indices
// 0 to 3 are valid. Values are loaded one by one and do not form a single snapshot.
int PerfMeterSource::stageCount() const
{
    return std::clamp ((int)meter.stageCount, 0, PerfMeter::totalSlot);
}

float PerfMeterSource::mean (int index) const
{
    return index >= 0 && index <= stageCount() ? meter.mean[index].load() : 0.0f;
}

float PerfMeterSource::worst (int index) const
{
    return index >= 0 && index <= stageCount() ? meter.worst[index].load() : 0.0f;
}

int PerfMeterSource::overruns() const
{
    return meter.overruns.load (std::memory_order_relaxed);
}

float PerfMeterSource::history (int index) const
{
    return index >= 0 && index < PerfMeter::historyLength ? meter.loadHistory[index].load() : 0.0f;
}

int PerfMeterSource::historyPos() const
{
    return std::clamp ((int)meter.historyIndex, 0, PerfMeter::historyLength - 1);
}

void PerfMeterSource::resetPeaks()
{
    // The means and the history position are left as they are.
    std::fill (std::begin (meter.worst), std::end (meter.worst), 0.0f);
    meter.overruns.store (0, std::memory_order_relaxed);
    std::fill (std::begin (meter.loadHistory), std::end (meter.loadHistory), 0.0f);
}
} // namespace kestrune
