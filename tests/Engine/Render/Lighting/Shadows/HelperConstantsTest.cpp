// The small constant fills word by word against values worked out by hand.
#include "Render/Lighting/Shadows/HelperConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace helper_constants_test {

// Fills each block before a writer runs, so a word that still holds it afterwards was not written.
// Read as a float it is about -6.3e18, far from every value expected here.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// The index counts 32-bit words, not bytes. Copying the bits avoids reading a uint32_t through a
// float pointer, which the aliasing rules forbid.
float HelperWord(const uint32_t* block, int word) {
    float f = 0.0f;
    std::memcpy(&f, block + word, 4);
    return f;
}

// Weight i follows e^(-i^2 / (2 v)) / sqrt(2 pi v) for variance v. With v = 4 and i = 2 the
// exponent is -4 / 8, so 0.19947114 x 0.60653 gives 0.12098536. At v = 1 weight 19 would be
// e^-180.5, below the smallest float, hence exactly 0.
TEST(HelperConstantsTest, GaussianWeights) {
    struct Case {
        float mVariance;
        int mWeight;
        float mValue;
    };
    // Zero, negative and NaN variances must all end in the same centre-only kernel. NaN needs its
    // own rows because every ordered comparison with it is false, so a check for v <= 0 would not
    // catch it.
    const Case cases[] = {
        // 1 / sqrt(2 pi), e^-0.5 / sqrt(2 pi), e^-2 / sqrt(2 pi); weight 19 underflows.
        {1.0f, 0, 0.39894228f},
        {1.0f, 1, 0.24197072f},
        {1.0f, 2, 0.05399097f},
        {1.0f, 19, 0.0f},
        // 1 / sqrt(8 pi), e^-0.5 / sqrt(8 pi).
        {4.0f, 0, 0.19947114f},
        {4.0f, 2, 0.12098536f},
        // No spread: all the weight on the centre tap.
        {0.0f, 0, 1.0f},
        {0.0f, 1, 0.0f},
        {0.0f, 19, 0.0f},
        {-2.0f, 0, 1.0f},
        {-2.0f, 3, 0.0f},
        {std::nanf(""), 0, 1.0f},
        {std::nanf(""), 2, 0.0f},
    };
    for (const Case& c : cases) {
        uint32_t block[24];
        std::fill(std::begin(block), std::end(block), kUntouched);
        GaussianBlurDesc desc;
        desc.mRadius = 7.0f;
        desc.mVariance = c.mVariance;
        GaussianWeights::Fill(block, desc);
        EXPECT_NEAR(HelperWord(block, c.mWeight), c.mValue, 1e-7f) << c.mVariance << " " << c.mWeight;
        // The weights fill words 0 to 19, so word 20 is the first one that Fill must leave alone.
        EXPECT_EQ(block[20], kUntouched);
    }
}

TEST(HelperConstantsTest, ParticleBlock) {
    ParticleSettings s;
    s.mTextureColumns = 4;
    s.mTextureRows = 2;
    s.mPivot[0] = 0.5f;
    s.mPivot[1] = 0.25f;
    s.mAlphaRef = 0.1f;
    s.mDepthAlphaScale = 2.0f;
    s.mDepthAlphaBias = -0.5f;
    uint32_t block[8];
    std::fill(std::begin(block), std::end(block), kUntouched);
    ParticleConstants::Fill(block, s);
    // The block order is not the order of the assignments above: depth alpha scale and bias take
    // words 4 and 5, and the alpha reference comes last in word 6. The values are compared
    // exactly, since the two counts convert to float without rounding.
    const float expected[7] = {4.0f, 2.0f, 0.5f, 0.25f, 2.0f, -0.5f, 0.1f};
    for (int w = 0; w < 7; ++w) {
        EXPECT_EQ(HelperWord(block, w), expected[w]) << "word " << w;
    }
    EXPECT_EQ(block[7], kUntouched);
}

BrushSettings Brush() {
    BrushSettings s;
    s.mOutlineSize = 1.5f;
    s.mOutlineThreshold = 5.0f;
    s.mOutlineColorThreshold = 0.6f;
    s.mOutlineFalloff = 0.7f;
    s.mOutlineScale = 0.8f;
    s.mFarDistance = 50.0f;
    s.mFarRampDistance = 20.0f;
    s.mNearScale = 1.1f;
    s.mNearDetail = 0.3f;
    s.mFarScale = 1.2f;
    s.mFarDetail = 0.4f;
    s.mFarMaxScale = 3.0f;
    s.mFarScaleBoost = 0.2f;
    s.mDetailDistance = 10.0f;
    s.mFarRampDivisor = 2.0f;
    // 90 degrees in radians, so the tangent of the half angle is 1 and the filter words reduce to
    // 0.4 / (2 x 1 x 10) = 0.02.
    s.mHorizontalFieldOfView = 1.5707964f;
    s.mVerticalFieldOfView = 1.5707964f;
    s.mWidth = 640;
    s.mHeight = 320;
    // With the flag off, mFarRampDivisor must have no effect: word 10 stays at 10 / 20 = 0.5
    // although the divisor is 2.
    s.mbFarRampDivisor = false;
    return s;
}

TEST(HelperConstantsTest, BrushBlock) {
    uint32_t block[20];
    std::fill(std::begin(block), std::end(block), kUntouched);
    BrushConstants::Fill(block, Brush());
    // Far 50 / 10 and its inverse, ramp 10 / 20, filter 0.4 / (2 tan 45 x 10), 320 / 640 and
    // 320 / 320.
    const float expected[18] = {3.0f, 4.0f, 5.0f, 0.2f,  0.5f,  0.6f, 0.7f, 0.8f, 1.1f,
                                1.2f, 0.5f, 3.0f, 0.02f, 0.02f, 0.5f, 1.0f, 3.0f, 1.0f};
    for (int w = 0; w < 18; ++w) {
        EXPECT_NEAR(HelperWord(block, w), expected[w], 1e-6f) << "word " << w;
    }
    EXPECT_EQ(block[18], kUntouched);

    BrushSettings divided = Brush();
    divided.mbFarRampDivisor = true;
    BrushConstants::Fill(block, divided);
    EXPECT_NEAR(HelperWord(block, 10), 0.25f, 1e-6f) << "ramp 0.5 / 2";
    // A zero divisor must still give a finite ramp: 0.5 / 0.001 = 500.
    divided.mFarRampDivisor = 0.0f;
    BrushConstants::Fill(block, divided);
    EXPECT_NEAR(HelperWord(block, 10), 500.0f, 1e-3f) << "divisor held at 0.001";

    BrushSettings near = Brush();
    near.mDetailDistance = 0.0f;
    near.mFarRampDistance = 0.0f;
    BrushConstants::Fill(block, near);
    // 50 / 1e-6 is 5e7, and word 3 holds the inverse. Floats are 4 apart at this size, so a
    // tolerance of 1 accepts only 5e7 itself.
    EXPECT_NEAR(HelperWord(block, 2), 5e7f, 1.0f) << "detail distance held at 1e-6";
    EXPECT_NEAR(HelperWord(block, 3), 2e-8f, 1e-12f);
    // A ramp distance of 0 gives 0 instead of a division by zero. The previous fill left 500 in
    // this word, so the 0 must come from this one.
    EXPECT_EQ(HelperWord(block, 10), 0.0f);
}

TEST(HelperConstantsTest, ShadowTraceCopyPlacesEveryMember) {
    ShadowTraceConstants s;
    float* rows[8] = {s.mUVToView,          s.mBaseColor, s.mTargetScale,  s.mFullResTexelSize,
                      s.mLayerResTexelSize, s.mJitter,    s.mScreenParams, s.mProjectionParams};
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 4; ++k) {
            // Numbers the eight rows 100 to 131 in block order, so the ten offsets continue at 132
            // and the fourteen single values at 142. Each member gets its own number, and two
            // swapped members show up as two wrong words.
            rows[r][k] = static_cast<float>(100 + 4 * r + k);
        }
    }
    s.mDeinterleavingOffset00[0] = 132;
    s.mDeinterleavingOffset00[1] = 133;
    // Offset 10 comes before offset 01 in the block, so it takes words 34 and 35.
    s.mDeinterleavingOffset10[0] = 134;
    s.mDeinterleavingOffset10[1] = 135;
    s.mDeinterleavingOffset01[0] = 136;
    s.mDeinterleavingOffset01[1] = 137;
    s.mDeinterleavingOffset11[0] = 138;
    s.mDeinterleavingOffset11[1] = 139;
    s.mLayerOffset[0] = 140;
    s.mLayerOffset[1] = 141;
    float* rest[14] = {&s.mDistanceFalloff,
                       &s.mDepthRange,
                       &s.mRadius,
                       &s.mMaxRadiusPixels,
                       &s.mNegInvRadius2,
                       &s.mAngleBias,
                       &s.mAOMultiplier,
                       &s.mIntensity,
                       &s.mNoiseTexSize,
                       &s.mBlurSharpness,
                       &s.mColorBleedSaturation,
                       &s.mAlbedoMultiplier,
                       &s.mLuminanceInfluence,
                       &s.mMaxDistance};
    for (int i = 0; i < 14; ++i) {
        *rest[i] = static_cast<float>(142 + i);
    }
    // One word more than Copy may write, kept as a guard behind the block.
    uint32_t block[ShadowTraceConstants::kWords + 1];
    std::fill(std::begin(block), std::end(block), kUntouched);
    ShadowTraceConstants::Copy(block, s);
    // Word w holds 100 + w: sUVToView at 0 ... sDeinterleaving_Offset10 at 34, sAOmultiplier at
    // 48, sMaxDistance at 55.
    for (int w = 0; w < ShadowTraceConstants::kWords; ++w) {
        EXPECT_EQ(HelperWord(block, w), static_cast<float>(100 + w)) << "word " << w;
    }
    EXPECT_EQ(block[ShadowTraceConstants::kWords], kUntouched);
}

} // namespace helper_constants_test
