// A stereo source signal for the benches, handed out block by block in work buffers that may be processed in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kestrune::bench
{

class BlockSignal
{
public:
    // sample (channel, index) gives the source.
    template <typename Sample> BlockSignal (int blockSize, int blocks, Sample&& sample) : block (blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            source[ch].resize ((size_t)block * (size_t)blocks);
            for (size_t i = 0; i < source[ch].size(); ++i)
                source[ch][i] = sample (ch, i);
            work[ch].resize ((size_t)block);
        }
    }

    // Copies block b into the work buffers and points ptrs at them.
    float* const* load (int b, float** ptrs)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy_n (source[ch].data() + (size_t)b * (size_t)block, block, work[ch].data());
            ptrs[ch] = work[ch].data();
        }
        return ptrs;
    }

    std::vector<float> source[2], work[2];
    int block;
};

} // namespace kestrune::bench
