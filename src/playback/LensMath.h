#pragma once

#include <cstdint>
#include <cstring>

/*  Float functions for the lenses' per-sample arithmetic, written so that a loop over a
    block of samples compiles to vector code: no calls, no branches, no tables. Plain IEEE
    arithmetic only (no fused multiply-adds on the processors this is built for), so every
    processor gives the same bits, scalar or vector, optimised or not. Within a few units in
    the last place of the library functions over the ranges the lenses use; not for
    infinities, NaNs or denormals.
*/
namespace dravo::lensmath
{
inline float fromBits (std::uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline std::uint32_t toBits (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

/** ifTrue where the condition holds, else ifFalse, by masking bits: a branch here would keep
    a loop from being vectorised. */
inline float select (bool condition, float ifTrue, float ifFalse) noexcept
{
    const auto mask = 0u - (std::uint32_t) condition;
    return fromBits ((toBits (ifTrue) & mask) | (toBits (ifFalse) & ~mask));
}

/** Round to nearest (ties to even) for |x| below 2^22, by the float adder itself. */
inline float roundNearest (float x) noexcept
{
    constexpr float shifter = 12582912.0f;   // 1.5 x 2^23
    return (x + shifter) - shifter;
}

/** e^x for x in -87..88 (outside, clamped). */
inline float exp (float x) noexcept
{
    x = select (x < -87.0f, -87.0f, select (x > 88.0f, 88.0f, x));

    // x = k ln 2 + r with |r| <= ln 2 / 2; ln 2 in two parts so that k ln 2 is exact.
    const auto k = roundNearest (x * 1.44269504f);
    const auto r = (x - k * 0.693145752f) - k * 1.42860677e-6f;

    // Taylor series to r^7: below 4e-9 relative on |r| <= 0.347.
    auto p = 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;

    const auto scale = fromBits ((std::uint32_t) ((int) k + 127) << 23);
    return p * scale;
}

/** The natural logarithm of a positive normal x. */
inline float log (float x) noexcept
{
    // x = 2^e m with m in [sqrt 0.5, sqrt 2): the exponent moved by the bits of sqrt 0.5.
    const auto bits = toBits (x) + (0x3f800000u - 0x3f3504f3u);
    const auto e = (float) ((int) (bits >> 23) - 127);
    const auto m = fromBits ((bits & 0x007fffffu) + 0x3f3504f3u);

    // log m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716.
    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    auto p = 1.0f / 11.0f;
    p = p * s2 + 1.0f / 9.0f;
    p = p * s2 + 1.0f / 7.0f;
    p = p * s2 + 1.0f / 5.0f;
    p = p * s2 + 1.0f / 3.0f;
    const auto logM = 2.0f * s + 2.0f * s * s2 * p;

    return e * 0.693145752f + (e * 1.42860677e-6f + logM);
}

/** 10 log10 (x) of a positive normal x: a power ratio in decibels. */
inline float powerToDb (float x) noexcept
{
    return 4.34294482f * log (x);
}

/** tanh (x) for finite x. */
inline float tanh (float x) noexcept
{
    const auto a = fromBits (toBits (x) & 0x7fffffffu);

    // Near 0 the series (to x^15, below 1e-8 relative for |x| < 0.5); further out
    // (1 - t) / (1 + t) with t = e^(-2|x|), which has no cancellation there.
    const auto a2 = a * a;
    auto p = -929569.0f / 638512875.0f;
    p = p * a2 + 21844.0f / 6081075.0f;
    p = p * a2 - 1382.0f / 155925.0f;
    p = p * a2 + 62.0f / 2835.0f;
    p = p * a2 - 17.0f / 315.0f;
    p = p * a2 + 2.0f / 15.0f;
    p = p * a2 - 1.0f / 3.0f;
    const auto nearZero = a + a * a2 * p;

    const auto t = exp (-2.0f * a);
    const auto further = (1.0f - t) / (1.0f + t);

    const auto magnitude = select (a < 0.5f, nearZero, further);
    return fromBits (toBits (magnitude) | (toBits (x) & 0x80000000u));
}

/** sin r and cos r of x = q pi/2 + r, |r| <= pi/4, with the quadrant q. */
struct Quadrant
{
    float sinR, cosR;
    std::uint32_t q;
};

/** x = q pi/2 + r with |r| <= pi/4: r, its square and the quadrant q (a whole number). */
struct Reduction
{
    float r, r2, q;
};

inline Reduction reduceArgument (float x) noexcept
{
    // pi/2 in three parts so that q pi/2 is exact.
    const auto q = roundNearest (x * 0.636619772f);
    const auto r = ((x - q * 1.5703125f) - q * 4.83751297e-4f) - q * 7.54978995e-8f;
    return { r, r * r, q };
}

// Taylor series of sin to r^11 and of cos to r^12: below 1e-9 on |r| <= pi/4, as
// sin r = r + r r2 S (r2) and cos r = 1 + r2 C (r2), highest power first.
constexpr float sinSeries[5] = { -1.0f / 39916800.0f, 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f };
constexpr float cosSeries[6] = { 1.0f / 479001600.0f, -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f };

inline Quadrant reduce (float x) noexcept
{
    const auto t = reduceArgument (x);
    const auto r = t.r, r2 = t.r2;

    auto ps = sinSeries[0];
    ps = ps * r2 + sinSeries[1];
    ps = ps * r2 + sinSeries[2];
    ps = ps * r2 + sinSeries[3];
    ps = ps * r2 + sinSeries[4];

    auto pc = cosSeries[0];
    pc = pc * r2 + cosSeries[1];
    pc = pc * r2 + cosSeries[2];
    pc = pc * r2 + cosSeries[3];
    pc = pc * r2 + cosSeries[4];
    pc = pc * r2 + cosSeries[5];

    return { r + r * r2 * ps, 1.0f + r2 * pc, (std::uint32_t) (int) t.q };
}

/** sin (x) for x in about -8..8 (the lenses' phases are within 0..2 pi). */
inline float sin (float x) noexcept
{
    // Quadrant q mod 4: sin r, cos r, -sin r, -cos r.
    const auto t = reduce (x);
    const auto value = select ((t.q & 1u) != 0, t.cosR, t.sinR);
    return fromBits (toBits (value) ^ ((t.q & 2u) << 30));
}

/** sin (x) with the bits of sin (x), for an x (not -0) whose quadrant is known to be even or
    odd: only the one series that parity needs is summed. Even: c = 0 then sinSeries, e = 1;
    odd: c = cosSeries, e = 0. So lanes of a vector loop may differ in parity. */
inline float sinOfParity (float x, float c0, float c1, float c2, float c3, float c4, float c5, float e) noexcept
{
    const auto t = reduceArgument (x);

    // 0 r2 + c1 is c1 exactly, so an even quadrant's five terms take the same steps as sin's.
    auto p = c0;
    p = p * t.r2 + c1;
    p = p * t.r2 + c2;
    p = p * t.r2 + c3;
    p = p * t.r2 + c4;
    p = p * t.r2 + c5;

    // r or 1, exactly: then r + r r2 S, or 1 + r2 C.
    const auto base = t.r * e + (1.0f - e);
    const auto value = base + t.r2 * base * p;
    return fromBits (toBits (value) ^ (((std::uint32_t) (int) t.q & 2u) << 30));
}

/** cos (x) for x in about -8..8. */
inline float cos (float x) noexcept
{
    // Quadrant q mod 4: cos r, -sin r, -cos r, sin r.
    const auto t = reduce (x);
    const auto value = select ((t.q & 1u) != 0, t.sinR, t.cosR);
    return fromBits (toBits (value) ^ (((t.q + 1u) & 2u) << 30));
}

/** tan (x) for x in about -pi/2..pi/2 (not at the poles). */
inline float tan (float x) noexcept
{
    // Quadrant q mod 2: sin r / cos r, or -cos r / sin r.
    const auto t = reduce (x);
    const auto odd = (t.q & 1u) != 0;
    return select (odd, -t.cosR, t.sinR) / select (odd, t.sinR, t.cosR);
}
} // namespace dravo::lensmath
