// An object's probe lighting: the probes blended at its sample point (a corner takes that
// probe's values, the centroid their mean, a point outside the probes' hull what the walk
// leaves: clamped weights of length 1 at the first location, the last place afterwards), the
// point brought into a tile's frame, relocation only past the move threshold or when forced,
// and the blend added to the diffuse and specular ambient of each group present.
#include "Render/Lighting/LightProbeSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace light_probe_sampling_test {

// Probe k's stored coefficients (R0 R1 R2 R3 G0 .. B3).
const int16_t kValues[4][12] = {
    {8191, 0, -8191, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 8191, 2048, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 32767, 0, 4096, 0},
    {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, -4096},
};

// A stored coefficient's value: sign(s) x 16 x (s / 32767)^2.
float Decode(int16_t s) {
    const float r = static_cast<float>(s) / 32767.0f;
    return (s < 0 ? -16.0f : 16.0f) * r * r;
}

// One tetrahedron: corner 3 at the origin, corner k one unit along axis k (matrix the
// identity, so a point's weights are (x, y, z, 1 - x - y - z)); probe k at corner k.
class LightProbeSamplingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TetrahedralMeshData& mesh = mData.mTetrahedralMeshData;
        mesh.mTetrahedraCount = 1;
        mesh.mVertexCount = 4;
        ASSERT_TRUE(mesh.Allocate());
        LightProbeData::SHRecord* records = mData.EnsureSHSet(0);
        ASSERT_NE(records, nullptr);
        TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[0];
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) {
            t.mMatrix[i] = identity[i];
        }
        for (int k = 0; k < 4; ++k) {
            t.mNeighbours[k] = -1;
            t.mCorners[k] = static_cast<uint16_t>(k);
            for (int c = 0; c < 12; ++c) {
                records[k].mValues[c] = kValues[k][c];
            }
        }
        mesh.mpVertices[0] = Vector3(1.0f, 0.0f, 0.0f);
        mesh.mpVertices[1] = Vector3(0.0f, 1.0f, 0.0f);
        mesh.mpVertices[2] = Vector3(0.0f, 0.0f, 1.0f);
        mesh.mpVertices[3] = Vector3(0.0f, 0.0f, 0.0f);
    }

    // Row k column c of the blend of the probes with weights w.
    static float Blend(const float w[4], int k, int c) {
        float sum = 0.0f;
        for (int p = 0; p < 4; ++p) {
            sum += w[p] * Decode(kValues[p][c * 4 + k]);
        }
        return sum;
    }

    static void ExpectRows(const LightProbeSample& sample, const float w[4]) {
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(sample.mRows[k][c], Blend(w, k, c), 1e-5f) << "row " << k << " channel " << c;
            }
            EXPECT_EQ(sample.mRows[k][3], 1.0f) << "row " << k << "'s fourth value is the owner's";
        }
    }

    LightProbeData mData;
};

TEST_F(LightProbeSamplingTest, AFirstSampleBlendsTheProbesAroundItsPoint) {
    // Outside the hull beyond face 0: weights (-1, 0.25, 0.25, 1.5) clamp to (0, 0.25, 0.25,
    // 1.5) and are divided by their length.
    const float outsideLength = std::sqrt(0.25f * 0.25f * 2.0f + 1.5f * 1.5f);
    struct Case {
        const char* mpName;
        Vector3 mPoint;
        float mWeights[4];
    };
    const Case cases[] = {
        {"corner 0", {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"corner 2", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"corner 3", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"centroid", {0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"inside, off centre", {0.5f, 0.25f, 0.125f}, {0.5f, 0.25f, 0.125f, 0.125f}},
        {"outside the hull",
         {-1.0f, 0.25f, 0.25f},
         {0.0f, 0.25f / outsideLength, 0.25f / outsideLength, 1.5f / outsideLength}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        LightProbeSample sample;
        LightProbeSampling::ResetSample(sample);
        Vector3 last;
        ASSERT_TRUE(LightProbeSampling::Relocate(mData, c.mPoint, true, sample, last));
        EXPECT_EQ(last, c.mPoint);
        ASSERT_EQ(sample.mTetrahedron, 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(sample.mWeights[k], c.mWeights[k], 1e-6f) << k;
        }
        EXPECT_TRUE(LightProbeSampling::Blend(mData, sample));
        ExpectRows(sample, c.mWeights);
        EXPECT_FALSE(LightProbeSampling::Blend(mData, sample)) << "blending again changes nothing";
    }
}

TEST_F(LightProbeSamplingTest, ALocatedSampleMovesOnlyPastTheThresholdAndKeepsItsPlaceOutsideTheHull) {
    LightProbeSample sample;
    LightProbeSampling::ResetSample(sample);
    Vector3 last;
    const Vector3 centroid(0.25f, 0.25f, 0.25f);
    ASSERT_TRUE(LightProbeSampling::Relocate(mData, centroid, true, sample, last));
    ASSERT_TRUE(LightProbeSampling::Blend(mData, sample));
    const float mean[4] = {0.25f, 0.25f, 0.25f, 0.25f};

    // 0.02 units (0.0004 squared) stays; forced, or 0.04 units (0.0016), it moves.
    const Vector3 near(0.27f, 0.25f, 0.25f);
    EXPECT_FALSE(LightProbeSampling::Relocate(mData, near, false, sample, last));
    EXPECT_EQ(last, centroid);
    EXPECT_NEAR(sample.mWeights[0], 0.25f, 1e-6f);
    EXPECT_TRUE(LightProbeSampling::Relocate(mData, near, true, sample, last));
    EXPECT_NEAR(sample.mWeights[0], 0.27f, 1e-6f);
    const Vector3 farther(0.31f, 0.25f, 0.25f);
    EXPECT_TRUE(LightProbeSampling::Relocate(mData, farther, false, sample, last));
    EXPECT_NEAR(sample.mWeights[0], 0.31f, 1e-6f);
    EXPECT_TRUE(LightProbeSampling::Relocate(mData, centroid, false, sample, last));
    EXPECT_FALSE(LightProbeSampling::Blend(mData, sample)) << "back where it blended";

    // Outside the hull once located: the point is taken, the sample keeps its place and rows.
    const Vector3 outside(-1.0f, 0.25f, 0.25f);
    EXPECT_TRUE(LightProbeSampling::Relocate(mData, outside, false, sample, last));
    EXPECT_EQ(last, outside);
    EXPECT_FALSE(LightProbeSampling::Blend(mData, sample));
    ExpectRows(sample, mean);
}

TEST_F(LightProbeSamplingTest, APointIsTakenIntoTheFrameOfTheProbesPlacement) {
    // A tile turned a quarter turn about y (x goes to -z) and moved to (10, 2, -3).
    const float half = std::sqrt(0.5f);
    const Transform placement(Quaternion(0.0f, half, 0.0f, half), Vector3(10.0f, 2.0f, -3.0f));
    const Vector3 corner1World =
        placement.mTrans + Vector3::RotateByQuaternion(Vector3(0, 1, 0), placement.mRot);
    const Vector3 corner0World =
        placement.mTrans + Vector3::RotateByQuaternion(Vector3(1, 0, 0), placement.mRot);
    EXPECT_NEAR(corner0World.z, -4.0f, 1e-5f) << "the turn takes x to -z";
    const struct {
        Vector3 mWorld;
        int mProbe;
    } cases[] = {{corner0World, 0}, {corner1World, 1}, {placement.mTrans, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mProbe);
        const Vector3 local = LightProbeSampling::ToProbeSpace(placement, c.mWorld);
        LightProbeSample sample;
        LightProbeSampling::ResetSample(sample);
        Vector3 last;
        LightProbeSampling::Relocate(mData, local, true, sample, last);
        LightProbeSampling::Blend(mData, sample);
        float w[4] = {};
        w[c.mProbe] = 1.0f;
        for (int k = 0; k < 4; ++k) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(sample.mRows[k][ch], Blend(w, k, ch), 1e-4f);
            }
        }
    }
}

TEST_F(LightProbeSamplingTest, TheBlendIsAddedToTheDiffuseAndSpecularAmbientOfEachGroupPresent) {
    LightProbeSample sample;
    LightProbeSampling::ResetSample(sample);
    Vector3 last;
    LightProbeSampling::Relocate(mData, Vector3(0.5f, 0.25f, 0.125f), true, sample, last);
    LightProbeSampling::Blend(mData, sample);
    ProbeAmbientBlock a;
    ProbeAmbientBlock b;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) {
            a.mDiffuse[k][c] = 0.5f;
            a.mSpecular[k][c] = 0.25f;
        }
    }
    ProbeAmbientBlock* blocks[3] = {&a, nullptr, &b};
    LightProbeSampling::AddToAmbient(sample, blocks, 3);
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(a.mDiffuse[k][c], 0.5f + sample.mRows[k][c]);
            EXPECT_FLOAT_EQ(a.mSpecular[k][c], 0.25f + sample.mRows[k][c]);
            EXPECT_FLOAT_EQ(b.mDiffuse[k][c], sample.mRows[k][c]);
            EXPECT_FLOAT_EQ(b.mSpecular[k][c], sample.mRows[k][c]);
        }
        EXPECT_EQ(a.mDiffuse[k][3], 0.5f) << "alpha is left alone";
        EXPECT_EQ(b.mSpecular[k][3], 0.0f);
    }
}

} // namespace light_probe_sampling_test
