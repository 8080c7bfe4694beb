#include "Meta/Types/SoundDescriptions.h"

void Footsteps2FootstepBank::DescribeMeta(MetaClassBuilder<Footsteps2FootstepBank>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Footsteps2FootstepBank::mEventName>("mEventName")
        .Member<&Footsteps2FootstepBank::mMaterialMap>("mMaterialMap");
}

void SoundAmbienceEventContext::DescribeMeta(MetaClassBuilder<SoundAmbienceEventContext>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&SoundAmbienceEventContext::mEventname>("mEventname")
        .Member<&SoundAmbienceEventContext::mPlayChance>("mPlayChance")
        .Member<&SoundAmbienceEventContext::mSilentTimeRange>("mSilentTimeRange")
        .Member<&SoundAmbienceEventContext::mPlayTimeRange>("mPlayTimeRange")
        .Member<&SoundAmbienceEventContext::mVolumeRangedB>("mVolumeRangedB")
        .Member<&SoundAmbienceEventContext::mVolumeFadeTimeRange>("mVolumeFadeTimeRange");
}

void RegisterSoundTypes() {
    // Maps describe their key type only when they first need it; data may name the material on
    // its own, so it is built here too.
    GetMetaClassDescription<SoundFootstepsEnumMaterial>();
    GetMetaClassDescription<Footsteps2FootstepBank>();
    GetMetaClassDescription<SoundEventName<2>>();
    // Ambience definitions name their event contexts by type.
    GetMetaClassDescription<SoundAmbienceEventContext>();
}
