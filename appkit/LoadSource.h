// What the DSP report reads and resets: per-stage mean and worst load, overruns and the peak history.
#pragma once

namespace marrowind::appkit
{
class LoadSource
{
public:
    virtual ~LoadSource() = default;

    virtual int stageCount() const = 0;
    // Index stageCount() is the total.
    virtual float mean (int index) const = 0;
    virtual float worst (int index) const = 0;
    virtual int overruns() const = 0;
    virtual int historyLength() const = 0;
    virtual float history (int index) const = 0;
    virtual int historyPos() const = 0;
    virtual double sampleRate() const = 0;
    virtual int blockSize() const = 0;

    // Worst values, overruns and history to 0; the means and the history position stay.
    virtual void resetPeaks() = 0;
};
} // namespace marrowind::appkit
