/*
 * Checks the mesh skinning kernels by running them and a plain scalar reference over the same
 * packed vertex bytes and comparing the output buffers. The random test wants identical bytes, so
 * the reference must keep the kernels' order of float operations, not just their mathematics.
 * Further tests use small handmade vertices to pin down kernel selection, bone lists, wrapping
 * positions and rounding to half floats. Where the processor has half instructions, the tests that
 * walk the half paths run both the software and the processor kernels; elsewhere they run the
 * software ones alone.
 */
#include "Render/Mesh/MeshSkinningKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace mesh_skinning_kernels_test {

using Bytes = std::vector<uint8_t>;

// --- A scalar reference, written from the arithmetic as stated, one lane at a time. ---

// Truncation as the processor's conversion answers it: out of range or not a number gives the
// lowest int32.
int32_t Truncate(float v) {
    // The lower bound is the next float below -2^31, so -2^31 itself still passes. The test is
    // written negated so that a NaN, which fails both comparisons, lands in this branch too;
    // casting such values directly would be undefined behaviour.
    if (!(v > -2147483904.0f && v < 2147483648.0f)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// The order of the comparisons matters for NaN: it fails v > lo and so becomes lo.
float Clamp(float v, float lo, float hi) {
    const float raised = v > lo ? v : lo;
    return raised < hi ? raised : hi;
}

// IEEE binary16, nearest even, from the exact value (doubles hold every float exactly).
uint16_t ReferenceHalf(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    if (std::isnan(f)) {
        // A NaN keeps its sign and the top ten mantissa bits, and 0x7E00 forces the quiet bit on.
        return static_cast<uint16_t>(sign | 0x7E00u | ((bits >> 13) & 0x3FFu));
    }
    double a = std::fabs(static_cast<double>(f));
    // 65520 lies halfway between 65504, the largest finite half, and 65536. The tie goes to the
    // even side, which is infinity.
    if (a >= 65520.0) {
        return static_cast<uint16_t>(sign | 0x7C00u);
    }
    // Below 2^-14 the exponent is pinned, so all subnormals count in units of 2^-24. This also
    // keeps zero away from ilogb.
    int exponent = a < std::ldexp(1.0, -14) ? -14 : std::ilogb(a);
    // For 0.1 the exponent is -4 and 0.1 * 2^14 = 1638.4, which rounds to 1638. Less 1024 that
    // leaves 0x266, and with the exponent field 11 the result is 0x2E66.
    const double units = std::ldexp(a, 10 - exponent); // in units of the result's last place
    double q = std::nearbyint(units);                  // ties to even (default rounding mode)
    // Rounding can carry into the next power of two; 2048 units become 1024 at one exponent
    // higher. The 65520 check above keeps this from running past the largest exponent.
    if (q >= 2048.0) {
        q /= 2.0;
        ++exponent;
    }
    const uint32_t q32 = static_cast<uint32_t>(q);
    // A subnormal that rounds up to 1024 units is not caught here. It goes on to the last return
    // and becomes 0x0400, the smallest normal half.
    if (q32 < 1024u) { // subnormal (or zero)
        return static_cast<uint16_t>(sign | q32);
    }
    return static_cast<uint16_t>(sign | ((exponent + 15) << 10) | (q32 - 1024u));
}

float ReferenceFromHalf(uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
    // With a zero exponent field there is no implied leading bit. Otherwise 1024 is added: 0x3C00
    // has field 15, giving 1024 * 2^-10 = 1. Field 31 has no case of its own, so callers must pass
    // finite halves.
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Copies the bytes out because values sit at arbitrary offsets in the packed streams, where a cast
// pointer could be misaligned.
template <class T>
T Read(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The width of T decides how many bytes are written, which is why the callers cast to the exact
// output type first.
template <class T>
void Append(Bytes& out, T value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Points multiply from the left as rows, so the translation sits in m[12], m[13] and m[14].
struct Matrix {
    float m[16];
};

const Matrix kIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// An index at or past the end is legal and means the identity, so an empty bone list leaves
// vertices unmoved.
const Matrix& Bone(const std::vector<Matrix>& bones, uint8_t index) {
    return index < bones.size() ? bones[index] : kIdentity;
}

struct Outputs {
    Bytes mPositions;
    Bytes mNormals;
};

Outputs ReferenceSkin(const MeshSkinningFormats& f, const Bytes& source, const Bytes& weights, uint32_t count,
                      const float scale[4], const float bias[4], const std::vector<Matrix>& bones) {
    Outputs out;
    // A source vertex is the position, four bone index bytes and four bytes for each normal
    // stream. Float positions with two streams take 12 + 4 + 8 = 24 bytes. The weights lie in
    // their own array, 8 bytes a vertex.
    const uint32_t stride = (f.mPositionFormat == 6 ? 8u : 12u) + 4u + 4u * f.mNormalCount;
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* s = source.data() + v * stride;
        const uint8_t* w = weights.data() + v * 8;
        const uint8_t* b = s + (f.mPositionFormat == 6 ? 8 : 12);
        float m[16];
        std::memcpy(m, Bone(bones, b[0]).m, sizeof(m));
        // A vertex with a single bone takes that matrix whole and ignores its stored weight.
        if (b[1] != 255) {
            float wt[4];
            for (int i = 0; i < 4; ++i) {
                // Multiplies by the reciprocal instead of dividing, since the two can differ in
                // the last bit. The weights are used as they come, without making them sum to 1.
                wt[i] = static_cast<float>(Read<uint16_t>(w + 2 * i)) * (1.0f / 65535.0f);
            }
            const Matrix& m0 = Bone(bones, b[0]);
            const Matrix& m1 = Bone(bones, b[1]);
            for (int i = 0; i < 16; ++i) {
                // The first two bones are summed together and later ones added one by one. Another
                // grouping could round differently and break the byte comparison.
                m[i] = wt[0] * m0.m[i] + wt[1] * m1.m[i];
            }
            // The checks are nested so that the first 255 ends the list, whatever indices follow
            // it.
            if (b[2] != 255) {
                for (int i = 0; i < 16; ++i) {
                    m[i] = m[i] + wt[2] * Bone(bones, b[2]).m[i];
                }
                if (b[3] != 255) {
                    for (int i = 0; i < 16; ++i) {
                        m[i] = m[i] + wt[3] * Bone(bones, b[3]).m[i];
                    }
                }
            }
        }
        float p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = f.mPositionFormat == 6 ? ReferenceFromHalf(Read<uint16_t>(s + 2 * i))
                                          : Read<float>(s + 4 * i);
        }
        float q[4];
        for (int c = 0; c < 4; ++c) {
            // The parentheses fix the order of the additions. Scale and bias come after the bone
            // transform, and with both zero in the fourth place the fourth output is 0 whatever
            // the matrix holds.
            q[c] = (((p[0] * m[c] + p[1] * m[4 + c]) + p[2] * m[8 + c]) + m[12 + c]) * scale[c] + bias[c];
        }
        // Output format 3 writes three floats, while the other formats write four 16-bit values,
        // so a position takes 12 or 8 bytes.
        for (int c = 0; c < (f.mPositionOutFormat == 3 ? 3 : 4); ++c) {
            if (f.mPositionOutFormat == 3) {
                Append(out.mPositions, q[c]);
            } else if (f.mPositionOutFormat == 6) {
                Append(out.mPositions, ReferenceHalf(q[c]));
            } else {
                // Nothing is clamped here: the low 16 bits of the integer are kept, so -6 is
                // stored as 65530.
                Append(out.mPositions, static_cast<uint16_t>(Truncate(q[c] * 65535.0f)));
            }
        }
        for (uint32_t j = 0; j < f.mNormalCount; ++j) {
            const uint8_t* n = b + 4 + 4 * j;
            float d[4];
            for (int i = 0; i < 4; ++i) {
                // Unsigned bytes map 0..255 onto -1..1, so 127 gives about -0.004. Signed bytes
                // are only scaled, so -128 comes out slightly below -1 and relies on the clamp at
                // output.
                d[i] = f.mNormalFormat == 38 ? static_cast<float>(n[i]) * (2.0f / 255.0f) - 1.0f
                                             : static_cast<float>(static_cast<int8_t>(n[i])) * 0.007843138f;
            }
            float r[4];
            for (int c = 0; c < 3; ++c) {
                // Directions leave out the translation row and are not normalized again after the
                // blend.
                r[c] = (d[0] * m[c] + d[1] * m[4 + c]) + d[2] * m[8 + c];
            }
            // The fourth component skips the matrix and reaches the output conversion as it was
            // decoded.
            r[3] = d[3];
            for (int c = 0; c < 4; ++c) {
                if (f.mNormalOutFormat == 25) {
                    // Unlike positions, normals are clamped before truncation, so a stretched
                    // component of 2 saturates at 32767 instead of wrapping.
                    Append(out.mNormals,
                           static_cast<int16_t>(Truncate(Clamp(r[c] * 32767.0f, -32768.0f, 32767.0f))));
                } else if (f.mNormalOutFormat == 38) {
                    Append(out.mNormals, static_cast<uint8_t>(
                                             Truncate(Clamp((r[c] * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f))));
                } else {
                    Append(out.mNormals,
                           static_cast<int8_t>(Truncate(Clamp(r[c] * 127.5f, -128.0f, 127.0f))));
                }
            }
        }
    }
    return out;
}

// --- Fixtures ---

struct Mesh {
    Bytes mSource;
    Bytes mWeights;
    uint32_t mCount = 0;
};

// All 16 entries are random, the last column included, so these are not rigid transforms and a
// swapped row or column shows up in the result.
std::vector<Matrix> RandomBones(std::mt19937& random, uint32_t count) {
    std::uniform_real_distribution<float> entry(-1.5f, 1.5f);
    std::vector<Matrix> bones(count);
    for (Matrix& bone : bones) {
        for (float& value : bone.m) {
            value = entry(random);
        }
    }
    return bones;
}

// Random vertices: positions in -2..2, bone lists of every length (some indices past the bone
// count), random weights and normal bytes.
Mesh RandomMesh(std::mt19937& random, const MeshSkinningFormats& f, uint32_t count, uint32_t boneCount) {
    Mesh mesh;
    mesh.mCount = count;
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    std::uniform_int_distribution<uint32_t> word(0, 65535);
    // Goes four past the last valid index: with 6 bones, indices 6 to 9 occur and must act as the
    // identity.
    std::uniform_int_distribution<uint32_t> bone(0, boneCount + 3);
    // At least one bone is used, so 255 appears only as the end mark after it.
    std::uniform_int_distribution<uint32_t> length(1, 4);
    for (uint32_t v = 0; v < count; ++v) {
        for (int i = 0; i < 3; ++i) {
            if (f.mPositionFormat == 6) {
                Append(mesh.mSource, ReferenceHalf(coordinate(random)));
            } else {
                Append(mesh.mSource, coordinate(random));
            }
        }
        if (f.mPositionFormat == 6) {
            // The fourth half pads the position to 8 bytes; the reference does not read it.
            Append(mesh.mSource, ReferenceHalf(1.0f));
        }
        const uint32_t used = length(random);
        for (uint32_t i = 0; i < 4; ++i) {
            mesh.mSource.push_back(i < used ? static_cast<uint8_t>(bone(random)) : 255);
        }
        for (uint32_t j = 0; j < 4 * f.mNormalCount; ++j) {
            mesh.mSource.push_back(static_cast<uint8_t>(byte(random)));
        }
        for (int i = 0; i < 4; ++i) {
            // All four weights are random even when the bone list is shorter, so a kernel that
            // reads past the end mark gives a different result.
            Append(mesh.mWeights, static_cast<uint16_t>(word(random)));
        }
    }
    return mesh;
}

Outputs RunKernel(MeshSkinningKernel kernel, const MeshSkinningFormats& f, const Mesh& mesh,
                  const float scale[4], const float bias[4], const std::vector<Matrix>& bones) {
    Outputs out;
    // Records a failure and returns empty buffers, so a missing kernel does not crash the
    // remaining tests.
    if (kernel == nullptr) {
        ADD_FAILURE() << "no kernel";
        return out;
    }
    // The buffers are filled with a marker, so bytes a kernel fails to write are unlikely to pass
    // as correct output.
    out.mPositions.assign(MeshSkinningPositionOutSize(f.mPositionOutFormat) * mesh.mCount, 0xCD);
    out.mNormals.assign(MeshSkinningNormalOutSize(f.mNormalOutFormat, f.mNormalCount) * mesh.mCount, 0xCD);
    // Without normals or bones the kernel gets a null pointer for them. The bones go in as one run
    // of floats, 16 to a bone, starting at the first matrix.
    kernel(out.mPositions.data(), out.mNormals.empty() ? nullptr : out.mNormals.data(), mesh.mSource.data(),
           mesh.mWeights.data(), mesh.mCount, scale, bias, bones.empty() ? nullptr : bones[0].m,
           static_cast<uint32_t>(bones.size()));
    return out;
}

// Every format combination the kernels handle, in selection order.
std::vector<MeshSkinningFormats> KernelFormats() {
    // A format's place in this list must equal the index the selection returns, so neither the
    // entries nor the loop nesting may be reordered. The values are the normal count, then the
    // position, weight and normal formats, then the position and normal output formats.
    std::vector<MeshSkinningFormats> all;
    all.push_back({0, 3, 26, 38, 3, 25});
    all.push_back({0, 3, 26, 38, 26, 25});
    all.push_back({0, 6, 26, 38, 6, 25});
    all.push_back({0, 6, 26, 38, 26, 25});
    // 2 * 3 * 3 = 18 entries, at indices 4 to 21. The normal output varies fastest, so two normals
    // with float output and normal output 25 sit at 4 + 3 = 7.
    for (int32_t op : {3, 26}) {
        for (uint32_t n = 1; n <= 3; ++n) {
            for (int32_t on : {25, 37, 38}) {
                all.push_back({n, 3, 26, 38, op, on});
            }
        }
    }
    // Six entries, at 22 to 27: signed normals are accepted only with half positions and leave in
    // the same signed format.
    for (int32_t op : {6, 26}) {
        for (uint32_t n = 1; n <= 3; ++n) {
            all.push_back({n, 6, 26, 37, op, 37});
        }
    }
    // The last nine, at 28 to 36. Unsigned normals with half positions go only to position output
    // 26, which brings the total to 37.
    for (uint32_t n = 1; n <= 3; ++n) {
        for (int32_t on : {25, 37, 38}) {
            all.push_back({n, 6, 26, 38, 26, on});
        }
    }
    return all;
}

// The processor path is listed only where its instructions exist, so callers can run whatever
// kernels this returns.
std::vector<MeshSkinningHalves> HalfPaths() {
    std::vector<MeshSkinningHalves> paths{MeshSkinningHalves::Software};
    if (MeshSkinningHasHalfInstructions()) {
        paths.push_back(MeshSkinningHalves::Processor);
    }
    return paths;
}

// The zero in the fourth place leaves the fourth output component to the bias, which is 0 as well.
const float kUnitScale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
const float kNoBias[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// --- Tests ---

TEST(MeshSkinningKernels, SelectionFindsThirtySevenKernelsAndNothingElse) {
    const std::vector<MeshSkinningFormats> all = KernelFormats();
    ASSERT_EQ(all.size(), 37u);
    std::set<MeshSkinningKernel> distinct;
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FindMeshSkinningKernelIndex(all[i]), static_cast<int32_t>(i));
        // Asks for the software path explicitly, so the set counts kernels of one family; two
        // formats sharing a kernel would make it smaller than 37.
        const MeshSkinningKernel kernel = FindMeshSkinningKernel(all[i], MeshSkinningHalves::Software);
        ASSERT_NE(kernel, nullptr);
        distinct.insert(kernel);
        EXPECT_NE(FindMeshSkinningKernel(all[i]), nullptr);
    }
    EXPECT_EQ(distinct.size(), 37u);

    // Without normals the source and output normal formats do not matter.
    EXPECT_EQ(FindMeshSkinningKernelIndex({0, 3, 26, 99, 26, 7}), 1);
    const MeshSkinningFormats none[] = {
        {4, 3, 26, 38, 26, 25},                          // four normal-type streams
        {1, 3, 25, 38, 26, 25},                          // weights not 16-bit unsigned
        {0, 3, 6, 38, 3, 25},    {0, 3, 26, 38, 6, 25},  // float positions to halves
        {0, 6, 26, 38, 3, 25},                           // half positions to floats
        {0, 25, 26, 38, 26, 25}, {1, 3, 26, 37, 26, 25}, // float positions with signed normals
        {1, 6, 26, 37, 26, 25},                          // signed normals to 16 bits
        {1, 6, 26, 38, 6, 25},                           // half positions out with unsigned normals
        {1, 3, 26, 38, 26, 26},  {2, 6, 26, 38, 26, 6},
    };
    for (const MeshSkinningFormats& f : none) {
        SCOPED_TRACE(testing::Message()
                     << f.mNormalCount << " " << f.mPositionFormat << " " << f.mWeightFormat << " "
                     << f.mNormalFormat << " " << f.mPositionOutFormat << " " << f.mNormalOutFormat);
        // A refused combination must show both ways: -1 from the index lookup and null from the
        // kernel lookup.
        EXPECT_EQ(FindMeshSkinningKernelIndex(f), -1);
        EXPECT_EQ(FindMeshSkinningKernel(f), nullptr);
    }
}

TEST(MeshSkinningKernels, EveryKernelEqualsTheScalarReferenceOnRandomVertices) {
    // The fixed seed makes failures repeatable. One generator runs through all the formats, so
    // adding or moving a format changes the data of those after it.
    std::mt19937 random(20261215u);
    // With random bones the scaled positions can leave 0..1 on either side, so the wrapping of
    // 16-bit outputs is exercised too.
    const float scale[4] = {0.2f, 0.25f, 0.3f, 0.0f};
    const float bias[4] = {0.5f, 0.45f, 0.4f, 0.0f};
    for (const MeshSkinningFormats& f : KernelFormats()) {
        const std::vector<Matrix> bones = RandomBones(random, 6);
        const Mesh mesh = RandomMesh(random, f, 300, 6);
        const Outputs expected =
            ReferenceSkin(f, mesh.mSource, mesh.mWeights, mesh.mCount, scale, bias, bones);
        for (MeshSkinningHalves halves : HalfPaths()) {
            SCOPED_TRACE(testing::Message() << "kernel " << FindMeshSkinningKernelIndex(f) << " halves "
                                            << static_cast<int>(halves));
            const Outputs got = RunKernel(FindMeshSkinningKernel(f, halves), f, mesh, scale, bias, bones);
            // Whole buffers are compared without tolerance; a single different rounding fails the
            // test.
            EXPECT_EQ(got.mPositions, expected.mPositions);
            EXPECT_EQ(got.mNormals, expected.mNormals);
        }
    }
}

TEST(MeshSkinningKernels, BoneListsEndAt255AndUnknownBonesAreTheIdentity) {
    // Bone 7 doubles, bones 1 and 2 translate, bone 3 would move far if it were used.
    std::vector<Matrix> bones(8, kIdentity);
    // Entries 0, 5 and 10 are the diagonal that scales x, y and z.
    bones[7].m[0] = bones[7].m[5] = bones[7].m[10] = 2.0f;
    bones[1].m[12] = 10.0f;
    bones[2].m[13] = 20.0f;
    bones[3].m[14] = 1000.0f;
    struct Case {
        uint8_t indices[4];
        uint16_t weights[4];
        float expected[3];
    };
    // In the last row index 8 is past the eight bones, so the identity and bone 1 are added, both
    // at full weight. The doubled diagonal and the shift turn x = 1 into 2 + 10 = 12, which also
    // shows that weights are not normalized.
    const Case cases[] = {
        // Matrix 7 at full weight whatever the first weight is.
        {{7, 255, 3, 3}, {0, 65535, 65535, 65535}, {2, 4, 6}},
        {{7, 255, 0, 0}, {12345, 0, 0, 0}, {2, 4, 6}},
        // Only bones 1 and 2, half each; bone 3 after the 255 is not read.
        {{1, 2, 255, 3},
         {32768, 32767, 0, 65535},
         {1 + 10 * (32768.0f / 65535.0f), 2 + 20 * (32767.0f / 65535.0f), 3}},
        // Indices at or past the bone count take the identity, at their weight.
        {{200, 255, 3, 3}, {0, 0, 0, 0}, {1, 2, 3}},
        {{8, 1, 255, 255}, {65535, 65535, 0, 0}, {2 + 10, 4, 6}},
    };
    const MeshSkinningFormats f{0, 3, 26, 38, 3, 25};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.indices[0]} << "," << int{c.indices[1]} << ","
                                        << int{c.indices[2]} << "," << int{c.indices[3]});
        Mesh mesh;
        mesh.mCount = 1;
        Append(mesh.mSource, 1.0f);
        Append(mesh.mSource, 2.0f);
        Append(mesh.mSource, 3.0f);
        mesh.mSource.insert(mesh.mSource.end(), c.indices, c.indices + 4);
        for (uint16_t w : c.weights) {
            Append(mesh.mWeights, w);
        }
        const Outputs got = RunKernel(FindMeshSkinningKernel(f), f, mesh, kUnitScale, kNoBias, bones);
        for (int i = 0; i < 3; ++i) {
            // The expected values are computed in another order than the kernel uses, so a few
            // units in the last place are allowed.
            EXPECT_FLOAT_EQ(Read<float>(got.mPositions.data() + 4 * i), c.expected[i]) << "axis " << i;
        }
    }
}

TEST(MeshSkinningKernels, UnsignedPositionsWrapBelowTheBoxAndNormalsDecode) {
    // Box -1..3 on every axis: scale 1/4, bias 1/4.
    const float scale[4] = {0.25f, 0.25f, 0.25f, 0.0f};
    // So -1 maps to -0.25 + 0.25 = 0, 3 maps to 0.75 + 0.25 = 1, and -1.0004 falls to -0.0001,
    // just below the range.
    const float bias[4] = {0.25f, 0.25f, 0.25f, 0.0f};
    const std::vector<Matrix> bones{kIdentity};
    const MeshSkinningFormats f{1, 3, 26, 38, 26, 25};
    Mesh mesh;
    mesh.mCount = 3;
    const float positions[3][3] = {{-1.0f, -1.0f, -1.0f}, {-1.0004f, 3.0f, 1.0f}, {-1.0f, 3.1f, -1.0f}};
    for (const auto& p : positions) {
        for (float c : p) {
            Append(mesh.mSource, c);
        }
        // Bone 0 and the end mark 255, two unread indices, then the four normal bytes. With one
        // bone the weights are ignored, so zeros will do.
        const uint8_t tail[8] = {0, 255, 0, 0, 127, 127, 0, 255};
        mesh.mSource.insert(mesh.mSource.end(), tail, tail + 8);
        Append(mesh.mWeights, uint64_t{0});
    }
    const Outputs got = RunKernel(FindMeshSkinningKernel(f), f, mesh, scale, bias, bones);
    auto position = [&](int vertex, int axis) {
        return Read<uint16_t>(got.mPositions.data() + 8 * vertex + 2 * axis);
    };
    EXPECT_EQ(position(0, 0), 0);     // at the box minimum
    EXPECT_EQ(position(1, 0), 65530); // -0.0001 after scale and bias: -6.55 truncates to -6
    EXPECT_EQ(position(1, 1), 65535); // at the maximum
    EXPECT_EQ(position(1, 2), 32767); // the middle, truncated
    EXPECT_EQ(position(2, 1), 1637);  // 1.025 x 65535 = 67173.4 wraps
    EXPECT_EQ(position(0, 3), 0);     // the fourth component is 0
    // Bytes (127, 127, 0) decode to about (-0.004, -0.004, -1): 16-bit values -128 and -32767;
    // the fourth byte 255 is +1 and unrotated.
    const int16_t normal[4] = {Read<int16_t>(got.mNormals.data()), Read<int16_t>(got.mNormals.data() + 2),
                               Read<int16_t>(got.mNormals.data() + 4),
                               Read<int16_t>(got.mNormals.data() + 6)};
    // -1/255 * 32767 is about -128.5, and truncation toward zero gives -128.
    EXPECT_EQ(normal[0], -128);
    EXPECT_EQ(normal[1], -128);
    EXPECT_EQ(normal[2], -32767);
    EXPECT_EQ(normal[3], 32767);
}

TEST(MeshSkinningKernels, HalfOutputsRoundToNearestEvenOnBothPaths) {
    struct Case {
        float value;
        uint16_t half;
    };
    // The small values are ties and near ties. 2^-25 is half the smallest subnormal and goes to
    // the even 0, 1.5 * 2^-25 is past the half and goes up to 1, and 3 * 2^-25 is 1.5 units and
    // goes to the even 2. 1 + 2^-11 and 1 + 3 * 2^-11 repeat the same ties for normal numbers.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.1f, 0x2E66},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e9f, 0x7C00},
        {-1e9f, 0xFC00},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},
        {std::ldexp(1023.5f, -24), 0x0400},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},
    };
    // Half positions in and out: the half 1.0 scaled by the value is the value itself.
    const MeshSkinningFormats f{0, 6, 26, 38, 6, 25};
    const std::vector<Matrix> bones{kIdentity};
    auto oneVertex = [](uint16_t x, uint16_t y, uint16_t z) {
        Mesh mesh;
        mesh.mCount = 1;
        Append(mesh.mSource, x);
        Append(mesh.mSource, y);
        Append(mesh.mSource, z);
        Append(mesh.mSource, uint16_t{0x3C00});
        // Stored in little-endian order this gives the bytes 0, 255, 255, 255.
        Append(mesh.mSource, uint32_t{0xFFFFFF00u}); // bone 0 alone
        Append(mesh.mWeights, uint64_t{0});
        return mesh;
    };
    for (MeshSkinningHalves halves : HalfPaths()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.value << " halves " << static_cast<int>(halves));
            // Ties the reference conversion to the same table, so the random comparison does not
            // rest on an unchecked helper.
            EXPECT_EQ(ReferenceHalf(c.value), c.half);
            const float scale[4] = {c.value, 1.0f, 1.0f, 0.0f};
            const Outputs got = RunKernel(FindMeshSkinningKernel(f, halves), f, oneVertex(0x3C00, 0, 0),
                                          scale, kNoBias, bones);
            ASSERT_EQ(got.mPositions.size(), 8u);
            EXPECT_EQ(Read<uint16_t>(got.mPositions.data()), c.half);
            EXPECT_EQ(Read<uint16_t>(got.mPositions.data() + 6), 0); // the fourth component
        }
    }

    // Both paths agree on every finite input half, scaled over the whole range of exponents.
    if (!MeshSkinningHasHalfInstructions()) {
        // The software path has already been through the table above; without the instructions
        // there is no second path to compare it with.
        return;
    }
    Mesh mesh;
    for (uint32_t h = 0; h < 0x10000u; h += 3) {
        // An all-ones exponent means infinity or NaN, which is left out of the sweep.
        if ((h & 0x7C00u) == 0x7C00u) {
            continue;
        }
        // The other two axes stay finite as well: the exclusive-or touches only the sign and the
        // lowest bit, and the mask clears an exponent bit, so the field cannot be all ones.
        const Mesh one = oneVertex(static_cast<uint16_t>(h), static_cast<uint16_t>(h ^ 0x8001u),
                                   static_cast<uint16_t>((h * 7u) & 0xFBFFu));
        // All vertices go into one mesh, so a single kernel call covers the sweep; the count must
        // grow along with both arrays.
        mesh.mSource.insert(mesh.mSource.end(), one.mSource.begin(), one.mSource.end());
        mesh.mWeights.insert(mesh.mWeights.end(), one.mWeights.begin(), one.mWeights.end());
        ++mesh.mCount;
    }
    for (int exponent = -30; exponent <= 30; exponent += 3) {
        SCOPED_TRACE(exponent);
        // The factor 1.37 fills the low mantissa bits, so products need real rounding. The
        // exponents carry results from underflow through subnormals up to overflow.
        const float s = std::ldexp(1.37f, exponent);
        const float scale[4] = {s, -s, 0.5f * s, 0.0f};
        // The bias on y makes the sum round in float before it is converted to a half.
        const float bias[4] = {0.0f, std::ldexp(1.0f, exponent - 12), 0.0f, 0.0f};
        const Outputs software =
            RunKernel(FindMeshSkinningKernel(f, MeshSkinningHalves::Software), f, mesh, scale, bias, bones);
        const Outputs processor =
            RunKernel(FindMeshSkinningKernel(f, MeshSkinningHalves::Processor), f, mesh, scale, bias, bones);
        EXPECT_EQ(software.mPositions, processor.mPositions);
    }
}

} // namespace mesh_skinning_kernels_test
