// Both channels of one ramped biquad stepped together in the two lanes of an SSE2 register.
#pragma once

#include "dsp/RampedBiquad.h"

#include <emmintrin.h>

namespace kestrune::dsp
{

// Each lane runs RampedBiquad::advance and RampedBiquad::process in the same order as the scalar code, so the
// results are bit for bit those of the channels run one after the other. The coefficients glide in both lanes
// alike. With one channel the second lane is a silent one that is never stored.
class RampedBiquadPair
{
public:
    void loadFrom (const RampedBiquad& f, bool both) noexcept
    {
        b0 = _mm_set1_pd (f.coeff.b0);
        b1 = _mm_set1_pd (f.coeff.b1);
        b2 = _mm_set1_pd (f.coeff.b2);
        a1 = _mm_set1_pd (f.coeff.a1);
        a2 = _mm_set1_pd (f.coeff.a2);
        db0 = _mm_set1_pd (f.step.b0);
        db1 = _mm_set1_pd (f.step.b1);
        db2 = _mm_set1_pd (f.step.b2);
        da1 = _mm_set1_pd (f.step.a1);
        da2 = _mm_set1_pd (f.step.a2);
        s1 = _mm_setr_pd (f.s1[0], both ? f.s1[1] : 0.0);
        s2 = _mm_setr_pd (f.s2[0], both ? f.s2[1] : 0.0);
    }

    void storeTo (RampedBiquad& f, bool both) const noexcept
    {
        f.coeff = { _mm_cvtsd_f64 (b0), _mm_cvtsd_f64 (b1), _mm_cvtsd_f64 (b2), _mm_cvtsd_f64 (a1),
                    _mm_cvtsd_f64 (a2) };
        _mm_storel_pd (&f.s1[0], s1);
        _mm_storel_pd (&f.s2[0], s2);
        if (both)
        {
            _mm_storeh_pd (&f.s1[1], s1);
            _mm_storeh_pd (&f.s2[1], s2);
        }
    }

    void advance() noexcept
    {
        b0 = _mm_add_pd (b0, db0);
        b1 = _mm_add_pd (b1, db1);
        b2 = _mm_add_pd (b2, db2);
        a1 = _mm_add_pd (a1, da1);
        a2 = _mm_add_pd (a2, da2);
    }

    // Input and output are float values held as doubles.
    __m128d process (__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        return _mm_cvtps_pd (_mm_cvtpd_ps (y));
    }

private:
    __m128d b0, b1, b2, a1, a2, db0, db1, db2, da1, da2, s1, s2; // set by loadFrom
};

} // namespace kestrune::dsp
