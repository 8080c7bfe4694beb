// "BufferShadow" word by word against values worked out by hand from its layout.
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"

#include "GameEngine/Camera/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace light_view_constants_test {

// Blocks are filled with this pattern before the fill call, so a word that is still equal to it
// afterwards was not written. Read as a float it is about -6.3e18, far from the expected values,
// so a skipped word also fails the float checks.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// The index counts 4-byte words from the start of the block, not bytes. Copying the bytes
// reinterprets the bits without breaking the aliasing rules, which a pointer cast would do.
float WordFloat(const uint32_t* block, int word) {
    float f = 0.0f;
    std::memcpy(&f, block + word, 4);
    return f;
}

// Same bit copy for words that hold signed integers: 0xFFFFFFFF reads back as -1, which the texel
// maximum of an empty map needs.
int32_t WordInt(const uint32_t* block, int word) {
    int32_t i = 0;
    std::memcpy(&i, block + word, 4);
    return i;
}

// A camera 5 units behind the origin looking along +z, 90 degrees vertically, square, far
// plane 100: view space x = -world x, y = world y, z = -(world z + 5).
void SetUpViewCamera(Camera& camera) {
    camera.SetAllowReverseDepth(false);
    // The value passed is 4/3 of the vertical angle, so 120 gives the 90 degrees that the
    // projected positions rely on.
    camera.SetFieldOfView(90.0f * 1.3333334f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(1.0f);
    // The far plane is also the divisor of the fade distances: 10 and 60 become 0.1 and 0.6, which
    // is where words 122 and 123 come from.
    camera.SetFarClip(100.0f);
    Matrix4 world;
    // Translation sits in row 3. Only its z is set, so the rest of the matrix has to be the
    // identity from the default constructor.
    world(3, 2) = -5.0f;
    camera.SetWorldMatrix(world);
}

// The baseline that the fill tests share and then change field by field. The result holds a
// pointer to the camera, not a copy, so the camera must outlive it. Changing a value here changes
// the expected words in more than one test.
LightViewConstantsDesc WorldSpaceLight(Camera& camera) {
    LightViewConstantsDesc d;
    d.mpCamera = &camera;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 16; ++j) {
            // Each element gets its own number, so a swapped, shifted or transposed matrix shows
            // up. Matrix 2, element 15 is 300 + 15 = 315, expected at word 16 + 2 * 16 + 15 = 63.
            d.mMatrices[i].mData[j] = static_cast<float>(100 * (i + 1) + j);
        }
    }
    for (int j = 0; j < 16; ++j) {
        d.mViewMatrix.mData[j] = static_cast<float>(500 + j);
    }
    const float t0[4] = {0.5f, 0.25f, -0.25f, 0.5f};
    std::memcpy(d.mTextureMatrix0, t0, sizeof(t0));
    d.mTextureMatrix1[0] = 0.125f;
    d.mTextureMatrix1[1] = 0.375f;
    d.mPosition = Vector3(1, 2, 3);
    // The block stores the direction towards the light, so this comes back negated as (0, 1, 0) in
    // words 0 to 2.
    d.mDirection = Vector3(0, -1, 0);
    const float viewport[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    std::memcpy(d.mViewport, viewport, sizeof(viewport));
    d.mSceneMin = Vector3(-10, -20, -30);
    d.mSceneMax = Vector3(10, 20, 30);
    d.mGridCellSize = Vector3(2, 4, 8);
    const float color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    std::memcpy(d.mLightColor, color, sizeof(color));
    const float gutter[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    std::memcpy(d.mGutterColor, gutter, sizeof(gutter));
    d.mIntensity = 2.5f;
    d.mRadius = 4.0f;
    d.mCosOuterAngle = 0.75f;
    d.mInvDeltaCosConeAngle = 8.0f;
    d.mDistanceFalloff = 1.5f;
    d.mResolution = 512;
    d.mResolution1 = 256;
    d.mDistanceStart = 10.0f;
    d.mDistanceEnd = 60.0f;
    d.mFilterRadius = 2.0f;
    d.mSoftness = 0.3f;
    d.mCascadeSplitLambda = 0.6f;
    d.mMinDepth = 0.1f;
    d.mMaxDepth = 0.9f;
    d.mMomentBias = 2.0f;
    d.mCascadeCount = 4;
    d.mArrayIndex = 3;
    d.mGoboIndex = 7;
    d.mLightGroupMask = 0x15;
    // Stored plus one, so 5 is expected as 6 and 0 is left to mean no tile.
    d.mLightTileIndex = 5;
    d.mbWorldSpace = true;
    return d;
}

TEST(LightViewConstantsTest, WorldSpaceLightWordByWord) {
    Camera camera;
    SetUpViewCamera(camera);
    uint32_t block[LightViewConstants::kWords];
    std::fill(std::begin(block), std::end(block), kUntouched);
    LightViewConstants::Fill(block, WorldSpaceLight(camera));
    struct Word {
        int mWord;
        float mValue;
    };
    const Word floats[] = {
        // -direction, intensity, position, filter radius.
        {0, 0.0f},
        {1, 1.0f},
        {2, 0.0f},
        {3, 2.5f},
        {4, 1.0f},
        {5, 2.0f},
        {6, 3.0f},
        {7, 2.0f},
        // Light colour, gutter colour.
        {8, 1.0f},
        {9, 0.5f},
        {10, 0.25f},
        {12, 0.0f},
        {13, 0.0f},
        {14, 0.0f},
        {15, 0.5f},
        // Matrices: first and last element of each.
        {16, 100.0f},
        {31, 115.0f},
        {32, 200.0f},
        {47, 215.0f},
        {48, 300.0f},
        {63, 315.0f},
        {64, 400.0f},
        {79, 415.0f},
        {80, 500.0f},
        {95, 515.0f},
        {96, 0.25f},
        {97, 0.5f},
        {98, 0.75f},
        {99, 0.0f},
        // Taps 2 and 3 float4s are empty.
        {108, 0.0f},
        {111, 0.0f},
        {112, 0.0f},
        {115, 0.0f},
        {116, 0.5f},
        {117, 0.25f},
        {118, -0.25f},
        {119, 0.5f},
        {120, 0.125f},
        {121, 0.375f},
        // s = 10 / 100, e = 60 / 100: scale 1 / 0.5, bias -0.1 / 0.5.
        {122, 2.0f},
        {123, -0.2f},
        {124, -10.0f},
        {125, -20.0f},
        {126, -30.0f},
        {127, 0.6f},
        {128, 10.0f},
        {129, 20.0f},
        {130, 30.0f},
        {131, 4.0f},
        {132, 0.1f},
        {133, 0.9f},
        {134, 0.3f},
        // 1 / radius 4.
        {135, 0.25f},
        {136, 1.5f},
        {137, 8.0f},
        {139, 0.002f},
        // (1 / 4) (1 / 512) and 3 / 4.
        {142, 1.0f / 2048.0f},
        {143, 0.75f},
        {144, 2.0f},
        {145, 4.0f},
        {146, 8.0f},
        {147, 0.75f},
        {148, 512.0f},
        {149, 1.0f / 512.0f},
        {150, 256.0f},
        {151, 1.0f / 256.0f},
    };
    for (const Word& w : floats) {
        EXPECT_NEAR(WordFloat(block, w.mWord), w.mValue, 1e-6f) << "word " << w.mWord;
    }
    // Taps k = 0 to 3 at 0, 90, 180, 270 degrees: (-sin, cos) x 1.5, 3, 4.5 and 6 texels of 4096.
    const float taps[8] = {0.0f, 1.5f / 4096, -3.0f / 4096, 0.0f, 0.0f, -4.5f / 4096, 6.0f / 4096, 0.0f};
    // The offsets are as small as 1.5 / 4096, about 0.00037, so they get a tighter tolerance than
    // the table above. It still leaves room for a sine or cosine that is not exactly 0.
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(WordFloat(block, 100 + k), taps[k], 1e-9f) << "tap word " << 100 + k;
    }
    // Word 154 is the last texel index, 512 - 1 = 511, and word 157 is the tile index 5 plus one.
    const int32_t ints[][2] = {{152, 3}, {153, 7}, {154, 511}, {155, 2}, {156, 0x15}, {157, 6}};
    for (const auto& w : ints) {
        EXPECT_EQ(WordInt(block, w[0]), w[1]) << "word " << w[0];
    }
    // Not written: the padding word 138, and the projected direction of a world-space light.
    for (int word : {138, 140, 141, 158, 159}) {
        // Compared as raw bits, since the question is whether the word was written at all and not
        // what it holds.
        EXPECT_EQ(block[word], kUntouched) << "word " << word;
    }
}

TEST(LightViewConstantsTest, ViewSpaceLight) {
    Camera camera;
    SetUpViewCamera(camera);
    LightViewConstantsDesc d = WorldSpaceLight(camera);
    // With the flag off, direction and position are expected in view space, and words 140 and 141
    // are filled in.
    d.mbWorldSpace = false;
    // Towards the light: (1, 0, 1) / sqrt 2 in the world, (-1, 0, -1) / sqrt 2 in view space,
    // 45 degrees off the view axis at the left edge of a 90-degree view.
    d.mDirection = Vector3(-1, 0, -1) * (1.0f / std::sqrt(2.0f));
    uint32_t block[LightViewConstants::kWords];
    std::fill(std::begin(block), std::end(block), kUntouched);
    LightViewConstants::Fill(block, d);
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(WordFloat(block, 0), -h, 1e-6f);
    EXPECT_NEAR(WordFloat(block, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(WordFloat(block, 2), -h, 1e-6f);
    // (1, 2, 3) seen from (0, 0, -5): (-1, 2, -8).
    EXPECT_NEAR(WordFloat(block, 4), -1.0f, 1e-5f);
    EXPECT_NEAR(WordFloat(block, 5), 2.0f, 1e-5f);
    EXPECT_NEAR(WordFloat(block, 6), -8.0f, 1e-5f);
    // The view-space direction has x / -z = -h / h = -1, the left edge, which maps to 0.5 - 0.5 =
    // 0. Its y is 0, which maps to the middle, 0.5.
    EXPECT_NEAR(WordFloat(block, 140), 0.0f, 1e-5f);
    EXPECT_NEAR(WordFloat(block, 141), 0.5f, 1e-5f);
    EXPECT_EQ(block[138], kUntouched);
}

// A view-space light shining along (x, y, z).
template <int X, int Y, int Z>
void ViewSpaceAlong(LightViewConstantsDesc& d) {
    // The flag has to be cleared as well, because a world-space light leaves the projected words
    // unwritten.
    d.mbWorldSpace = false;
    d.mDirection = Vector3(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z));
}

TEST(LightViewConstantsTest, ClampsAndEmptyDivisors) {
    Camera camera;
    SetUpViewCamera(camera);
    struct Case {
        const char* mName;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        // Instances of ViewSpaceAlong fit the same type.
        void (*mChange)(LightViewConstantsDesc&);
        int mWord;
        bool mbInteger;
        // Integer expectations are kept as floats too and cast back before comparing, which is
        // exact for values as small as these.
        float mValue;
    };
    const Case cases[] = {
        {"filter radius -1", [](LightViewConstantsDesc& d) { d.mFilterRadius = -1.0f; }, 7, false, 0.0f},
        {"filter radius 9", [](LightViewConstantsDesc& d) { d.mFilterRadius = 9.0f; }, 7, false, 4.5f},
        {"no radius", [](LightViewConstantsDesc& d) { d.mRadius = 0.0f; }, 135, false, 0.0f},
        {"negative radius", [](LightViewConstantsDesc& d) { d.mRadius = -2.0f; }, 135, false, 0.0f},
        {"no resolution: inverse", [](LightViewConstantsDesc& d) { d.mResolution = 0; }, 149, false, 0.0f},
        {"no resolution: texel max", [](LightViewConstantsDesc& d) { d.mResolution = 0; }, 154, true, -1.0f},
        {"no resolution: SDSM scale", [](LightViewConstantsDesc& d) { d.mResolution = 0; }, 142, false, 0.0f},
        {"no second resolution", [](LightViewConstantsDesc& d) { d.mResolution1 = 0; }, 151, false, 0.0f},
        {"no cascades: SDSM scale", [](LightViewConstantsDesc& d) { d.mCascadeCount = 0; }, 142, false, 0.0f},
        {"no cascades: SDSM bias", [](LightViewConstantsDesc& d) { d.mCascadeCount = 0; }, 143, false, 0.0f},
        {"cascade count 3", [](LightViewConstantsDesc& d) { d.mCascadeCount = 3; }, 131, false, 3.0f},
        {"empty range: scale", [](LightViewConstantsDesc& d) { d.mDistanceEnd = d.mDistanceStart; }, 122,
         false, 0.0f},
        {"empty range: bias", [](LightViewConstantsDesc& d) { d.mDistanceEnd = d.mDistanceStart; }, 123,
         false, 0.0f},
        {"no tile", [](LightViewConstantsDesc& d) { d.mLightTileIndex = -1; }, 157, true, 0.0f},
        {"tile 0", [](LightViewConstantsDesc& d) { d.mLightTileIndex = 0; }, 157, true, 1.0f},
        // A zero direction (as "Make EVSM" blocks leave it) and one across the view axis have no
        // screen position.
        {"no direction: projected x", ViewSpaceAlong<0, 0, 0>, 140, false, 0.0f},
        {"no direction: projected y", ViewSpaceAlong<0, 0, 0>, 141, false, 0.0f},
        {"across the view: projected x", ViewSpaceAlong<1, 0, 0>, 140, false, 0.0f},
        {"across the view: projected y", ViewSpaceAlong<1, 0, 0>, 141, false, 0.0f},
        {"up the view: projected x", ViewSpaceAlong<0, 1, 0>, 140, false, 0.0f},
        {"up the view: projected y", ViewSpaceAlong<0, 1, 0>, 141, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Built afresh for every row, so one row's change cannot leak into the next.
        LightViewConstantsDesc d = WorldSpaceLight(camera);
        c.mChange(d);
        uint32_t block[LightViewConstants::kWords] = {};
        LightViewConstants::Fill(block, d);
        if (c.mbInteger) {
            EXPECT_EQ(WordInt(block, c.mWord), static_cast<int32_t>(c.mValue));
        } else {
            // Exact comparison works because the expected values are exactly representable. A NaN
            // or infinity from a zero divisor fails it, while -0 still equals 0.
            EXPECT_EQ(WordFloat(block, c.mWord), c.mValue);
        }
    }
}

TEST(LightViewConstantsTest, DefaultBlock) {
    uint32_t block[LightViewConstants::kWords];
    std::fill(std::begin(block), std::end(block), kUntouched);
    LightViewConstants::InitDefaults(block);
    // The bit pattern of 1.0f. The defaults are compared as bits, so even a -0 would fail.
    const uint32_t one = 0x3F800000u;
    for (int word = 0; word < 147; ++word) {
        // The colours' alphas (words 11 and 15) and the view matrix's diagonal are 1.
        const bool isOne = word == 11 || word == 15 || word == 80 || word == 85 || word == 90 || word == 95;
        // The view matrix starts at word 80 and its diagonal is 5 words apart: 80, 85, 90, 95. The
        // four matrices before it, words 16 to 79, default to all zeros and not to the identity.
        EXPECT_EQ(block[word], isOne ? one : 0u) << "word " << word;
    }
    // The defaults stop at word 146. From 147 on the block keeps what it held before, so a caller
    // cannot count on those words being cleared.
    for (int word = 147; word < LightViewConstants::kWords; ++word) {
        EXPECT_EQ(block[word], kUntouched) << "word " << word;
    }
}

} // namespace light_view_constants_test
