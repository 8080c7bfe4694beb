// The three constant blocks every draw may bind (the camera block, parameter 0; the object
// block, parameter 3; the simple-primitive block of the utility effects, parameter 12), the
// engine-side descriptions they are filled from, and the fills.
//
// The structs below are the blocks word for word: each member sits at the 32-bit word the
// shaders read it from (its name is the shader's name), checked against the constant buffer
// layout table by the tests. Words no member names are padding the shaders never read; the
// fills leave them as they are (FillCameraConstantsDefaults zeroes the whole camera block).
// Matrices are stored as Matrix4 keeps them (row-major, row vectors), except the object block's
// world matrices, which are stored transposed as three rows.
//
// Invariants: sizeof(BufferCamera) is 180 words, BufferObject 80, BufferSimple 36; the fills
// write only finite values from finite inputs, except the animated-position inverse scale of an
// object whose bounds are flat on an axis (callers keep them non-degenerate).
//
// Lifetime: the blocks live in a frame's constant memory (EffectParameterSet::AddGroupForMask)
// or on the caller's stack. Threads: the fills are plain writes into memory the caller owns;
// they run on whichever thread builds the draw, reading the render configuration (main-thread
// data, unchanged while a frame is built) and the device's viewport size.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class GFXFrameContext;
class K4Texture;

struct BufferCamera {
    float sViewProjectionMatrix[16];
    float sTransposeViewZ[4];
    float sTanCameraHFOV;
    float sTanCameraVFOV;
    float sCameraNear;
    float sCameraFar;
    float sDecalFadeScale;
    float sDecalFadeBias;
    uint32_t mUnused26[2];
    float sExposure;
    float sExposedColorToBuffer;
    float sBufferToExposedColor;
    float sCameraAspectRatio;
    float sUnprojectDepthParam[2];
    float sInvGameSize[2];
    float sBackbufferSize[2];
    float sInvBackbufferSize[2];
    float sCameraPosition[3];
    float sSharpDetailFilter;
    float sViewport[4];
    float sProjectionMatrix[16];
    float sViewMatrix[16];
    float sInvViewMatrix[16];
    float sInvViewProjectionMatrix[16];
    float sPrevViewProjectionMatrix[16];
    float sViewToPrevViewMatrix[16];
    float sCameraFilterSize[2];
    float sRelativePresentationScale[2];
    float sCameraClipPlanes[4][4];
    float sCameraJitterOffset[4];
    float sHBAOBufferParams[2];
    float sInvertedDepth;
    float sCameraPostEnabled;
    int32_t sViewportInt[4];
    uint32_t sTargetSampleCount;
    uint32_t mUnused177[3];
};
static_assert(sizeof(BufferCamera) == 180 * 4);

struct BufferObject {
    float sWorldMatrix[3][4];
    float sPrevWorldMatrix[3][4];
    float sObjectScale[3];
    float sObjectAlpha;
    float sObjectDiffuseColor[3];
    float sObjectRimBumpDepth;
    float sObjectReflectionColor[3];
    float sObjectReflectionMipCount;
    float sEnlightenUVTransform[4];
    float sReflectionMatrix0[3];
    float sReflectionIntensityShadow;
    float sReflectionMatrix1[3];
    float sObjectBrushNearDetailBias;
    float sReflectionMatrix2[3];
    float sRecieveShadowsIntensity;
    float sObjectAnimatedPositionScale[3];
    float sObjectMaterialTime;
    float sObjectAnimatedPositionBias[3];
    float sObjectMaterialPrevTime;
    float sObjectAnimatedPositionInvScale[3];
    float sObjectBrushFarDetailBias;
    float sObjectAnimatedPositionInvBias[3];
    float sObjectBrushScale;
    float sObjectPrevAnimatedPositionScale[3];
    float sObjectBrushScaleByVertex;
    float sObjectPrevAnimatedPositionBias[3];
    uint32_t mUnused75;
    uint32_t sStencilRef;
    uint32_t sStencilMask;
    uint32_t mUnused78[2];
};
static_assert(sizeof(BufferObject) == 80 * 4);

struct BufferSimple {
    float sSimpleColor[4];
    float sClipPlane[4];
    float sTextureMatrix0[4];
    float sBoundsMin[3];
    float sScreenSpaceDepthScale;
    float sBoundsMax[3];
    float sScreenSpaceDepthOffset;
    float sTextureMatrix1[2];
    float sVisiblityThreshold;
    uint32_t mUnused23;
    float sPrimitiveParams[4];
    int32_t sCopyOffset[2];
    int32_t sCopySize[2];
    uint32_t sIndex;
    uint32_t mUnused33[3];
};
static_assert(sizeof(BufferSimple) == 36 * 4);

// The camera of one view, as FillCameraConstants reads it. The constructor gives identity
// matrices, far 1, aspect 16:9 and zero for everything else (the exposure value included:
// callers whose shaders read sExposure set it).
struct ViewCameraDesc {
    // x, y, width, height on the target, in pixels.
    int32_t mViewport[4] = {};
    // Taken over from the pass; the fill does not read it.
    uint64_t mPassValue = 0;
    Matrix4 mViewMatrix;
    Matrix4 mPrevViewMatrix;
    Matrix4 mProjectionMatrix;
    Matrix4 mPrevProjectionMatrix;
    Vector3 mPosition;
    // World-space planes (a, b, c, d); the first mClipPlaneCount are used (at most 4).
    float mClipPlanes[4][4] = {};
    uint32_t mClipPlaneCount = 0;
    // This frame's jitter x, y in pixels, then the previous frame's.
    float mJitter[4] = {};
    float mNear = 0.0f;
    float mFar = 1.0f;
    // Radians.
    float mHFOV = 0.0f;
    float mVFOV = 0.0f;
    float mAspectRatio = 1.7777778f;
    float mExposureValue = 0.0f;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    uint32_t mTargetSampleCount = 0;
    // The post effects run on this view's output (the HDR scale applies).
    bool mbPostEffects = false;
    // Depth runs from 1 at the near plane to 0 at the far plane.
    bool mbInvertedDepth = false;
};

// The per-object values of the object block. Reflection intensity, scale and shadow intensity
// matter only while the reflection colour is not 0.
struct ObjectParameters {
    // What the scene offers every object's reflections.
    struct SceneReflection {
        // The scene's reflection texture: null unless the scene's reflection switch is on and the
        // texture is loaded.
        K4Texture* mpTexture = nullptr;
        float mTint[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float mIntensity = 0.0f;
        float mShadowIntensity = 0.0f;
    };
    // The draw-flag bit an object with a reflection texture sets.
    static constexpr uint32_t kReflectionFlag = 0x2;

    // Chooses the reflection cube map: the probe's texture (its matrix becomes the reflection
    // matrix) when enabled and the probe has one, else the scene's when enabled. With a texture
    // it is marked used in context (null: no frame is being built), becomes binding, sets
    // kReflectionFlag in flags and gives the tint, intensity (intensity x the scene's), map
    // size, scale and shadow intensity; without one the reflection colour and its fourth value
    // are 0 and binding null.
    void SetReflection(GFXFrameContext* context, K4Texture*& binding, uint32_t& flags,
                       const SceneReflection& scene, K4Texture* probeTexture, const Matrix4* probeMatrix,
                       float intensity, bool enabled);

    // Not read by the fill (the world matrix is the fill's own argument).
    Matrix4 mObjectMatrix;
    Matrix4 mPrevWorldMatrix;
    Matrix4 mReflectionMatrix;
    Vector3 mObjectScale{1.0f, 1.0f, 1.0f};
    Vector3 mAnimatedBoundsMin;
    Vector3 mAnimatedBoundsMax;
    Vector3 mPrevAnimatedBoundsMin;
    Vector3 mPrevAnimatedBoundsMax;
    Vector3 mDiffuseColor;
    // Not read by the fill.
    float mUnreadValue = 1.0f;
    float mAlpha = 0.0f;
    float mRimBumpDepth = 0.0f;
    float mBrushScale = 0.0f;
    float mBrushNearDetailBias = 0.0f;
    float mBrushFarDetailBias = 0.0f;
    float mMaterialTime = 0.0f;
    float mPrevMaterialTime = 0.0f;
    float mReceiveShadowsIntensity = 0.0f;
    float mReflectionColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mReflectionIntensity = 1.0f;
    int32_t mReflectionMapSize = 0;
    float mReflectionScale = 1.0f;
    float mReflectionShadowIntensity = 1.0f;
    float mEnlightenUVTransform[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t mStencilRef = 0;
    uint32_t mStencilMask = 0;
    bool mbBrush = false;
    bool mbBrushByVertex = false;
};

// A simple utility primitive (lines, shapes, copies) for the simple-primitive block.
struct SimplePrimitiveParams {
    // A 2 x 2 texture-coordinate matrix and its translation.
    float mTextureMatrix0[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mTextureMatrix1[2] = {};
    Color mColor;
    float mClipPlane[4] = {};
    Vector3 mBoundsMin;
    Vector3 mBoundsMax;
    float mVisibilityThreshold = 0.0f;
    uint32_t mIndex = 0;
    int32_t mCopyOffset[2] = {};
    int32_t mCopySize[2] = {};
    float mScreenSpaceDepthScale = 1.0f;
    float mScreenSpaceDepthOffset = 0.0f;
    // Segments of a cone's circle; 0 for primitives that are no cone.
    uint32_t mSegmentCount = 0;
    // Not read by the fill.
    uint32_t mRingCount = 0;
    // Radians; half of it is clamped to 0..1.5707954.
    float mConeAngle = 0.0f;
    float mPrimitiveParam3 = 0.0f;

    // Texture matrix 0 = ((max.u - min.u) scale.u, 0, 0, (max.v - min.v) scale.v); texture
    // matrix 1 = (min.u scale.u + offset.u, min.v scale.v + offset.v).
    void SetTextureRect(const Vector2& uvMin, const Vector2& uvMax, const Vector2& scale,
                        const Vector2& offset);
};

// Fills every named word of the camera block from the description, with the device's scaled
// viewport size, the decal distance and HDR scale of the current quality level and the
// ambient-occlusion resolution pushed by the render preferences.
void FillCameraConstants(BufferCamera& block, const ViewCameraDesc& desc);
// The camera block of no camera: the view-projection matrix and the six matrices after it the
// identity, exposure, its two buffer scales and the inverted-depth word 1, sample count 1,
// every other word 0.
void FillCameraConstantsDefaults(BufferCamera& block);
// 1 / extent, the scale that maps one axis of a box onto 0..1; 0 for an axis the box does not
// span (a flat mesh, an empty box, or one so thin that the inverse overflows), so that every
// position on that axis maps to 0 and scale and bias take it back to the box's plane instead
// of spreading infinity or NaN through the constants. Target sizes take their inverses the same
// way (0 for a target without a size yet, or a collapsed one).
float RenderInverseExtent(float extent);

// Fills every named word of the object block from world and the parameters; the padding words
// are left as they are. An axis of the animated bounds without extent gets inverse scale and
// bias 0 (RenderInverseExtent).
void ObjectConstantsFill(BufferObject& block, const Matrix4& world, const ObjectParameters& parameters);
// A plain coloured primitive clipped by plane (a, b, c, d).
void SimpleConstantsFill(BufferSimple& block, const Color& color, const float plane[4]);
void SimpleConstantsFillFromParams(BufferSimple& block, const SimplePrimitiveParams& params);

// The smallest k >= 1 with 2^k >= size (1 for every size up to 2).
int32_t ReflectionMipCount(int32_t size);
