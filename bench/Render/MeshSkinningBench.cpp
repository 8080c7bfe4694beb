// Processor skinning of 100,000 vertices with three normal-type streams, positions as floats
// ("Float") and as halves ("Half"), written as 16-bit unsigned positions and 16-bit signed
// normals (the formats the mesh instance creates), beside "Reference": a plain scalar loop of
// the same arithmetic, one lane at a time. This file is compiled without automatic
// vectorisation (see the benchmark build file), so the reference stays scalar; the kernels are
// compiled in the render library.
#include "Core/Math/HalfFloat.h"
#include "Render/Mesh/MeshSkinningKernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace mesh_skinning_bench {

constexpr uint32_t kVertices = 100000;
constexpr uint32_t kNormals = 3;
// Must stay below 255, because a bone index of 255 ends a vertex's list.
constexpr uint32_t kBones = 40;

// Input streams and output buffers for one position format. The fixed seed and the equal number of
// draws per vertex give both formats the same bones, weights and normals, and the same positions
// up to rounding to half.
struct SkinningData {
    explicit SkinningData(int32_t positionFormat) : mPositionFormat(positionFormat) {
        std::mt19937 random(99u);
        std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
        std::uniform_int_distribution<uint32_t> byte(0, 255);
        std::uniform_int_distribution<uint32_t> bone(0, kBones - 1);
        std::uniform_int_distribution<uint32_t> word(0, 65535);
        mBones.resize(16 * kBones);
        for (float& value : mBones) {
            value = entry(random);
        }
        const uint32_t stride = MeshSkinningSourceStride(positionFormat, kNormals);
        mSource.resize(static_cast<size_t>(stride) * kVertices);
        mWeights.resize(static_cast<size_t>(kMeshSkinningWeightStride) * kVertices);
        for (uint32_t v = 0; v < kVertices; ++v) {
            // The writes below fill 28 bytes of a vertex with float positions (12 position, 4 bone
            // indices, 12 normals) and 24 with halves, where the position takes 8.
            uint8_t* s = mSource.data() + static_cast<size_t>(stride) * v;
            uint32_t offset = 0;
            for (int i = 0; i < 3; ++i) {
                const float c = entry(random);
                if (positionFormat == eMeshSkinningFormat_Half4) {
                    // Three halves fill bytes 0 to 5; bytes 6 and 7 keep the zero from resize, and
                    // the bone indices start at 8.
                    const uint16_t h = FloatToHalf(c);
                    std::memcpy(s + 2 * i, &h, 2);
                } else {
                    std::memcpy(s + 4 * i, &c, 4);
                }
            }
            offset = positionFormat == eMeshSkinningFormat_Half4 ? 8 : 12;
            // Mostly four bones, as skinned characters have near their joints.
            for (uint32_t i = 0; i < 4; ++i) {
                s[offset + i] = (v % 8 == 0 && i == 3) ? 255 : static_cast<uint8_t>(bone(random));
            }
            for (uint32_t j = 0; j < 4 * kNormals; ++j) {
                s[offset + 4 + j] = static_cast<uint8_t>(byte(random));
            }
            // The four weights are independent random words and are not made to sum to one, so a
            // blended matrix can be larger than its bones. The 8-byte step here and in ScalarSkin
            // has to agree with kMeshSkinningWeightStride.
            for (uint32_t i = 0; i < 4; ++i) {
                const uint16_t w = static_cast<uint16_t>(word(random));
                std::memcpy(mWeights.data() + 8 * v + 2 * i, &w, 2);
            }
        }
        // Each output position and each output normal is four 16-bit lanes, 8 bytes; a vertex's
        // three normals lie together, 24 bytes.
        mPositionsOut.resize(8u * kVertices);
        mNormalsOut.resize(8u * kNormals * kVertices);
    }

    // Selects the kernel in Engine, so it has to describe the layout the constructor writes and
    // the output ScalarSkin produces.
    MeshSkinningFormats Formats() const {
        return {kNormals,
                mPositionFormat,
                eMeshSkinningFormat_UNorm16,
                eMeshSkinningFormat_UNorm8,
                eMeshSkinningFormat_UNorm16,
                eMeshSkinningFormat_SNorm16};
    }

    int32_t mPositionFormat;
    std::vector<float> mBones;
    std::vector<uint8_t> mSource;
    std::vector<uint8_t> mWeights;
    std::vector<uint8_t> mPositionsOut;
    std::vector<uint8_t> mNormalsOut;
    // Scale then bias moves a skinned 0 to 0.5. The fourth lane has zero for both, so it is
    // written as 0.
    const float mScale[4] = {0.25f, 0.25f, 0.25f, 0.0f};
    const float mBias[4] = {0.5f, 0.5f, 0.5f, 0.0f};
};

// Converts toward zero, giving the smallest int32 for NaN and for values out of range, where a
// plain cast would be undefined; x86's truncating conversion gives the same value. The lower bound
// is the next float below -2^31, so -2^31 itself still converts.
int32_t Truncate(float v) {
    return v > -2147483904.0f && v < 2147483648.0f ? static_cast<int32_t>(v)
                                                   : std::numeric_limits<int32_t>::min();
}

// The order of the comparisons decides NaN: v > lo is false, so NaN becomes lo.
float Clamp(float v, float lo, float hi) {
    const float raised = v > lo ? v : lo;
    return raised < hi ? raised : hi;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The kernels' arithmetic, lane by lane.
void ScalarSkin(SkinningData& d, uint8_t* positions, uint8_t* normals) {
    const bool half = d.mPositionFormat == eMeshSkinningFormat_Half4;
    const uint32_t stride = MeshSkinningSourceStride(d.mPositionFormat, kNormals);
    const uint8_t* s = d.mSource.data();
    const uint8_t* w = d.mWeights.data();
    // An index of kBones or more, 255 included, yields the identity matrix instead of reading past
    // the bones.
    auto bone = [&d](uint8_t index) { return index < kBones ? d.mBones.data() + 16u * index : kIdentity; };
    for (uint32_t v = 0; v < kVertices; ++v, s += stride, w += 8) {
        const uint8_t* b = s + (half ? 8 : 12);
        float m[16];
        // A single bone is copied whole and its weight is ignored.
        if (b[1] == 255) {
            std::memcpy(m, bone(b[0]), sizeof(m));
        } else {
            uint16_t u[4];
            std::memcpy(u, w, sizeof(u));
            float weight[4];
            for (int i = 0; i < 4; ++i) {
                // Multiplying by the reciprocal can differ from a division in the last bit, and
                // Engine compares bytes, so the form matters. The same holds for the order of the
                // additions below.
                weight[i] = static_cast<float>(u[i]) * (1.0f / 65535.0f);
            }
            const float* m0 = bone(b[0]);
            const float* m1 = bone(b[1]);
            for (int i = 0; i < 16; ++i) {
                m[i] = weight[0] * m0[i] + weight[1] * m1[i];
            }
            // The first 255 ends the list, so b[3] is not looked at after it. The weights left are
            // not scaled up to make up for the missing ones.
            if (b[2] != 255) {
                const float* m2 = bone(b[2]);
                for (int i = 0; i < 16; ++i) {
                    m[i] = m[i] + weight[2] * m2[i];
                }
                if (b[3] != 255) {
                    const float* m3 = bone(b[3]);
                    for (int i = 0; i < 16; ++i) {
                        m[i] = m[i] + weight[3] * m3[i];
                    }
                }
            }
        }
        float p[3];
        for (int i = 0; i < 3; ++i) {
            if (half) {
                uint16_t h;
                std::memcpy(&h, s + 2 * i, 2);
                p[i] = HalfToFloat(h);
            } else {
                std::memcpy(&p[i], s + 4 * i, 4);
            }
        }
        for (int c = 0; c < 4; ++c) {
            // Row vector times matrix, with the translation in elements 12 to 14. The brackets fix
            // the order of rounding.
            const float q =
                (((p[0] * m[c] + p[1] * m[4 + c]) + p[2] * m[8 + c]) + m[12 + c]) * d.mScale[c] + d.mBias[c];
            // The cast keeps the low 16 bits, so a position outside 0 to 1 wraps instead of
            // saturating: q = 1.25 gives 81918.75, truncated to 81918 and stored as 16382.
            const uint16_t out = static_cast<uint16_t>(Truncate(q * 65535.0f));
            std::memcpy(positions, &out, 2);
            positions += 2;
        }
        for (uint32_t j = 0; j < kNormals; ++j) {
            const uint8_t* n = b + 4 + 4 * j;
            float x[4];
            for (int i = 0; i < 4; ++i) {
                // Maps byte 0 to -1 and 255 to about 1; no byte gives exactly 0 (127 and 128 land
                // near -0.004 and 0.004).
                x[i] = static_cast<float>(n[i]) * (2.0f / 255.0f) - 1.0f;
            }
            for (int c = 0; c < 4; ++c) {
                // Normals take no translation and are not normalised again; the fourth component
                // bypasses the matrix.
                const float r = c < 3 ? (x[0] * m[c] + x[1] * m[4 + c]) + x[2] * m[8 + c] : x[3];
                // Unlike positions, normals saturate: r = 1.5 gives 49150.5, which is clamped to
                // 32767.
                const int16_t out = static_cast<int16_t>(Truncate(Clamp(r * 32767.0f, -32768.0f, 32767.0f)));
                std::memcpy(normals, &out, 2);
                normals += 2;
            }
        }
    }
}

void RunKernel(SkinningData& d, MeshSkinningKernel kernel, uint8_t* positions, uint8_t* normals) {
    kernel(positions, normals, d.mSource.data(), d.mWeights.data(), kVertices, d.mScale, d.mBias,
           d.mBones.data(), kBones);
}

void Reference(benchmark::State& state, int32_t positionFormat) {
    SkinningData d(positionFormat);
    for (auto _ : state) {
        ScalarSkin(d, d.mPositionsOut.data(), d.mNormalsOut.data());
        benchmark::DoNotOptimize(d.mPositionsOut.data());
        benchmark::DoNotOptimize(d.mNormalsOut.data());
        // Together with the escaped pointers above, this makes the compiler treat the output as
        // read, so the writes are kept.
        benchmark::ClobberMemory();
    }
    // Items are vertices, so the reported rate is vertices per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVertices);
}

void Engine(benchmark::State& state, int32_t positionFormat) {
    SkinningData d(positionFormat);
    const MeshSkinningKernel kernel = FindMeshSkinningKernel(d.Formats());
    // Leaving here keeps the null kernel from being called; the row reports an error instead of a
    // time.
    if (kernel == nullptr) {
        state.SkipWithError("no kernel");
        return;
    }
    {
        // Checked once: the same bytes as the scalar loop.
        std::vector<uint8_t> positions(d.mPositionsOut.size());
        std::vector<uint8_t> normals(d.mNormalsOut.size());
        ScalarSkin(d, positions.data(), normals.data());
        RunKernel(d, kernel, d.mPositionsOut.data(), d.mNormalsOut.data());
        // The comparison is exact, so a change to the arithmetic of either side that alters one
        // bit of output stops this row before it is timed.
        if (positions != d.mPositionsOut || normals != d.mNormalsOut) {
            state.SkipWithError("the kernel differs from the scalar loop");
            return;
        }
    }
    for (auto _ : state) {
        RunKernel(d, kernel, d.mPositionsOut.data(), d.mNormalsOut.data());
        benchmark::DoNotOptimize(d.mPositionsOut.data());
        benchmark::DoNotOptimize(d.mNormalsOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVertices);
}

// The registration macro takes a function of the state alone, so these wrappers fix the position
// format.
void ReferenceFloat(benchmark::State& state) {
    Reference(state, eMeshSkinningFormat_Float3);
}
void EngineFloat(benchmark::State& state) {
    Engine(state, eMeshSkinningFormat_Float3);
}
void ReferenceHalf(benchmark::State& state) {
    Reference(state, eMeshSkinningFormat_Half4);
}
void EngineHalf(benchmark::State& state) {
    Engine(state, eMeshSkinningFormat_Half4);
}

} // namespace mesh_skinning_bench

// Compare rows of the same format: both sides then process identical input.
BENCHMARK(mesh_skinning_bench::ReferenceFloat)->Name("MeshCPUSkinning/Reference/Float");
BENCHMARK(mesh_skinning_bench::EngineFloat)->Name("MeshCPUSkinning/Engine/Float");
BENCHMARK(mesh_skinning_bench::ReferenceHalf)->Name("MeshCPUSkinning/Reference/Half");
BENCHMARK(mesh_skinning_bench::EngineHalf)->Name("MeshCPUSkinning/Engine/Half");
