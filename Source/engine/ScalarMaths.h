#pragma once

/** The engine's own functions for one value, for what is worked out once per setting rather than
    per sample: the band designs, the compressors' constants, the decibel conversions. They are
    the lane templates of maths/ at one lane (built once, in ScalarMaths.cpp), so every platform,
    compiler and C library gets the same bits. */
namespace orlenza::scalar
{
    inline constexpr double pi = 3.141592653589793238462643383279502884;
    inline constexpr float piFloat = (float) pi;
    inline constexpr float twoPiFloat = (float) (2.0 * pi);

    float tanh (float x) noexcept;
    float exp (float x) noexcept;
    float expm1 (float x) noexcept;
    float sin (float x) noexcept;
    float cos (float x) noexcept;
    float tan (float x) noexcept;
    float pow (float x, float y) noexcept;

    /** e^x in double precision, relative error below 2^-33; for the compressors' time constants. */
    double exp (double x) noexcept;

    /** 10^(dB / 20), or 0 at and below minusInfinityDb. */
    float decibelsToGain (float decibels, float minusInfinityDb = -100.0f) noexcept;
}
