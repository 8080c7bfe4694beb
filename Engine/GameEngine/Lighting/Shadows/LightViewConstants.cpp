/*
 * Packs one light's description into the 160-word shader block, converting values where the
 * shaders want another form. The local helpers copy raw 32-bit values to word offsets, so the
 * kWord constants alone fix the layout and the order of most writes is free. Distances become
 * fractions of the camera's far plane, position and direction go to world or view space, and sizes
 * and counts are written with their reciprocals. Fill keeps no state between calls and reads the
 * camera through the description, whose camera pointer must not be null. The default block comes
 * from a separate routine that needs neither.
 */
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// This platform's tier, which the shaders read as their sample count.
constexpr int32_t kShadowPlatformTier = 2;

// The four filter taps' radii: 1.5, 3, 4.5 and 6 texels of a 4096-texel map.
constexpr float kShadowTapRadii[4] = {0.00036621094f, 0.0007324219f, 0.0010986328f, 0.0014648438f};

// Only a zero divisor is replaced. A negative one keeps its sign, so a range whose end lies before
// its start gives a negative scale.
float ShadowReciprocal(float divisor) {
    return divisor != 0.0f ? 1.0f / divisor : 0.0f;
}

// The copy keeps the bit pattern, so a float can sit in a block of unsigned words without an
// aliasing cast. Offsets are in words, not bytes, and are not checked against the block's size.
void PutShadowFloat(uint32_t* block, int32_t word, float value) {
    std::memcpy(block + word, &value, 4);
}

void PutShadowInt(uint32_t* block, int32_t word, int32_t value) {
    std::memcpy(block + word, &value, 4);
}

void PutShadowFloats(uint32_t* block, int32_t word, const float* values, int32_t count) {
    std::memcpy(block + word, values, static_cast<size_t>(count) * 4);
}

// Three words are written and the fourth is left alone, because other members are packed there:
// intensity at word 3 behind the direction, filter radius at word 7 behind the position.
void PutShadowVector(uint32_t* block, int32_t word, const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    PutShadowFloats(block, word, values, 3);
}

// The sixteen floats go out in the matrix's storage order, without a transpose.
void PutShadowMatrix(uint32_t* block, int32_t word, const Matrix4& m) {
    PutShadowFloats(block, word, m.mData, 16);
}

} // namespace

void LightViewConstants::Fill(uint32_t* block, const LightViewConstantsDesc& desc) {
    Camera& camera = *desc.mpCamera;
    // 1. The distance range in fractions of the far plane.
    const float inverseFar = ShadowReciprocal(camera.GetFarClip());
    const float s = desc.mDistanceStart * inverseFar;
    const float e = desc.mDistanceEnd * inverseFar;
    // With a far plane of 1000 and a range of 100 to 300, s is 0.1 and e is 0.3, so the scale is 5
    // and the bias -0.5. A depth fraction of 0.2 then maps to 0.5.
    const float distanceScale = ShadowReciprocal(e - s);
    PutShadowFloat(block, kWordDistanceScale, distanceScale);
    PutShadowFloat(block, kWordDistanceBias, -s * distanceScale);

    // 2. Position and direction, in world or view space.
    if (desc.mbWorldSpace) {
        PutShadowVector(block, kWordPosition, desc.mPosition);
        // The direction is negated in both spaces, so the block holds the vector pointing against
        // the described direction.
        PutShadowVector(block, kWordDirection, -desc.mDirection);
    } else {
        PutShadowVector(block, kWordPosition, camera.GetViewMatrix().TransformPoint(desc.mPosition));
        // A direction must turn with the camera but not move with it, hence the rotation-only
        // matrix here and the full view matrix for the position.
        Matrix4 rotation;
        camera.GetViewRotationMatrix(rotation);
        const Vector3 d = rotation.TransformDirection(-desc.mDirection);
        PutShadowVector(block, kWordDirection, d);
        const Matrix4& p = camera.GetProjectionMatrix();
        // The direction is projected as a point at infinity: its w is 0, so the matrix's
        // translation row (3, x) drops out of the sums.
        const float px = d.x * p(0, 0) + d.y * p(1, 0) + d.z * p(2, 0);
        const float py = d.x * p(0, 1) + d.y * p(1, 1) + d.z * p(2, 1);
        const float pw = d.x * p(0, 3) + d.y * p(1, 3) + d.z * p(2, 3);
        // A direction without view depth (none at all, or across the view axis) has no screen
        // position: 0 rather than an infinity or NaN from the data.
        float projected[2] = {0.0f, 0.0f};
        if (pw != 0.0f) {
            // Maps clip space -1 to 1 onto 0 to 1 with the vertical axis flipped: x and y of 0.5
            // become 0.75 and 0.25.
            projected[0] = (px / pw + 1.0f) * 0.5f;
            projected[1] = 0.5f - (py / pw) * 0.5f;
        }
        PutShadowFloats(block, kWordProjectedDirection, projected, 2);
    }

    PutShadowFloat(block, kWordLightIntensity, desc.mIntensity);
    PutShadowFloat(block, kWordFilterRadius, std::clamp(desc.mFilterRadius, 0.0f, kMaxFilterRadius));
    PutShadowFloats(block, kWordLightColor, desc.mLightColor, 4);
    PutShadowFloats(block, kWordGutterColor, desc.mGutterColor, 4);
    // The four matrices take words 16, 32, 48 and 64, and so end right where the view matrix
    // begins at word 80.
    for (int32_t i = 0; i < 4; ++i) {
        PutShadowMatrix(block, kWordMatrix0 + 16 * i, desc.mMatrices[i]);
    }
    PutShadowMatrix(block, kWordViewMatrix, desc.mViewMatrix);
    PutShadowFloats(block, kWordViewport, desc.mViewport, 4);

    // 3. The filter taps at 0, 90, 180 and 270 degrees, two to a float4, then two empty float4.
    float taps[16] = {};
    // Tap k lies at (-sin, cos) of its angle times its own radius, so the taps spiral outwards:
    // the first is (0, 0.00037), the second about (-0.00073, 0). They fill eight of the sixteen
    // floats.
    for (int32_t k = 0; k < 4; ++k) {
        const float angle = static_cast<float>(k) * kHalfPi;
        taps[2 * k] = -std::sin(angle) * kShadowTapRadii[k];
        taps[2 * k + 1] = std::cos(angle) * kShadowTapRadii[k];
    }
    PutShadowFloats(block, kWordPCFKernel, taps, 16);

    PutShadowFloats(block, kWordTextureMatrix0, desc.mTextureMatrix0, 4);
    PutShadowFloats(block, kWordTextureMatrix1, desc.mTextureMatrix1, 2);
    PutShadowVector(block, kWordSceneMin, desc.mSceneMin);
    PutShadowFloat(block, kWordCascadeSplitLambda, desc.mCascadeSplitLambda);
    PutShadowVector(block, kWordSceneMax, desc.mSceneMax);
    PutShadowFloat(block, kWordCascadeCount, static_cast<float>(desc.mCascadeCount));
    PutShadowFloat(block, kWordMinDepth, desc.mMinDepth);
    PutShadowFloat(block, kWordMaxDepth, desc.mMaxDepth);
    PutShadowFloat(block, kWordSoftness, desc.mSoftness);
    // Negative radii count as none here, unlike in ShadowReciprocal, which would pass their sign
    // on.
    PutShadowFloat(block, kWordInvRadius, desc.mRadius > 0.0f ? 1.0f / desc.mRadius : 0.0f);
    PutShadowFloat(block, kWordDistanceFalloff, desc.mDistanceFalloff);
    PutShadowFloat(block, kWordInvDeltaCosConeAngle, desc.mInvDeltaCosConeAngle);
    PutShadowFloat(block, kWordMomentBias, desc.mMomentBias * 0.001f);
    const float inverseCascades = ShadowReciprocal(static_cast<float>(desc.mCascadeCount));
    const float inverseResolution = desc.mResolution > 0 ? 1.0f / static_cast<float>(desc.mResolution) : 0.0f;
    // For 4 cascades of 1024 texels and array index 2, the scale is 1/4096 and the bias 0.5: each
    // cascade covers a quarter of the range and this one starts halfway.
    PutShadowFloat(block, kWordSDSMTexelScale, inverseCascades * inverseResolution);
    PutShadowFloat(block, kWordSDSMTexelBias, static_cast<float>(desc.mArrayIndex) * inverseCascades);
    PutShadowVector(block, kWordGridCellSize, desc.mGridCellSize);
    PutShadowFloat(block, kWordCosOuterAngle, desc.mCosOuterAngle);
    PutShadowFloat(block, kWordMapResolution, static_cast<float>(desc.mResolution));
    PutShadowFloat(block, kWordMapInvResolution, inverseResolution);
    PutShadowFloat(block, kWordMapResolution1, static_cast<float>(desc.mResolution1));
    PutShadowFloat(block, kWordMapInvResolution1,
                   desc.mResolution1 > 0 ? 1.0f / static_cast<float>(desc.mResolution1) : 0.0f);
    // From here on the words hold integers, not floats; the resolutions and the cascade count
    // above were converted to float first.
    PutShadowInt(block, kWordArrayIndex, desc.mArrayIndex);
    PutShadowInt(block, kWordGoboIndex, desc.mGoboIndex);
    // Unsigned arithmetic: a resolution of INT32_MIN wraps instead of overflowing.
    PutShadowInt(block, kWordMapTexelMax, static_cast<int32_t>(static_cast<uint32_t>(desc.mResolution) - 1u));
    PutShadowInt(block, kWordMSAACount, kShadowPlatformTier);
    PutShadowInt(block, kWordLightGroupMask, desc.mLightGroupMask);
    // Shifted by one so that -1, no tile, is written as 0 and tile 0 as 1.
    PutShadowInt(block, kWordLightTileIndex,
                 static_cast<int32_t>(static_cast<uint32_t>(desc.mLightTileIndex) + 1u));
}

void LightViewConstants::InitDefaults(uint32_t* block) {
    // Clearing has to come first, since the colours and the view matrix are written over the
    // zeros. The four shadow matrices stay all zero, not identity.
    std::memset(block, 0, static_cast<size_t>(kDefaultWords) * 4);
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    PutShadowFloats(block, kWordLightColor, opaqueBlack, 4);
    PutShadowFloats(block, kWordGutterColor, opaqueBlack, 4);
    PutShadowMatrix(block, kWordViewMatrix, Matrix4());
}
