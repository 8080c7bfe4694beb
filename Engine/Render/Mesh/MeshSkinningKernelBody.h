// MeshSkinningKernelBody: the kernel template behind MeshSkinningKernels, private to the two
// sources that instantiate it: MeshSkinningKernels.cpp with software half conversions and
// MeshSkinningKernelsF16C.cpp, compiled for processors with half-float instructions. Everything
// here has internal linkage, so the two compilations never share a function (the second one's
// code may use instructions the first one's processor lacks). For the same reason it includes
// nothing but the intrinsics and the integer types.
//
// The arithmetic, per vertex, four lanes at a time:
// - blend: M = M[b0]; unless b1 is 255: M = w0 M[b0] + w1 M[b1], + w2 M[b2] unless b2 is 255,
//   + w3 M[b3] unless b3 is 255 too; weights are uint16 x (1 / 65535), not renormalised;
// - position: ((x row0 + y row1) + z row2) + row3, then x scale + bias (lane 3: 0 and 0);
// - normal-type values: decoded (unsigned bytes: b x (2 / 255) - 1; signed: b x 0.007843138),
//   (x row0 + y row1) + z row2 in lanes 0-2, lane 3 kept;
// - encodings truncate toward zero; 16-bit unsigned positions keep the low 16 bits (values
//   outside 0..1 wrap), normal encodings clamp first (a not-a-number gives the lower bound).
// The order of operations is fixed: the results are reproducible bit for bit by scalar code.
#pragma once

#include "Render/Mesh/MeshSkinningKernels.h"

#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace {

struct SkinningKernelConfig {
    int32_t mPosition;
    int32_t mPositionOut;
    int32_t mNormal;
    int32_t mNormalOut;
    uint32_t mNormalCount;
};

// The kernels in the order FindMeshSkinningKernelIndex numbers them.
constexpr SkinningKernelConfig kSkinningKernelConfigs[kMeshSkinningKernelCount] = {
    {3, 3, 38, 25, 0},  {3, 26, 38, 25, 0}, {6, 6, 38, 25, 0},  {6, 26, 38, 25, 0}, {3, 3, 38, 25, 1},
    {3, 3, 38, 37, 1},  {3, 3, 38, 38, 1},  {3, 3, 38, 25, 2},  {3, 3, 38, 37, 2},  {3, 3, 38, 38, 2},
    {3, 3, 38, 25, 3},  {3, 3, 38, 37, 3},  {3, 3, 38, 38, 3},  {3, 26, 38, 25, 1}, {3, 26, 38, 37, 1},
    {3, 26, 38, 38, 1}, {3, 26, 38, 25, 2}, {3, 26, 38, 37, 2}, {3, 26, 38, 38, 2}, {3, 26, 38, 25, 3},
    {3, 26, 38, 37, 3}, {3, 26, 38, 38, 3}, {6, 6, 37, 37, 1},  {6, 6, 37, 37, 2},  {6, 6, 37, 37, 3},
    {6, 26, 37, 37, 1}, {6, 26, 37, 37, 2}, {6, 26, 37, 37, 3}, {6, 26, 38, 25, 1}, {6, 26, 38, 37, 1},
    {6, 26, 38, 38, 1}, {6, 26, 38, 25, 2}, {6, 26, 38, 37, 2}, {6, 26, 38, 38, 2}, {6, 26, 38, 25, 3},
    {6, 26, 38, 37, 3}, {6, 26, 38, 38, 3},
};

alignas(16) constexpr float kSkinningIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

inline __attribute__((always_inline)) const float* SkinningBone(const float* matrices, uint32_t count,
                                                                uint32_t index) {
    return index < count ? matrices + 16u * index : kSkinningIdentity;
}

// row += weight x the same row of matrix m.
inline __attribute__((always_inline)) void SkinningAccumulate(__m128 rows[4], const float* m, __m128 weight) {
    for (int32_t r = 0; r < 4; ++r) {
        rows[r] = _mm_add_ps(rows[r], _mm_mul_ps(weight, _mm_loadu_ps(m + 4 * r)));
    }
}

// Lanes 0-2 of (x row0 + y row1) + z row2.
inline __attribute__((always_inline)) __m128 SkinningRotate(const __m128 rows[4], __m128 v) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, rows[0]), _mm_mul_ps(y, rows[1])), _mm_mul_ps(z, rows[2]));
}

inline __attribute__((always_inline)) __m128i SkinningLoad32(const uint8_t* p) {
    int32_t word;
    __builtin_memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}

inline __attribute__((always_inline)) void SkinningStore32(uint8_t* p, __m128i v) {
    const int32_t word = _mm_cvtsi128_si32(v);
    __builtin_memcpy(p, &word, 4);
}

inline __attribute__((always_inline)) void SkinningStore64(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Four truncated 32-bit lanes to their low 16 bits, packed into the low 8 bytes.
inline __attribute__((always_inline)) __m128i SkinningLow16(__m128i v) {
    v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
    return _mm_packs_epi32(v, v);
}

// max and min with the bound second: a not-a-number lane takes the bound.
inline __attribute__((always_inline)) __m128 SkinningClamp(__m128 v, __m128 lo, __m128 hi) {
    return _mm_min_ps(_mm_max_ps(v, lo), hi);
}

template <int32_t Format>
inline __attribute__((always_inline)) __m128 SkinningDecodeNormal(const uint8_t* p) {
    const __m128i bytes = SkinningLoad32(p);
    if constexpr (Format == eMeshSkinningFormat_UNorm8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
        return _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(2.0f / 255.0f)), _mm_set1_ps(1.0f));
    } else {
        // Sign-extend each byte: put it in the top of its lane and shift back arithmetically.
        const __m128i words =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, bytes), _mm_unpacklo_epi8(bytes, bytes));
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(words, 24)), _mm_set1_ps(0.007843138f));
    }
}

template <int32_t Format>
inline __attribute__((always_inline)) uint8_t* SkinningEncodeNormal(uint8_t* out, __m128 v) {
    if constexpr (Format == eMeshSkinningFormat_SNorm16) {
        const __m128 scaled = SkinningClamp(_mm_mul_ps(v, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f),
                                            _mm_set1_ps(32767.0f));
        const __m128i words = _mm_cvttps_epi32(scaled);
        SkinningStore64(out, _mm_packs_epi32(words, words));
        return out + 8;
    } else if constexpr (Format == eMeshSkinningFormat_UNorm8) {
        const __m128 scaled =
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
        const __m128i words = _mm_cvttps_epi32(SkinningClamp(scaled, _mm_setzero_ps(), _mm_set1_ps(255.0f)));
        const __m128i shorts = _mm_packs_epi32(words, words);
        SkinningStore32(out, _mm_packus_epi16(shorts, shorts));
        return out + 4;
    } else {
        const __m128 scaled =
            SkinningClamp(_mm_mul_ps(v, _mm_set1_ps(127.5f)), _mm_set1_ps(-128.0f), _mm_set1_ps(127.0f));
        const __m128i words = _mm_cvttps_epi32(scaled);
        const __m128i shorts = _mm_packs_epi32(words, words);
        SkinningStore32(out, _mm_packs_epi16(shorts, shorts));
        return out + 4;
    }
}

// Half: the conversion policy, LoadHalf4 (four halves at p to floats) and StoreHalf4 (four
// floats to halves, nearest even, at p).
template <SkinningKernelConfig C, class Half>
void SkinningKernel(void* positionOut, void* normalOut, const uint8_t* source, const uint8_t* weights,
                    uint32_t count, const float* scalePointer, const float* biasPointer,
                    const float* matrices, uint32_t boneCount) {
    constexpr uint32_t kPositionBytes = C.mPosition == eMeshSkinningFormat_Half4 ? 8u : 12u;
    constexpr uint32_t kStride = MeshSkinningSourceStride(C.mPosition, C.mNormalCount);
    const __m128 scale = _mm_loadu_ps(scalePointer);
    const __m128 bias = _mm_loadu_ps(biasPointer);
    const __m128 weightFactor = _mm_set1_ps(1.0f / 65535.0f);
    const __m128i lanesXYZ = _mm_set_epi32(0, -1, -1, -1);
    uint8_t* positions = static_cast<uint8_t*>(positionOut);
    uint8_t* normals = static_cast<uint8_t*>(normalOut);

    for (uint32_t vertex = 0; vertex < count;
         ++vertex, source += kStride, weights += kMeshSkinningWeightStride) {
        const uint8_t* bones = source + kPositionBytes;
        const float* m0 = SkinningBone(matrices, boneCount, bones[0]);
        __m128 rows[4];
        if (bones[1] == 255) {
            for (int32_t r = 0; r < 4; ++r) {
                rows[r] = _mm_loadu_ps(m0 + 4 * r);
            }
        } else {
            const __m128i zero = _mm_setzero_si128();
            const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights));
            const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(packed, zero)), weightFactor);
            const __m128 w0 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(0, 0, 0, 0));
            const __m128 w1 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1));
            const float* m1 = SkinningBone(matrices, boneCount, bones[1]);
            for (int32_t r = 0; r < 4; ++r) {
                rows[r] = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(m0 + 4 * r)),
                                     _mm_mul_ps(w1, _mm_loadu_ps(m1 + 4 * r)));
            }
            if (bones[2] != 255) {
                SkinningAccumulate(rows, SkinningBone(matrices, boneCount, bones[2]),
                                   _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 2, 2)));
                if (bones[3] != 255) {
                    SkinningAccumulate(rows, SkinningBone(matrices, boneCount, bones[3]),
                                       _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 3, 3)));
                }
            }
        }

        __m128 position;
        if constexpr (C.mPosition == eMeshSkinningFormat_Half4) {
            position = Half::LoadHalf4(source);
        } else {
            // The fourth lane reads the bone indices; only lanes 0-2 are used.
            position = _mm_loadu_ps(reinterpret_cast<const float*>(source));
        }
        position = _mm_add_ps(SkinningRotate(rows, position), rows[3]);
        position = _mm_add_ps(_mm_mul_ps(position, scale), bias);

        if constexpr (C.mPositionOut == eMeshSkinningFormat_Float3) {
            _mm_storel_pi(reinterpret_cast<__m64*>(positions), position);
            _mm_store_ss(reinterpret_cast<float*>(positions + 8), _mm_movehl_ps(position, position));
            positions += 12;
        } else if constexpr (C.mPositionOut == eMeshSkinningFormat_Half4) {
            Half::StoreHalf4(positions, position);
            positions += 8;
        } else {
            SkinningStore64(positions,
                            SkinningLow16(_mm_cvttps_epi32(_mm_mul_ps(position, _mm_set1_ps(65535.0f)))));
            positions += 8;
        }

        const uint8_t* sourceNormal = bones + 4;
        for (uint32_t j = 0; j < C.mNormalCount; ++j, sourceNormal += 4) {
            const __m128 value = SkinningDecodeNormal<C.mNormal>(sourceNormal);
            const __m128 rotated = SkinningRotate(rows, value);
            const __m128 kept = _mm_or_ps(_mm_and_ps(rotated, _mm_castsi128_ps(lanesXYZ)),
                                          _mm_andnot_ps(_mm_castsi128_ps(lanesXYZ), value));
            normals = SkinningEncodeNormal<C.mNormalOut>(normals, kept);
        }
    }
}

template <class Half, size_t... I>
constexpr void FillSkinningKernels(MeshSkinningKernel* table, std::index_sequence<I...>) {
    ((table[I] = &SkinningKernel<kSkinningKernelConfigs[I], Half>), ...);
}

} // namespace
