// LightViewConstants: the shader constant block "BufferShadow" through which every pass that
// applies or marks a shadow (deferred shadowed lights, the cascade, atlas, dynamic, static and
// traced shadow passes, the EVSM conversion) reads its light and shadow map. The caller
// describes the light in a LightViewConstantsDesc; Fill writes the block at the word places the
// shaders were compiled against (kWord* below).
//
// Every reciprocal written is 0 when its divisor is 0 (no infinities reach the shaders from
// data): the distance scale for an empty range, the SDSM texel scale for no cascades or no
// resolution, the inverse radius and the inverse resolutions.
//
// Threads: Fill is a pure function of the description and its camera; the main thread while the
// frame is built. InitDefaults runs once at start-up.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class Camera;

struct LightViewConstantsDesc {
    // The camera of the view being lit (its far clip scales the distance range; in view space
    // its view and projection place the light). Required.
    Camera* mpCamera = nullptr;
    Matrix4 mMatrices[4];
    Matrix4 mViewMatrix;
    // Texture transform: the first row pair, then the translation (the identity by default).
    float mTextureMatrix0[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mTextureMatrix1[2] = {};
    Vector3 mPosition;
    Vector3 mDirection;
    // The shadow map's rectangle: scale u, scale v, offset u, offset v (the whole map by
    // default).
    float mViewport[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    Vector3 mSceneMin;
    Vector3 mSceneMax;
    Vector3 mGridCellSize;
    float mLightColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mGutterColor[4] = {};
    float mIntensity = 0.0f;
    // 0: none.
    float mRadius = 0.0f;
    float mCosOuterAngle = 0.0f;
    // 1 / (cos inner - cos outer).
    float mInvDeltaCosConeAngle = 0.0f;
    float mDistanceFalloff = 0.0f;
    int32_t mResolution = 0;
    int32_t mResolution1 = 0;
    // The view-depth range mapped to 0 to 1.
    float mDistanceStart = 0.0f;
    float mDistanceEnd = 0.0f;
    // Texels.
    float mFilterRadius = 0.0f;
    float mSoftness = 0.0f;
    float mCascadeSplitLambda = 0.0f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 0.0f;
    // Thousandths.
    float mMomentBias = 0.0f;
    uint32_t mCascadeCount = 0;
    int32_t mArrayIndex = 0;
    int32_t mGoboIndex = 0;
    int32_t mLightGroupMask = 0;
    // -1: none.
    int32_t mLightTileIndex = -1;
    // Position and direction are world-space values passed as they are; otherwise they are
    // taken into the camera's view space.
    bool mbWorldSpace = false;
};

struct LightViewConstants {
    // The block's size in words and the word of each member.
    static constexpr int32_t kWords = 160;
    static constexpr int32_t kWordDirection = 0;
    static constexpr int32_t kWordLightIntensity = 3;
    static constexpr int32_t kWordPosition = 4;
    static constexpr int32_t kWordFilterRadius = 7;
    static constexpr int32_t kWordLightColor = 8;
    static constexpr int32_t kWordGutterColor = 12;
    static constexpr int32_t kWordMatrix0 = 16;
    static constexpr int32_t kWordViewMatrix = 80;
    static constexpr int32_t kWordViewport = 96;
    static constexpr int32_t kWordPCFKernel = 100;
    static constexpr int32_t kWordTextureMatrix0 = 116;
    static constexpr int32_t kWordTextureMatrix1 = 120;
    static constexpr int32_t kWordDistanceScale = 122;
    static constexpr int32_t kWordDistanceBias = 123;
    static constexpr int32_t kWordSceneMin = 124;
    static constexpr int32_t kWordCascadeSplitLambda = 127;
    static constexpr int32_t kWordSceneMax = 128;
    static constexpr int32_t kWordCascadeCount = 131;
    static constexpr int32_t kWordMinDepth = 132;
    static constexpr int32_t kWordMaxDepth = 133;
    static constexpr int32_t kWordSoftness = 134;
    static constexpr int32_t kWordInvRadius = 135;
    static constexpr int32_t kWordDistanceFalloff = 136;
    static constexpr int32_t kWordInvDeltaCosConeAngle = 137;
    static constexpr int32_t kWordMomentBias = 139;
    static constexpr int32_t kWordProjectedDirection = 140;
    static constexpr int32_t kWordSDSMTexelScale = 142;
    static constexpr int32_t kWordSDSMTexelBias = 143;
    static constexpr int32_t kWordGridCellSize = 144;
    static constexpr int32_t kWordCosOuterAngle = 147;
    static constexpr int32_t kWordMapResolution = 148;
    static constexpr int32_t kWordMapInvResolution = 149;
    static constexpr int32_t kWordMapResolution1 = 150;
    static constexpr int32_t kWordMapInvResolution1 = 151;
    static constexpr int32_t kWordArrayIndex = 152;
    static constexpr int32_t kWordGoboIndex = 153;
    static constexpr int32_t kWordMapTexelMax = 154;
    static constexpr int32_t kWordMSAACount = 155;
    static constexpr int32_t kWordLightGroupMask = 156;
    static constexpr int32_t kWordLightTileIndex = 157;
    // The words the default block covers (0 to 146).
    static constexpr int32_t kDefaultWords = 147;
    // The filter radius is clamped to [0, kMaxFilterRadius] texels.
    static constexpr float kMaxFilterRadius = 4.5f;

    // Writes the block (kWords words) from desc. The padding word 138 is left as it is, and so
    // is the projected direction (words 140, 141) for a world-space light. The light colour is
    // written whole, alpha (word 11) included: the block is fresh frame memory, and a word left
    // out would reach the shader as whatever the memory held.
    static void Fill(uint32_t* block, const LightViewConstantsDesc& desc);
    // Writes the default block's words 0 to 146: zero, but for light and gutter colours
    // (0, 0, 0, 1) and an identity view matrix. Words past 146 are left as they are.
    static void InitDefaults(uint32_t* block);
};
