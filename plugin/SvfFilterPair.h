// Two channels of one state-variable filter stepped together in the two lanes of an SSE2 register.
#pragma once

#include "plugin/SvfFilter.h"

#include <emmintrin.h>

namespace kestrune
{

// Each lane runs SvfFilter::processSample's operations in the same order, so either channel's result is bit for
// bit the one it gets alone; running the two chains side by side lets their latencies overlap. With one channel
// the second lane is a silent one (zero state, zero input) that is never stored.
class SvfFilterPair
{
public:
    // Coefficients and the states of channel c and, when both, of channel c + 1.
    void loadFrom (const SvfFilter& f, int c, bool both) noexcept
    {
        a1 = _mm_set1_pd (f.a1);
        a2 = _mm_set1_pd (f.a2);
        a3 = _mm_set1_pd (f.a3);
        m0 = _mm_set1_pd (f.m0);
        m1 = _mm_set1_pd (f.m1);
        m2 = _mm_set1_pd (f.m2);
        s1 = loadStates (f.ic1, c, both);
        s2 = loadStates (f.ic2, c, both);
    }

    void storeTo (SvfFilter& f, int c, bool both) const noexcept
    {
        storeStates (f.ic1, c, both, s1);
        storeStates (f.ic2, c, both, s2);
    }

    // Input and output are float values held as doubles.
    __m128d step (__m128d in) noexcept
    {
        const __m128d e = _mm_sub_pd (in, s2);
        const __m128d band = _mm_add_pd (_mm_mul_pd (a1, s1), _mm_mul_pd (a2, e));
        const __m128d low = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (a2, s1)), _mm_mul_pd (a3, e));
        const __m128d two = _mm_set1_pd (2.0);
        s1 = roundToFloat (_mm_sub_pd (_mm_mul_pd (two, band), s1));
        s2 = roundToFloat (_mm_sub_pd (_mm_mul_pd (two, low), s2));
        return roundToFloat (
            _mm_add_pd (_mm_add_pd (_mm_mul_pd (m0, in), _mm_mul_pd (m1, band)), _mm_mul_pd (m2, low)));
    }

    static __m128d roundToFloat (__m128d v) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (v)); }

    // Samples i of the two channels (the second lane 0 without a second channel) as doubles.
    template <bool both> static __m128d loadSamples (const float* first, const float* second, int i) noexcept
    {
        const __m128 x0 = _mm_load_ss (first + i);
        return _mm_cvtps_pd (both ? _mm_unpacklo_ps (x0, _mm_load_ss (second + i)) : x0);
    }

    template <bool both> static void storeSamples (float* first, float* second, int i, __m128d y) noexcept
    {
        storeSamples<both> (first, second, i, _mm_cvtpd_ps (y));
    }

    // The two lowest floats.
    template <bool both> static void storeSamples (float* first, float* second, int i, __m128 f) noexcept
    {
        _mm_store_ss (first + i, f);
        if (both)
            _mm_store_ss (second + i, _mm_shuffle_ps (f, f, 1));
    }

private:
    static __m128d loadStates (const float* states, int c, bool both) noexcept
    {
        return _mm_setr_pd ((double)states[c], both ? (double)states[c + 1] : 0.0);
    }

    static void storeStates (float* states, int c, bool both, __m128d v) noexcept
    {
        states[c] = (float)_mm_cvtsd_f64 (v);
        if (both)
            states[c + 1] = (float)_mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    }

    __m128d a1, a2, a3, m0, m1, m2, s1, s2; // set by loadFrom
};

} // namespace kestrune
