// The checks the particle property fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole "particle" file. It is read through the class's serialize operation;
// whatever the bytes, the read must end inside the section, and whatever it made must be
// destroyable. A resource that was read must hold samples exactly where an animation's flags
// say so, each block no larger than the input, an embedded chore exactly where they say so, and
// textures only in slots whose bits are set; its samples must answer at any time. Without
// textures it is then written, read back and written again: both writes must give the same
// bytes. Textures stream into the capped null device of the texture check.
#pragma once

#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/TextureFuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace particle_properties_fuzz {

inline int32_t Read(const Ptr<DataStream>& file, ParticleProperties& properties, const char*& failure) {
    return serialized_object_fuzz::ReadObject(
        file, &properties, GetMetaClassDescription<ParticleProperties>(), &ParticleProperties::MetaSerialize,
        &ParticleProperties::MetaSerializeSecondPass, failure);
}

inline std::vector<uint8_t> Write(ParticleProperties& properties) {
    return serialized_object_fuzz::WriteObject(&properties, GetMetaClassDescription<ParticleProperties>(),
                                               &ParticleProperties::MetaSerialize);
}

// Null when the invariants of a resource that was read hold.
inline const char* CheckLoaded(const ParticleProperties& properties, size_t inputSize) {
    for (int32_t index = 0; index < properties.mAnimations.GetSize(); ++index) {
        const ParticleProperties::Animation& animation = properties.mAnimations[index];
        const uint32_t flags = animation.mDataFlags.mFlags;
        const bool samples = (flags & ParticleProperties::kAnimFlag_Samples) != 0;
        if ((animation.mpPropertySamples != nullptr) != samples) {
            return "samples differ from the animation's flags";
        }
        if (samples) {
            const ParticlePropertySamples& block = *animation.mpPropertySamples;
            if (static_cast<uint64_t>(block.GetSampleCount()) * sizeof(ParticlePropertySample) > inputSize) {
                return "a sample block is larger than the input";
            }
            for (float t : {-1.0f, 0.0f, 0.5f, static_cast<float>(block.GetSampleCount()) + 3.0f}) {
                block.Sample(t);
            }
        }
        const bool chore = (flags & ParticleProperties::kAnimFlag_Chore) != 0;
        if ((animation.mhEmbeddedChore.GetObject() != nullptr) != chore) {
            return "an embedded chore differs from the animation's flags";
        }
    }
    for (int32_t slot = 0; slot < ParticleProperties::kTextureSlots; ++slot) {
        if (properties.GetTexture(slot) != nullptr && (properties.mTextureFlags.mFlags & (1u << slot)) == 0) {
            return "a texture sits in a slot whose bit is clear";
        }
    }
    return nullptr;
}

} // namespace particle_properties_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* ParticlePropertiesFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    RegisterParticleResourceTypes();
    texture_fuzz::EnsureDevice();
    int32_t result = 0;
    ParticleProperties properties;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, properties,
                                                                &particle_properties_fuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr; // a failed read only has to be destroyable
    }
    if (const char* broken = particle_properties_fuzz::CheckLoaded(properties, size)) {
        return broken;
    }
    if (properties.mTextureFlags.mFlags != 0) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(properties, &particle_properties_fuzz::Read,
                                                &particle_properties_fuzz::Write);
}
