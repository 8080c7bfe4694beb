// ParticleBucketDesc: what decides which bucket an emitter's particles go to: geometry,
// sprite, properties resource, material, blend mode, lighting, layer and vertex-format flags.
// The emitter keeps one by value and changes it through its keys; the manager reuses a bucket
// whose description matches (Matches) and otherwise creates one from it.
//
// Invariant: a default description has sort mode 2 (by distance), geometry 1 (sprite), blend
// mode 1, mask test 1 (none), mbAuxFlag, mbDepthTest and mbNoInstancing set, and everything
// else zero, null or empty.
//
// Threads: main thread (the Ptr members count atomically).
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Render/Materials/BlendMode.h"

#include <cstdint>

class ParticleProperties;
class ParticleSprite;

struct ParticleBucketDesc {
    // Set when the emitter simulates in its own space: the block's matrices place the bucket.
    Ptr<ParticleSharedParams> mpLocalSpace;
    // Set while the bucket must serve this emitter alone (strips read subdivisions from it).
    Ptr<ParticleSharedParams> mpExclusive;
    int32_t mQualityLevel = 0;
    int32_t mSortMode = eParticleSortMode_ByDistance;
    int32_t mGeometryType = eParticleGeometry_Sprite;
    float mEffectVector0[2] = {0.0f, 0.0f};
    int32_t mRenderLayer = 0;
    int32_t mRenderLayerOffset = 0;
    float mEffectScalar = 0.0f;
    // 1..14; -1 takes the sprite's.
    int32_t mBlendMode = BlendMode::eBlendMode_Alpha;
    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
    Handle<PropertySet> mhMaterial;
    int32_t mLightEnvGroup = 0;
    int32_t mRenderMaskTest = eRenderMaskTest_None;
    Symbol mLightGroupName;
    Symbol mAffectorGroupName;
    bool mbExclusive = false;
    bool mbFormatFlagA = false;
    bool mbAuxFlag = true;
    bool mbEffectOptionA = false;
    bool mbAlphaSeparate = false;
    bool mbShadowCaster = false;
    bool mbShadowPass = false;
    float mEffectVector1[2] = {0.0f, 0.0f};
    bool mbDepthTest = true;
    bool mbNoInstancing = true;
    bool mbFormatFlagB = false;
    bool mbLit = false;

    // Whether a bucket made from other may take this description's particles. mpExclusive,
    // mEffectVector1 and mbExclusive take no part; the effect vectors match when their squared
    // distance is below 1e-6.
    bool Matches(const ParticleBucketDesc& other) const;
    // Clears the flags a loaded material decides for itself.
    void ClearMaterialFlags();
};

// Whether a geometry type draws its particles as a strip (the two strip types), which chains
// them in spawn order and gives the emitter a bucket of its own.
inline bool IsParticleStripGeometry(int32_t geometry) {
    return geometry == eParticleGeometry_Strip || geometry == eParticleGeometry_StripFacing;
}
