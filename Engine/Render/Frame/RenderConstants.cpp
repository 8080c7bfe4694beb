/*
 * Turns engine-side descriptions of a view, an object or a utility primitive into the constant
 * blocks shaders read. The fills are plain one-way copies with derived values worked out on the
 * way, and they keep no state between calls. The camera fill also pulls in the device's scaled
 * viewport size and the render configuration, so those must be settled before it runs. For
 * objects, reflection selection comes first, because it writes parameters that the object fill
 * later reads. Sizes and extents are inverted through one shared helper that answers 0 where a
 * division would not give a usable number.
 */
#include "Render/Frame/RenderConstants.h"

#include "Core/Math/MathConstants.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kCurrentLevel = -2;
// Sizes relative to 1280 x 720.
constexpr float kInvReferenceWidth = 0.00078125f;
constexpr float kInvReferenceHeight = 0.0013888889f;
// Half the largest cone angle (just below a right angle).
constexpr float kMaxHalfConeAngle = 1.5707954f;

// The copy length comes from the matrix, not from out, whose array bound the compiler does not
// check. The destination must therefore have room for the whole matrix.
void StoreMatrix(float out[16], const Matrix4& m) {
    std::memcpy(out, m.mData, sizeof(m.mData));
}

// Row r of the block's 3 x 4 form is column r of m: (m0r, m1r, m2r, m3r).
void StoreTransposed3x4(float out[3][4], const Matrix4& m) {
    // Stopping at three rows drops column 3 of the matrix, which is (0, 0, 0, 1) for an affine
    // transform with row vectors. The translation, held in row 3, ends up as the fourth value of
    // each stored row.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r][c] = m(c, r);
        }
    }
}

void StoreVector(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// 1.0, 0.5 or 0.25 for the ambient-occlusion resolutions full, half and quarter.
float AmbientOcclusionScale(int32_t resolution) {
    // Full resolution has no case of its own: 0 and any value not listed take the default scale of
    // 1.
    switch (resolution) {
    case 1:
        return 0.5f;
    case 2:
        return 0.25f;
    default:
        return 1.0f;
    }
}

} // namespace

int32_t ReflectionMipCount(int32_t size) {
    // Starting at 1 means zero and negative sizes also return 1. A size of 256 gives 8 and 257
    // gives 9. The comparison is made in 64 bits because 2^31 does not fit in int32_t.
    int32_t k = 1;
    // 2^30 is the largest power below the int32 range; a size above it needs 31 levels.
    while (k < 31 && (int64_t{1} << k) < int64_t{size}) {
        ++k;
    }
    return k;
}

// Vectors are rows, so matrix products read left to right: view, then projection, then jitter.
// Padding words are not written here, so a block in fresh memory keeps whatever they held.
void FillCameraConstants(BufferCamera& block, const ViewCameraDesc& desc) {
    const float width = static_cast<float>(desc.mTargetWidth);
    const float height = static_cast<float>(desc.mTargetHeight);
    const float invWidth = RenderInverseExtent(width);
    const float invHeight = RenderInverseExtent(height);

    // The jitter moves the projected image by whole pixels' fractions; a target without a size
    // gets none.
    Matrix4 jitter;
    // Applied after the projection, this translation is multiplied by w and so survives the
    // perspective divide as the same screen offset at every depth. The sign of y is flipped on the
    // way.
    jitter.SetTranslation(Vector3(desc.mJitter[0] * invWidth, -(desc.mJitter[1] * invHeight), 0.0f));
    // The jittered projection replaces the description's own from here on, so the stored
    // projection, view-projection and inverse view-projection all agree with each other.
    const Matrix4 projection = desc.mProjectionMatrix * jitter;
    const Matrix4 viewProjection = desc.mViewMatrix * projection;
    const Matrix4 invView = desc.mViewMatrix.Inverse();

    StoreMatrix(block.sViewProjectionMatrix, viewProjection);
    // Column 2 of the view matrix: its dot product with a world position (x, y, z, 1) is the
    // view-space z, without a full matrix transform.
    for (int r = 0; r < 4; ++r) {
        block.sTransposeViewZ[r] = desc.mViewMatrix(r, 2);
    }
    // Despite the field names, these are twice the tangent of the half angle, which is the full
    // extent of the view at distance 1. A 90 degree angle gives 2, not 1.
    const float tanH = 2.0f * std::tan(desc.mHFOV * 0.5f);
    const float tanV = 2.0f * std::tan(desc.mVFOV * 0.5f);
    block.sTanCameraHFOV = tanH;
    block.sTanCameraVFOV = tanV;
    block.sCameraNear = desc.mNear;
    block.sCameraFar = desc.mFar;

    // Decals fade from 1 at nearEnd to 0 at the visible distance, over view depth in units of
    // far. A fade of no length (or no far plane) would divide by zero: such views fade nothing
    // in (scale and bias 0).
    const float decalDistance = RenderConfig::GetDecalVisibleDistance(kCurrentLevel);
    // The fade covers the last 2 units before the visible distance, but never starts before the
    // near plane. With distance 100 and far 1000 the length is 0.002, the scale -500 and the bias
    // 50: depth 98 gives -49 + 50 = 1 and depth 100 gives 0.
    const float nearEnd = std::max(decalDistance - 2.0f, desc.mNear);
    const float fadeLength = desc.mFar != 0.0f ? (decalDistance - nearEnd) / desc.mFar : 0.0f;
    if (fadeLength != 0.0f && std::isfinite(fadeLength)) {
        block.sDecalFadeScale = -1.0f / fadeLength;
        block.sDecalFadeBias = (decalDistance / desc.mFar) / fadeLength;
    } else {
        block.sDecalFadeScale = 0.0f;
        block.sDecalFadeBias = 0.0f;
    }

    const float exposure = std::exp2(desc.mExposureValue);
    if (desc.mbPostEffects) {
        // The HDR scale is folded into the exposure, and the two conversion words are reciprocals
        // of each other. With exposure value 1 and a scale of 4 they are 0.5, 0.25 and 4. The
        // scale is a divisor here, so it must not be 0.
        const float hdrScale = RenderConfig::GetHDRColorBufferScale();
        block.sExposure = exposure / hdrScale;
        block.sExposedColorToBuffer = 1.0f / hdrScale;
        block.sBufferToExposedColor = hdrScale;
    } else {
        block.sExposure = exposure;
        block.sExposedColorToBuffer = 1.0f;
        block.sBufferToExposedColor = 1.0f;
    }
    block.sCameraAspectRatio = desc.mAspectRatio;

    // Planes that meet leave no depth to unproject: both words 0 rather than a division by zero.
    const float depthRange = desc.mFar - desc.mNear;
    if (depthRange == 0.0f) {
        block.sUnprojectDepthParam[0] = 0.0f;
        block.sUnprojectDepthParam[1] = 0.0f;
    } else if (desc.mbInvertedDepth) {
        // Inverted depth is 1 minus standard depth, and these words absorb that change, so the
        // formula for standard depth below holds unchanged. Near 1 and far 101 give -0.01 and
        // 0.01.
        block.sUnprojectDepthParam[0] = 1.0f - desc.mFar / depthRange;
        block.sUnprojectDepthParam[1] = desc.mNear / depthRange;
    } else {
        // For stored depth d, view depth in units of far is word 1 / (d - word 0). Near 1 and far
        // 101 give 1.01 and -0.01: d = 0 yields 1/101, the near plane, and d = 1 yields 1, the far
        // plane.
        block.sUnprojectDepthParam[0] = desc.mFar / depthRange;
        block.sUnprojectDepthParam[1] = -desc.mNear / depthRange;
    }

    // Two sizes are in play: the device's scaled viewport, used for the inverse game size and the
    // ambient-occlusion buffer, and the description's target size, used for the other
    // size-dependent words. They need not be equal.
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    RenderDevice::GetScaledViewportSize(renderWidth, renderHeight);
    block.sInvGameSize[0] = RenderInverseExtent(static_cast<float>(renderWidth));
    block.sInvGameSize[1] = RenderInverseExtent(static_cast<float>(renderHeight));
    block.sBackbufferSize[0] = width;
    block.sBackbufferSize[1] = height;
    block.sInvBackbufferSize[0] = invWidth;
    block.sInvBackbufferSize[1] = invHeight;
    StoreVector(block.sCameraPosition, desc.mPosition);
    // tanH times far is the view's width at the far plane, so dividing by the target width gives
    // the footprint of one pixel there, here multiplied by 200.
    block.sSharpDetailFilter = tanH * 200.0f * desc.mFar * invWidth;
    // The viewport as fractions of the target; the same rectangle is stored in whole pixels near
    // the end of the block.
    block.sViewport[0] = static_cast<float>(desc.mViewport[0]) * invWidth;
    block.sViewport[1] = static_cast<float>(desc.mViewport[1]) * invHeight;
    block.sViewport[2] = static_cast<float>(desc.mViewport[2]) * invWidth;
    block.sViewport[3] = static_cast<float>(desc.mViewport[3]) * invHeight;

    StoreMatrix(block.sProjectionMatrix, projection);
    StoreMatrix(block.sViewMatrix, desc.mViewMatrix);
    StoreMatrix(block.sInvViewMatrix, invView);
    StoreMatrix(block.sInvViewProjectionMatrix, viewProjection.Inverse());
    // The previous matrices are used as the description gives them. No jitter is added here,
    // unlike for the current projection.
    StoreMatrix(block.sPrevViewProjectionMatrix, desc.mPrevViewMatrix * desc.mPrevProjectionMatrix);
    // Leads from current view space to world space and on into the previous view, so the order of
    // the product matters.
    StoreMatrix(block.sViewToPrevViewMatrix, invView * desc.mPrevViewMatrix);

    const float filterH = tanH * desc.mFar * 800.0f;
    const float filterV = tanV * desc.mFar * 800.0f;
    // A zero field of view makes the product 0, and the helper then stores 0 instead of infinity.
    block.sCameraFilterSize[0] = RenderInverseExtent(filterH);
    block.sCameraFilterSize[1] = RenderInverseExtent(filterV);
    // A 1920 x 1080 target gives 1.5 on both axes.
    block.sRelativePresentationScale[0] = width * kInvReferenceWidth;
    block.sRelativePresentationScale[1] = height * kInvReferenceHeight;

    // Capped at the four planes the block and the description hold, so a larger count cannot read
    // past the array.
    const uint32_t planeCount = std::min<uint32_t>(desc.mClipPlaneCount, 4);
    for (uint32_t i = 0; i < 4; ++i) {
        if (i < planeCount) {
            std::memcpy(block.sCameraClipPlanes[i], desc.mClipPlanes[i], sizeof(block.sCameraClipPlanes[i]));
        } else {
            // The plane (0, 0, 0, 1) evaluates to 1 for every point, so an unused slot has the
            // whole scene on its positive side. An all-zero plane would put every point exactly on
            // the boundary.
            block.sCameraClipPlanes[i][0] = 0.0f;
            block.sCameraClipPlanes[i][1] = 0.0f;
            block.sCameraClipPlanes[i][2] = 0.0f;
            block.sCameraClipPlanes[i][3] = 1.0f;
        }
    }
    // Copies all four values, this frame's and the previous frame's jitter, still in pixels rather
    // than in the scaled form used for the matrix.
    std::memcpy(block.sCameraJitterOffset, desc.mJitter, sizeof(block.sCameraJitterOffset));

    const float aoScale = AmbientOcclusionScale(RenderPreferenceValues::GetHBAOResolution());
    block.sHBAOBufferParams[0] = static_cast<float>(renderWidth) * aoScale;
    block.sHBAOBufferParams[1] = static_cast<float>(renderHeight) * aoScale;
    // This word is a sign, 1 or -1, whereas the post-effects word after it is a 1 or 0 flag.
    block.sInvertedDepth = desc.mbInvertedDepth ? 1.0f : -1.0f;
    block.sCameraPostEnabled = desc.mbPostEffects ? 1.0f : 0.0f;
    for (int i = 0; i < 4; ++i) {
        block.sViewportInt[i] = desc.mViewport[i];
    }
    block.sTargetSampleCount = desc.mTargetSampleCount;
}

void FillCameraConstantsDefaults(BufferCamera& block) {
    // Must come first, since the assignments below overwrite only the words whose default is not
    // 0.
    std::memset(&block, 0, sizeof(block));
    const Matrix4 identity;
    StoreMatrix(block.sViewProjectionMatrix, identity);
    StoreMatrix(block.sProjectionMatrix, identity);
    StoreMatrix(block.sViewMatrix, identity);
    StoreMatrix(block.sInvViewMatrix, identity);
    StoreMatrix(block.sInvViewProjectionMatrix, identity);
    StoreMatrix(block.sPrevViewProjectionMatrix, identity);
    StoreMatrix(block.sViewToPrevViewMatrix, identity);
    block.sExposure = 1.0f;
    block.sExposedColorToBuffer = 1.0f;
    block.sBufferToExposedColor = 1.0f;
    block.sInvertedDepth = 1.0f;
    block.sTargetSampleCount = 1;
}

float RenderInverseExtent(float extent) {
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0
    // along with zero and negative extents.
    if (!(extent > 0.0f)) {
        return 0.0f;
    }
    // A tiny positive extent such as 1e-39 passes the test above, yet its inverse exceeds the
    // float range and becomes infinity, so the result is checked too.
    const float inverse = 1.0f / extent;
    return std::isfinite(inverse) ? inverse : 0.0f;
}

void ObjectParameters::SetReflection(GFXFrameContext* context, K4Texture*& binding, uint32_t& flags,
                                     const SceneReflection& scene, K4Texture* probeTexture,
                                     const Matrix4* probeMatrix, float intensity, bool enabled) {
    K4Texture* texture = nullptr;
    // A probe texture takes precedence over the scene's. Without a probe matrix, or when the
    // scene's texture is used, mReflectionMatrix keeps its earlier value.
    if (enabled && probeTexture != nullptr) {
        texture = probeTexture;
        if (probeMatrix != nullptr) {
            mReflectionMatrix = *probeMatrix;
        }
    } else if (enabled) {
        texture = scene.mpTexture;
    }
    // Written before the null test so that a texture bound earlier is cleared when there is no
    // reflection.
    binding = texture;
    // Only the colour is reset. Intensity, scale and map size keep old values, but the zero colour
    // makes the reflection colour in the object block 0 regardless. The flag bit is not cleared
    // either, so callers must pass flags that do not already carry it.
    if (texture == nullptr) {
        for (float& c : mReflectionColor) {
            c = 0.0f;
        }
        return;
    }
    texture->TouchForFrame(context);
    flags |= kReflectionFlag;
    // Tint, intensity and shadow intensity come from the scene even when the texture is the
    // probe's.
    std::memcpy(mReflectionColor, scene.mTint, sizeof(mReflectionColor));
    mReflectionIntensity = intensity * scene.mIntensity;
    // The cube map's face size picks the mip count; the texture's values are taken as they are.
    mReflectionMapSize = static_cast<int32_t>(std::min<uint32_t>(texture->mWidth, 0x7FFFFFFF));
    mReflectionScale = 1.0f;
    mReflectionShadowIntensity = scene.mShadowIntensity;
}

// Reads the reflection fields, so SetReflection has to run before this for an object with
// reflections.
void ObjectConstantsFill(BufferObject& block, const Matrix4& world, const ObjectParameters& parameters) {
    const ObjectParameters& p = parameters;
    StoreTransposed3x4(block.sWorldMatrix, world);
    StoreTransposed3x4(block.sPrevWorldMatrix, p.mPrevWorldMatrix);
    StoreVector(block.sObjectScale, p.mObjectScale);
    block.sObjectAlpha = p.mAlpha;
    StoreVector(block.sObjectDiffuseColor, p.mDiffuseColor);
    block.sObjectRimBumpDepth = p.mRimBumpDepth;
    // The product is clamped at 0 because the square root of a negative number is NaN. The scale
    // is applied outside the root: colour 0.5, intensity 0.5 and scale 2 give sqrt(0.25) x 2 = 1.
    for (int i = 0; i < 3; ++i) {
        const float tinted = std::max(p.mReflectionColor[i] * p.mReflectionIntensity, 0.0f);
        block.sObjectReflectionColor[i] = std::sqrt(tinted) * p.mReflectionScale;
    }
    block.sObjectReflectionMipCount = static_cast<float>(ReflectionMipCount(p.mReflectionMapSize));
    std::memcpy(block.sEnlightenUVTransform, p.mEnlightenUVTransform, sizeof(block.sEnlightenUVTransform));
    // Each array receives one column of the upper 3 x 3 part, so a dot product with it yields one
    // component of the transformed direction. The matrix's translation is not passed on.
    for (int r = 0; r < 3; ++r) {
        block.sReflectionMatrix0[r] = p.mReflectionMatrix(r, 0);
        block.sReflectionMatrix1[r] = p.mReflectionMatrix(r, 1);
        block.sReflectionMatrix2[r] = p.mReflectionMatrix(r, 2);
    }
    block.sReflectionIntensityShadow = p.mReflectionShadowIntensity;
    block.sObjectBrushNearDetailBias = p.mBrushNearDetailBias * 10.0f;
    block.sRecieveShadowsIntensity = std::max(p.mReceiveShadowsIntensity, 0.0f);

    // Animated positions are stored in the bounds' unit box: scale and bias take them back out,
    // the inverses put them in.
    const Vector3 extent(p.mAnimatedBoundsMax.x - p.mAnimatedBoundsMin.x,
                         p.mAnimatedBoundsMax.y - p.mAnimatedBoundsMin.y,
                         p.mAnimatedBoundsMax.z - p.mAnimatedBoundsMin.z);
    StoreVector(block.sObjectAnimatedPositionScale, extent);
    block.sObjectMaterialTime = p.mMaterialTime;
    StoreVector(block.sObjectAnimatedPositionBias, p.mAnimatedBoundsMin);
    block.sObjectMaterialPrevTime = p.mPrevMaterialTime;
    const float inverse[3] = {RenderInverseExtent(extent.x), RenderInverseExtent(extent.y),
                              RenderInverseExtent(extent.z)};
    const float minimum[3] = {p.mAnimatedBoundsMin.x, p.mAnimatedBoundsMin.y, p.mAnimatedBoundsMin.z};
    // For an axis from -2 to 6 the scale is 8, the bias -2, the inverse scale 0.125 and the
    // inverse bias 0.25. Position 2 maps to 2 x 0.125 + 0.25 = 0.5, and 0.5 x 8 - 2 brings it back
    // to 2.
    for (int i = 0; i < 3; ++i) {
        block.sObjectAnimatedPositionInvScale[i] = inverse[i];
        block.sObjectAnimatedPositionInvBias[i] = inverse[i] == 0.0f ? 0.0f : -minimum[i] * inverse[i];
    }
    block.sObjectBrushFarDetailBias = p.mBrushFarDetailBias * 10.0f;
    // One word carries two values: the brush scale, halved and clamped to 0..0.5, and the brush
    // switch, which adds 0.5. A scale of 0.6 is stored as 0.3 without the switch and 0.8 with it.
    block.sObjectBrushScale =
        std::min(std::max(p.mBrushScale * 0.5f, 0.0f), 0.5f) + (p.mbBrush ? 0.5f : 0.0f);
    // The previous bounds need only the scale and bias that take positions out of the box; the
    // block has no inverse words for them.
    const Vector3 prevExtent(p.mPrevAnimatedBoundsMax.x - p.mPrevAnimatedBoundsMin.x,
                             p.mPrevAnimatedBoundsMax.y - p.mPrevAnimatedBoundsMin.y,
                             p.mPrevAnimatedBoundsMax.z - p.mPrevAnimatedBoundsMin.z);
    StoreVector(block.sObjectPrevAnimatedPositionScale, prevExtent);
    // The sense is reversed: the word is 0 when the by-vertex switch is on and 1 when it is off.
    block.sObjectBrushScaleByVertex = p.mbBrushByVertex ? 0.0f : 1.0f;
    StoreVector(block.sObjectPrevAnimatedPositionBias, p.mPrevAnimatedBoundsMin);
    block.sStencilRef = p.mStencilRef;
    block.sStencilMask = p.mStencilMask;
}

void SimpleConstantsFill(BufferSimple& block, const Color& color, const float plane[4]) {
    block.sSimpleColor[0] = color.r;
    block.sSimpleColor[1] = color.g;
    block.sSimpleColor[2] = color.b;
    block.sSimpleColor[3] = color.a;
    // plane must point to four readable floats, because the array bound in the parameter list is
    // not enforced.
    std::memcpy(block.sClipPlane, plane, sizeof(block.sClipPlane));
    // An identity 2 x 2 matrix with no translation leaves texture coordinates unchanged.
    block.sTextureMatrix0[0] = 1.0f;
    block.sTextureMatrix0[1] = 0.0f;
    block.sTextureMatrix0[2] = 0.0f;
    block.sTextureMatrix0[3] = 1.0f;
    block.sTextureMatrix1[0] = 0.0f;
    block.sTextureMatrix1[1] = 0.0f;
    StoreVector(block.sBoundsMin, Vector3());
    StoreVector(block.sBoundsMax, Vector3());
    block.sScreenSpaceDepthScale = 1.0f;
    block.sScreenSpaceDepthOffset = 0.0f;
    block.sVisiblityThreshold = 0.0f;
    block.sCopyOffset[0] = 0;
    block.sCopyOffset[1] = 0;
    block.sCopySize[0] = 0;
    block.sCopySize[1] = 0;
    block.sIndex = 0;
    // No cone: the segment term is only read by the cone primitive; 1 stands for its value
    // with no segments (rather than a division by zero).
    block.sPrimitiveParams[0] = 1.0f;
    // The sine and cosine of a zero half angle, matching what the parameter version below computes
    // for a default cone angle.
    block.sPrimitiveParams[1] = 0.0f;
    block.sPrimitiveParams[2] = 1.0f;
    block.sPrimitiveParams[3] = 0.0f;
}

// Takes from params what the shorter fill above sets to neutral constants. In the first primitive
// word, a cone of 4 segments gets 1 / cos(45 degrees), about 1.414.
void SimpleConstantsFillFromParams(BufferSimple& block, const SimplePrimitiveParams& params) {
    block.sSimpleColor[0] = params.mColor.r;
    block.sSimpleColor[1] = params.mColor.g;
    block.sSimpleColor[2] = params.mColor.b;
    block.sSimpleColor[3] = params.mColor.a;
    std::memcpy(block.sClipPlane, params.mClipPlane, sizeof(block.sClipPlane));
    std::memcpy(block.sTextureMatrix0, params.mTextureMatrix0, sizeof(block.sTextureMatrix0));
    StoreVector(block.sBoundsMin, params.mBoundsMin);
    block.sScreenSpaceDepthScale = params.mScreenSpaceDepthScale;
    StoreVector(block.sBoundsMax, params.mBoundsMax);
    block.sScreenSpaceDepthOffset = params.mScreenSpaceDepthOffset;
    block.sTextureMatrix1[0] = params.mTextureMatrix1[0];
    block.sTextureMatrix1[1] = params.mTextureMatrix1[1];
    block.sVisiblityThreshold = params.mVisibilityThreshold;
    // The cone's circle is a polygon of the segment count: 1 / cos(pi / n) pushes its
    // vertices out so its edges touch the circle. No segments: no cone (see above).
    block.sPrimitiveParams[0] =
        params.mSegmentCount != 0 ? 1.0f / std::cos(kPi / static_cast<float>(params.mSegmentCount)) : 1.0f;
    // The upper limit lies just below a right angle, which keeps the cosine above 0; negative
    // angles become 0.
    const float halfAngle = std::clamp(params.mConeAngle * 0.5f, 0.0f, kMaxHalfConeAngle);
    block.sPrimitiveParams[1] = std::sin(halfAngle);
    block.sPrimitiveParams[2] = std::cos(halfAngle);
    block.sPrimitiveParams[3] = params.mPrimitiveParam3;
    block.sCopyOffset[0] = params.mCopyOffset[0];
    block.sCopyOffset[1] = params.mCopyOffset[1];
    block.sCopySize[0] = params.mCopySize[0];
    block.sCopySize[1] = params.mCopySize[1];
    block.sIndex = params.mIndex;
}

// Maps coordinates 0..1 onto the rectangle, then applies scale and offset. With u from 0.25 to
// 0.75, scale 2 and offset 0.1, the factor is 1 and the translation 0.6, so 0 maps to 0.6 and 1 to
// 1.6. Swapping the corners mirrors the image.
void SimplePrimitiveParams::SetTextureRect(const Vector2& uvMin, const Vector2& uvMax, const Vector2& scale,
                                           const Vector2& offset) {
    mTextureMatrix0[0] = (uvMax.x - uvMin.x) * scale.x;
    mTextureMatrix0[1] = 0.0f;
    mTextureMatrix0[2] = 0.0f;
    mTextureMatrix0[3] = (uvMax.y - uvMin.y) * scale.y;
    mTextureMatrix1[0] = uvMin.x * scale.x + offset.x;
    mTextureMatrix1[1] = uvMin.y * scale.y + offset.y;
}
