/*
 * Binds the one-value functions of ScalarMaths.h to the maths/ templates. The double exp passes
 * NaN straight back and turns every other x into a power of two for exp2Of.
 */
#include "ScalarMaths.h"

#include <cmath>

#include "maths/Exp.h"
#include "maths/Pow.h"
#include "maths/Tanh.h"
#include "maths/Trig.h"

namespace orlenza::scalar
{
    float tanh (float x) noexcept { return maths::tanh (x); }
    float exp (float x) noexcept { return maths::exp (x); }
    float expm1 (float x) noexcept { return maths::expm1 (x); }
    float sin (float x) noexcept { return maths::sin (x); }
    float cos (float x) noexcept { return maths::cos (x); }
    float tan (float x) noexcept { return maths::tan (x); }
    float pow (float x, float y) noexcept { return maths::pow (x, y); }

    double exp (double x) noexcept
    {
        return std::isnan (x) ? x : maths::detail::exp2Of (x * 0x1.71547652b82fep+0);  // 2^(x log2 e)
    }

    float decibelsToGain (float decibels, float minusInfinityDb) noexcept
    {
        // Times 0.05 is dB / 20, so -6 dB gives 10^-0.3, about 0.501. The test is strict, so
        // exactly minusInfinityDb gives 0, and so does a NaN level.
        return decibels > minusInfinityDb ? maths::pow (10.0f, decibels * 0.05f) : 0.0f;
    }
}
