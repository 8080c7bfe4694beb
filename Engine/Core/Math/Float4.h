// Float4: four floats handled as one value, for code that works on four lanes at once (pose
// blending over groups of four bones). SSE2 where the compiler targets it, otherwise a plain
// array with the same operations; both give the same results as the scalar expressions lane by
// lane (each operation is one IEEE single-precision operation per lane, nothing fused).
//
// Loads and stores take any float pointer (unaligned). Threads: a plain value.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ENGINE_FLOAT4_SSE2 1
#else
#include <cmath>
#endif

struct Float4 {
#if ENGINE_FLOAT4_SSE2
    __m128 v;

    static Float4 Load(const float* p) {
        return {_mm_loadu_ps(p)};
    }
    static Float4 Splat(float x) {
        return {_mm_set1_ps(x)};
    }
    static Float4 Zero() {
        return {_mm_setzero_ps()};
    }
    void Store(float* p) const {
        _mm_storeu_ps(p, v);
    }
    // The four little-endian 32-bit words at p, each shifted right by shift and masked by mask,
    // as floats (exact while below 2^24).
    static Float4 Fields(const uint8_t* p, int shift, uint32_t mask) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i field = _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)),
                                            _mm_set1_epi32(static_cast<int32_t>(mask)));
        return {_mm_cvtepi32_ps(field)};
    }

    friend Float4 operator+(Float4 a, Float4 b) {
        return {_mm_add_ps(a.v, b.v)};
    }
    friend Float4 operator-(Float4 a, Float4 b) {
        return {_mm_sub_ps(a.v, b.v)};
    }
    friend Float4 operator*(Float4 a, Float4 b) {
        return {_mm_mul_ps(a.v, b.v)};
    }
    friend Float4 operator/(Float4 a, Float4 b) {
        return {_mm_div_ps(a.v, b.v)};
    }
    // std::max(a, b) lane by lane (a when the two are equal or unordered).
    static Float4 Max(Float4 a, Float4 b) {
        return {_mm_max_ps(b.v, a.v)};
    }
    static Float4 Sqrt(Float4 a) {
        return {_mm_sqrt_ps(a.v)};
    }
    // a with its sign flipped in the lanes where negative < 0.
    static Float4 NegateWhereNegative(Float4 a, Float4 negative) {
        const __m128 mask = _mm_cmplt_ps(negative.v, _mm_setzero_ps());
        return {_mm_xor_ps(a.v, _mm_and_ps(mask, _mm_set1_ps(-0.0f)))};
    }
    // value in the lanes where a < b, else 0.
    static Float4 KeepWhereLess(Float4 value, Float4 a, Float4 b) {
        return {_mm_and_ps(_mm_cmplt_ps(a.v, b.v), value.v)};
    }
    // value in the lanes where a < b does not hold (a >= b, or either is NaN), else 0.
    static Float4 KeepWhereNotLess(Float4 value, Float4 a, Float4 b) {
        return {_mm_andnot_ps(_mm_cmplt_ps(a.v, b.v), value.v)};
    }
#else
    float v[4];

    static Float4 Load(const float* p) {
        return {{p[0], p[1], p[2], p[3]}};
    }
    static Float4 Splat(float x) {
        return {{x, x, x, x}};
    }
    static Float4 Zero() {
        return Splat(0.0f);
    }
    void Store(float* p) const {
        for (int i = 0; i < 4; ++i) {
            p[i] = v[i];
        }
        static Float4 Fields(const uint8_t* p, int shift, uint32_t mask) {
            Float4 out;
            for (int i = 0; i < 4; ++i) {
                const uint8_t* w = p + 4 * i;
                const uint32_t word = static_cast<uint32_t>(w[0]) | (static_cast<uint32_t>(w[1]) << 8) |
                                      (static_cast<uint32_t>(w[2]) << 16) |
                                      (static_cast<uint32_t>(w[3]) << 24);
                out.v[i] = static_cast<float>((word >> shift) & mask);
            }
            return out;
        }
    }

    template <typename Op>
    static Float4 Each(Float4 a, Float4 b, Op op) {
        return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
    }
    friend Float4 operator+(Float4 a, Float4 b) {
        return Each(a, b, [](float x, float y) { return x + y; });
    }
    friend Float4 operator-(Float4 a, Float4 b) {
        return Each(a, b, [](float x, float y) { return x - y; });
    }
    friend Float4 operator*(Float4 a, Float4 b) {
        return Each(a, b, [](float x, float y) { return x * y; });
    }
    friend Float4 operator/(Float4 a, Float4 b) {
        return Each(a, b, [](float x, float y) { return x / y; });
    }
    static Float4 Max(Float4 a, Float4 b) {
        return Each(a, b, [](float x, float y) { return x < y ? y : x; });
    }
    static Float4 Sqrt(Float4 a) {
        return Each(a, a, [](float x, float) { return std::sqrt(x); });
    }
    static Float4 NegateWhereNegative(Float4 a, Float4 negative) {
        return Each(a, negative, [](float x, float n) { return n < 0.0f ? -x : x; });
    }
    static Float4 KeepWhereLess(Float4 value, Float4 a, Float4 b) {
        Float4 out = value;
        for (int i = 0; i < 4; ++i) {
            out.v[i] = a.v[i] < b.v[i] ? value.v[i] : 0.0f;
        }
        return out;
    }
    static Float4 KeepWhereNotLess(Float4 value, Float4 a, Float4 b) {
        Float4 out = value;
        for (int i = 0; i < 4; ++i) {
            out.v[i] = a.v[i] < b.v[i] ? 0.0f : value.v[i];
        }
        return out;
    }
#endif
};
