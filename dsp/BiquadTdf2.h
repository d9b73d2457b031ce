// Second-order section in transposed direct form II; the owner holds the state.
#pragma once

#include <cmath>

namespace kestrune
{

// Filters one sample per call; the coefficients are only read, so several channels can share a
// section if each brings its own State.
struct BiquadTdf2
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    float process (State& st, float x) const noexcept
    {
        const auto fb0 = (float) b0, fb1 = (float) b1, fb2 = (float) b2;
        const auto fa1 = (float) a1, fa2 = (float) a2;
        const float y = fb0 * x + st.s1;
        // Needs the old s2, so it must run before the next line.
        st.s1 = fb1 * x - fa1 * y + st.s2;
        st.s2 = fb2 * x - fa2 * y;
        // Ends a decaying tail in exact zeros, not denormals.
        if (std::abs (st.s1) < 1.0e-15f && std::abs (st.s2) < 1.0e-15f)
            st.s1 = st.s2 = 0.0f;
        return y;
    }

    void setIdentity() noexcept { *this = BiquadTdf2 {}; }
};

} // namespace kestrune
