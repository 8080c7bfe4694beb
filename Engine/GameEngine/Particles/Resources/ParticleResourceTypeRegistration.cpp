/*
 * Builds the meta class descriptions of the particle property types by calling each one's getter
 * from a fixed table.
 */
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"

#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
// A type joins the registration by adding its getter here; the array and handle entries follow the
// types they are built on.
constexpr DescriptionGetter kParticleResourceTypes[] = {
    &GetMetaClassDescription<ParticleProperties::AnimationParams>,
    &GetMetaClassDescription<ParticleProperties::Animation>,
    &GetMetaClassDescription<DCArray<ParticleProperties::Animation>>,
    &GetMetaClassDescription<ParticlePropertySamples>,
    &GetMetaClassDescription<ParticleProperties>,
    &GetMetaClassDescription<Handle<ParticleProperties>>,
};

} // namespace

void RegisterParticleResourceTypes() {
    for (DescriptionGetter getter : kParticleResourceTypes) {
        // The returned description is not needed; the call is made for its effect of building it.
        getter();
    }
}
