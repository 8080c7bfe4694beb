// "BufferScene" word by word against values worked out by hand from its layout, and the bone
// palette entries.
#include "Render/Lighting/Shadows/SceneConstants.h"

#include "Core/Math/RandomXorShift.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace scene_constants_test {

constexpr uint32_t kUntouched = 0xDEADBEEFu;

float SceneWord(const uint32_t* block, int word) {
    float f = 0.0f;
    std::memcpy(&f, block + word, 4);
    return f;
}

// The shared starting point of the tests below. The edge cases each change a field or two of a
// fresh copy, so a different value here also moves the expected words that are derived from it.
SceneConstantSource FullSource() {
    SceneConstantSource s;
    s.mFogColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    s.mColorPlaneColor = Color(0.5f, 0.6f, 0.7f, 0.8f);
    s.mShadowColor[0] = 0.25f;
    s.mShadowColor[1] = 0.5f;
    s.mShadowColor[2] = 0.75f;
    s.mCameraPosition = Vector3(4, 5, 6);
    // The moment biases reach the block scaled by 0.001: 2 becomes 0.002 in word 16, and the z
    // factor is also multiplied by the atlas resolution, 2048 x 0.5 x 0.001 = 1.024 in word 18.
    s.mMomentBiasX = 2.0f;
    s.mMomentBiasY = 3.0f;
    s.mMomentBiasZFactor = 0.5f;
    s.mLightBleedReduction = 0.2f;
    // Gives v = 1 / (10 - 0.7 x 10) = 1/3 in word 19 and the minimum -7 x 1/3 in word 15.
    s.mShadowTraceDistance = 10.0f;
    s.mShadowAtlasResolution = 2048;
    s.mCascadeCount = 4;
    s.mFogStart = 10.0f;
    s.mFogEnd = 30.0f;
    s.mbHDR = false;
    s.mNPRLineFalloff = 23.0f;
    s.mNPRLineBias = 24.0f;
    s.mNPRLineAlphaFalloff = 21.0f;
    s.mNPRLineAlphaBias = 22.0f;
    s.mLevelWhite = 0.9f;
    s.mLevelBlack = 0.1f;
    s.mLevelIntensity = 2.0f;
    s.mGraphicBlackAlpha = 0.9f;
    s.mGraphicBlackThreshold = 0.11f;
    s.mGraphicBlackSoftness = 0.12f;
    s.mGraphicBlackNear = 0.13f;
    s.mGraphicBlackFar = 0.14f;
    s.mWindDirection = Vector3(1, 0, -1);
    s.mWindSpeed = 1.0f;
    s.mWindIdleStrength = 2.0f;
    s.mWindIdleSpatialFrequency = 3.0f;
    s.mWindGustSpeed = 4.0f;
    s.mWindGustStrength = 5.0f;
    s.mWindGustSpatialFrequency = 6.0f;
    s.mWindGustIdleStrengthMultiplier = 7.0f;
    s.mWindGustSeparationExponent = 8.0f;
    s.mTAAWeight = 0.1f;
    s.mNoiseScale = 0.02f;
    s.mSceneTime = 12.5f;
    s.mPreviousSceneTime = 12.25f;
    s.mPaperWhiteNits = 300.0f;
    s.mColorLUTIntensity = 0.7f;
    return s;
}

TEST(SceneConstantsTest, EveryWordOfTheBlock) {
    uint32_t block[SceneConstants::kWords];
    std::fill(std::begin(block), std::end(block), kUntouched);
    // This is a copy, so stepping it leaves the global generator alone. It has to be taken before
    // the write, which advances the global one. The mask keeps each noise value in 0 to 63.
    RandomXorShift expectedRandom = GetGlobalRandom();
    const uint32_t noise0 = expectedRandom.Next() & 63u;
    const uint32_t noise1 = expectedRandom.Next() & 63u;
    WriteSceneConstants(block, FullSource());
    // Equal states after the write mean the writer drew exactly as many numbers as the two drawn
    // here. An extra draw would shift the sequence for every later user of the generator.
    EXPECT_EQ(GetGlobalRandom(), expectedRandom) << "two steps of the shared generator";
    struct Word {
        int mWord;
        float mValue;
    };
    // The block does not keep related settings together everywhere: the wind values fill words 76
    // to 85, then the two scene times take 86 and 87, and the gust separation exponent follows in
    // 88.
    const Word words[] = {
        {0, 0.5f},
        {1, 0.6f},
        {2, 0.7f},
        {3, 0.8f}, // colour plane
        {4, 0.1f},
        {5, 0.2f},
        {6, 0.3f},
        {7, 0.4f}, // fog colour
        {8, 0.25f},
        {9, 0.5f},
        {10, 0.75f},
        {11, -1.0f}, // shadow colour, brush mip bias
        {12, 10.0f},
        {13, 0.05f}, // fog start, 1 / (30 - 10)
        {14, 0.2f},
        // t = 10: v = 1 / (10 - 7), minimum -0.7 x 10 x v.
        {15, -7.0f / 3.0f},
        {16, 0.002f},
        {17, 0.003f},
        {18, 2048 * 0.5f * 0.001f},
        {19, 1.0f / 3.0f},
        {68, 2048.0f},
        {69, 1.0f / 2048.0f},
        {70, 0.9f},
        {71, 0.1f},
        {72, 0.11f},
        {73, 0.12f},
        {74, 0.13f},
        {75, 0.14f},
        {76, 1.0f},
        {77, 0.0f},
        {78, -1.0f},
        {79, 1.0f},
        {80, 2.0f},
        {81, 3.0f},
        {82, 4.0f},
        {83, 5.0f},
        {84, 6.0f},
        {85, 7.0f},
        {86, 12.5f},
        {87, 12.25f},
        {88, 8.0f},
        {89, 300.0f},
        {90, 0.02f},
        {91, 0.25f},
        {92, 1.0f},
        // 1 / (0.9 - 0.1), -0.1 / 0.8, 1 / 2.
        {93, 1.25f},
        {94, -0.125f},
        {95, 0.5f},
        {96, 0.1430704f},
        {97, -0.1363882f},
        {110, 0.5245199f},
        {111, -0.4860547f},
        {112, 21.0f},
        {113, 22.0f},
        {114, 23.0f},
        {115, 24.0f},
        {116, 4.0f},
        {117, 5.0f},
        {118, 6.0f},
        {119, 0.7f},
    };
    for (const Word& w : words) {
        // The tolerance is absolute. Around 300 and 2048 neighbouring floats are further apart
        // than 1e-6, so those words have to match exactly.
        EXPECT_NEAR(SceneWord(block, w.mWord), w.mValue, 1e-6f) << "word " << w.mWord;
    }
    // Words 120 to 122 are integers and are compared as raw words. A float 1 would be 0x3F800000
    // and fail.
    EXPECT_EQ(block[120], 1u) << "no HDR: one sample";
    EXPECT_EQ(block[121], noise0);
    EXPECT_EQ(block[122], noise1);
    EXPECT_EQ(block[123], kUntouched);
    // Words 20 to 67: face f's columns 0, 1 and 3, one float4 each.
    for (int face = 0; face < 4; ++face) {
        const Matrix4& m = GetTetraFaceMatrix(face);
        // Column 2 is left out, so a face takes 3 x 4 = 12 words and four faces take 48.
        const int columns[3] = {0, 1, 3};
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 4; ++r) {
                // The last element, face 3, third stored column, row 3, lands on 20 + 36 + 8 + 3 =
                // 67, just before the atlas resolution in word 68.
                const int word = 20 + 12 * face + 4 * c + r;
                EXPECT_EQ(SceneWord(block, word), m(r, columns[c])) << "word " << word;
            }
        }
    }
}

TEST(SceneConstantsTest, EdgesOfTheDerivedWords) {
    struct Case {
        const char* mName;
        // Lambdas without captures convert to this plain function pointer.
        void (*mChange)(SceneConstantSource&);
        int mWord;
        float mValue;
    };
    // Most rows put a zero into something the writer divides by and pin the finite result. A trace
    // distance of exactly 1e-6 already counts as none. A level intensity of 0 gives 100, the
    // inverse of 0.01, and not 0.
    const Case cases[] = {
        {"no trace distance: minimum", [](SceneConstantSource& s) { s.mShadowTraceDistance = 0.0f; }, 15,
         0.0f},
        {"no trace distance: inverse", [](SceneConstantSource& s) { s.mShadowTraceDistance = 0.0f; }, 19,
         0.0f},
        {"trace distance at the floor", [](SceneConstantSource& s) { s.mShadowTraceDistance = 1e-6f; }, 19,
         0.0f},
        {"no level intensity", [](SceneConstantSource& s) { s.mLevelIntensity = 0.0f; }, 95, 100.0f},
        {"fog start at its end",
         [](SceneConstantSource& s) {
             // An empty fog range gives 1e6, the inverse of 1e-6, and not infinity.
             s.mFogStart = 5.0f;
             s.mFogEnd = 5.0f;
         },
         13, 1e6f},
        {"no cascades", [](SceneConstantSource& s) { s.mCascadeCount = 0; }, 91, 0.0f},
        {"three cascades", [](SceneConstantSource& s) { s.mCascadeCount = 3; }, 91, 1.0f / 3.0f},
        {"no atlas: inverse", [](SceneConstantSource& s) { s.mShadowAtlasResolution = 0; }, 69, 0.0f},
        {"no atlas: moment z", [](SceneConstantSource& s) { s.mShadowAtlasResolution = 0; }, 18, 0.0f},
        {"empty level range: scalar", [](SceneConstantSource& s) { s.mLevelWhite = s.mLevelBlack = 0.5f; },
         93, 0.0f},
        {"empty level range: adder", [](SceneConstantSource& s) { s.mLevelWhite = s.mLevelBlack = 0.5f; }, 94,
         0.0f},
        {"HDR range", [](SceneConstantSource& s) { s.mbHDR = true; }, 92, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SceneConstantSource source = FullSource();
        c.mChange(source);
        uint32_t block[SceneConstants::kWords] = {};
        WriteSceneConstants(block, source);
        // This comparison is relative, within 4 float steps, because the expected values run from
        // 0 through 1/3 up to 1e6.
        EXPECT_FLOAT_EQ(SceneWord(block, c.mWord), c.mValue);
    }
}

TEST(SceneConstantsTest, HDRSampleCountFollowsTheAntiAliasing) {
    // The preference is global state. It is saved here and put back at the end, and the checks in
    // between do not stop the test when they fail, so the restore still runs.
    const int32_t preference = RenderPreferenceValues::GetAntiAliasingType();
    // At level 0 the preference is the type.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    // Indexed by type: 3 to 5 and again 6 to 8 give 2, 4 and 8 samples, and the other types give
    // one.
    const uint32_t counts[10] = {1, 1, 1, 2, 4, 8, 2, 4, 8, 1};
    for (int32_t type = 0; type < 10; ++type) {
        RenderPreferenceValues::SetAntiAliasingType(type);
        SceneConstantSource source = FullSource();
        uint32_t block[SceneConstants::kWords] = {};
        source.mbHDR = true;
        WriteSceneConstants(block, source);
        EXPECT_EQ(block[120], counts[type]) << "type " << type;
        // The same preference without HDR must drop back to one sample, even for the types that
        // just gave 8.
        source.mbHDR = false;
        WriteSceneConstants(block, source);
        EXPECT_EQ(block[120], 1u) << "type " << type << " without HDR";
    }
    RenderConfig::ClearTestAnswers();
    RenderPreferenceValues::SetAntiAliasingType(preference);
}

TEST(SceneConstantsTest, PaletteEntries) {
    Matrix4 bones[2];
    for (int j = 0; j < 16; ++j) {
        // Each element holds its own index, so an output float shows where it came from. An entry
        // takes every fourth element three times over; elements 3, 7, 11 and 15 are not stored.
        bones[0].mData[j] = static_cast<float>(j);
        bones[1].mData[j] = static_cast<float>(100 + j);
    }
    // Two valid indices in swapped order, so using the entry number in place of the index fails;
    // then a negative one, the first index past the two bones, and one well past them.
    const int32_t indices[5] = {1, 0, -1, 2, 7};
    // Bone 1 by columns: (100, 104, 108, 112), (101, 105, 109, 113), (102, 106, 110, 114).
    const float bone1[12] = {100, 104, 108, 112, 101, 105, 109, 113, 102, 106, 110, 114};
    const float bone0[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The flag only decides what a negative index means. Indices past the end give the identity
    // either way.
    for (bool zero : {false, true}) {
        SCOPED_TRACE(zero ? "negative index uses bone 0" : "negative index is the identity");
        float out[5 * 12];
        // No expected entry contains -7, so a float that was skipped fails the comparison.
        std::fill(std::begin(out), std::end(out), -7.0f);
        WriteBonePalette(out, bones, 2, indices, 5, zero);
        const float* expected[5] = {bone1, bone0, zero ? bone0 : identity, identity, identity};
        for (int e = 0; e < 5; ++e) {
            for (int k = 0; k < 12; ++k) {
                EXPECT_EQ(out[e * 12 + k], expected[e][k]) << "entry " << e << " float " << k;
            }
        }
    }
    // No bones at all: identities whatever the index.
    float out[2 * 12];
    // The indices used are 0 and -1. With a count of 0 even bone 0 is out of range, so the flag
    // cannot lead to a read through the null pointer.
    WriteBonePalette(out, nullptr, 0, indices + 1, 2, true);
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(out[k], identity[k % 12]) << k;
    }
    // The array already holds identities from the call above. Without this refill the next check
    // would pass even if FillIdentityBonePalette wrote nothing.
    std::fill(std::begin(out), std::end(out), -7.0f);
    FillIdentityBonePalette(out, 2);
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(out[k], identity[k % 12]) << k;
    }
}

} // namespace scene_constants_test
