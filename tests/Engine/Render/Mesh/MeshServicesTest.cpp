#include "Render/Mesh/MeshServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace mesh_services_test {

K4MeshData WithPixelSizes(const std::vector<float>& sizes) {
    K4MeshData data;
    for (float size : sizes) {
        data.mLODs.AppendDefault()->mPixelSize = size;
    }
    return data;
}

TEST(MeshServices, LevelOfDetailForPixelSize) {
    struct Case {
        std::vector<float> mSizes;
        float mPixelSize;
        int32_t mLevel;
    };
    const Case cases[] = {
        {{}, 10.0f, 0},         {{7.0f}, 0.0f, 0},      {{7.0f}, 1000.0f, 0},
        {{0, 100, 50}, 150, 0}, {{0, 100, 50}, 100, 1}, {{0, 100, 50}, 60, 1},
        {{0, 100, 50}, 50, 2},  {{0, 100, 50}, 0, 2},   {{0, 100, 50}, 100.5f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeshServices::GetLODIndexForPixelSize(WithPixelSizes(c.mSizes), c.mPixelSize), c.mLevel)
            << c.mSizes.size() << " levels at " << c.mPixelSize;
    }
}

TEST(MeshServices, VertexLayoutHash) {
    EXPECT_EQ(MeshServices::HashUInt32Triples(nullptr, 0), 2166136261u);
    // One record (0, 0, 0): three multiplications modulo 2^32.
    const uint32_t zeros[3] = {0, 0, 0};
    uint32_t expected = 2166136261u;
    for (int i = 0; i < 3; ++i) {
        expected *= 16777619u;
    }
    EXPECT_EQ(MeshServices::HashUInt32Triples(zeros, 1), expected);
    // Whole words, multiply before the exclusive-or: (0x811C9DC5 * 16777619) ^ 1 first.
    const uint32_t words[6] = {1, 2, 3, 4, 5, 6};
    uint32_t h = 2166136261u;
    for (uint32_t w : words) {
        h = (h * 16777619u) ^ w;
    }
    EXPECT_EQ(MeshServices::HashUInt32Triples(words, 2), h);
    EXPECT_NE(MeshServices::HashUInt32Triples(words, 1), h);
}

TEST(MeshServices, EffectFeaturesFromMaterialInputs) {
    BitSetBase<3> inputs;
    for (uint32_t bit : {0u, 9u, 29u, 30u, 31u, 40u}) {
        inputs.Set(bit);
    }
    BitSetBase<3> out;
    out.Set(3); // cleared first
    MeshServices::EffectFeaturesFromMaterialInputs(out, inputs);
    for (uint32_t bit = 0; bit < 96; ++bit) {
        const bool expected = bit == 54 || bit == 63 || bit == 83;
        EXPECT_EQ(out.IsSet(bit), expected) << bit;
    }
}

TEST(MeshServices, PropertyKeysWithSuffix) {
    EXPECT_EQ(MeshServices::MakePropertyKeyWithSuffix(Symbol("skin"), "Material Override"),
              Symbol("skin - Material Override"));
    EXPECT_EQ(MeshServices::MakePropertyKeyWithSuffix(Symbol("base"), "Visible"), Symbol("base - Visible"));
}

TEST(MeshServices, MaterialOverrideNeedsIndexAndHandle) {
    K4MeshData data;
    data.mMaterialOverrides.AppendDefault()->mMaterialIndex = 1;
    HandleBase empty;
    EXPECT_TRUE(MeshServices::HasMaterialOverride(data, 1, empty));
    EXPECT_FALSE(MeshServices::HasMaterialOverride(data, 0, empty));
    EXPECT_FALSE(MeshServices::HasMaterialOverride(data, -1, empty));
}

} // namespace mesh_services_test
