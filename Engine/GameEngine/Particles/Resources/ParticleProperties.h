// ParticleProperties: the particle property resource ("particle" files). It holds named
// animations of particle properties over a particle's life, each of which may carry an
// embedded chore that animates the properties and a block of precomputed samples, and up to
// four baked textures the particle shaders sample.
//
// Stored form: the reflected members (mName, mTextureFlags, mTextureCount, mAnimations), then
// per animation its chore (flag bit 0) and its samples (flag bit 1), then the texture of every
// slot below mTextureCount whose bit is set in mTextureFlags.
//
// Invariants: an animation's mpPropertySamples is owned by the resource that holds the
// animation (never by the animation record, whose copies share the pointer), and is non-null
// only with flag bit 1; mhEmbeddedChore holds a lock and a cache record of its own name while
// the resource holds it; mpTextures[i] is non-null only with bit i of mTextureFlags. A copy
// deep-copies the samples and holds no textures (their bits cleared), so no two resources
// free one object. Main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Particles/Resources/ParticlePropertySamples.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class K4Texture;
class MetaStream;

class ParticleProperties {
public:
    static constexpr int32_t kTextureSlots = 4;
    static constexpr uint32_t kAnimFlag_Chore = 0x1;
    static constexpr uint32_t kAnimFlag_Samples = 0x2;

    struct AnimationParams {
        Vector3 mPositionMin;
        Vector3 mPositionMax;

        static void DescribeMeta(MetaClassBuilder<AnimationParams>& meta);
    };

    // One named animation. The record does not own its samples: copies share the pointer and
    // destroying a record leaves the samples to the owning resource.
    struct Animation {
        Symbol mName;
        AnimationParams mParams;
        Flags mDataFlags;
        ParticlePropertySamples* mpPropertySamples = nullptr;
        Handle<Chore> mhEmbeddedChore;

        static void DescribeMeta(MetaClassBuilder<Animation>& meta);
    };

    ParticleProperties();
    ParticleProperties(const ParticleProperties& other);
    ParticleProperties& operator=(const ParticleProperties& other);
    ~ParticleProperties();

    // Destroys every animation's samples, releases and unregisters every embedded chore,
    // releases the textures and empties the list; mTextureFlags becomes 0.
    void Clear();

    // The index of the first animation named name, -1 when none.
    int32_t FindAnimation(const Symbol& name) const;
    // The texture of slot 0..3 (null when absent or out of range).
    K4Texture* GetTexture(int32_t slot) const;

    // The cache name of the chore embedded in the animation named animationName: a number
    // unique to this resource for the run, ":" and the name's 64-bit value, ending in ".chore".
    String EmbeddedChoreName(const Symbol& animationName) const;

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static void DescribeMeta(MetaClassBuilder<ParticleProperties>& meta);

    String mName;
    K4Texture* mpTextures[kTextureSlots] = {};
    DCArray<Animation> mAnimations;
    Flags mTextureFlags;
    int32_t mTextureCount = kTextureSlots;
    // Unreflected; constructed, copied and destroyed with the resource.
    uint32_t mReserved = 0;

private:
    int32_t ReadParts(MetaStream& stream);
    int32_t WriteParts(MetaStream& stream);
    // Registers a chore just read for animation under its built name and locks it.
    bool AdoptChore(Animation& animation, Chore* chore);
    void ReleaseChore(Animation& animation);

    // The number the embedded chore names carry, taken from a per-run counter at construction.
    uint64_t mInstanceNumber;
};

ENGINE_TYPE_NAME(ParticleProperties);
ENGINE_TYPE_NAME_AS(ParticleProperties::AnimationParams, "ParticleProperties::AnimationParams");
ENGINE_TYPE_NAME_AS(ParticleProperties::Animation, "ParticleProperties::Animation");
