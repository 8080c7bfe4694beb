/*
 * Classifies a play request once, by the class of its resource or as a bare event name, and
 * answers from the stored kind whether it can start. SetHandle and SetEventName each replace the
 * other's kind, so the last call decides what plays.
 */
#include "GameEngine/Sound/SoundSource.h"

#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventData.h"

void SoundSource::SetHandle(const HandleBase& handle) {
    MetaClassDescription* type = handle.IsEmpty() ? nullptr : handle.GetTypeDescription();
    uint32_t kind = eSoundSource_None;
    if (type == nullptr) {
        kind = eSoundSource_None;
    } else if (type == GetMetaClassDescription<SoundData>()) {
        kind = eSoundSource_Data;
    } else if (type == GetMetaClassDescription<SoundEventData>()) {
        kind = eSoundSource_EventData;
    } else if (type == GetMetaClassDescription<SoundEventSnapshotData>()) {
        kind = eSoundSource_SnapshotData;
    } else if (type == GetMetaClassDescription<SoundAmbienceDefinition>()) {
        kind = eSoundSource_Ambience;
    }
    // An event name set earlier stays in mEventName, but comparisons and IsEventName look at mKind
    // first and so ignore it.
    mKind = kind;
    mhResource = kind != eSoundSource_None ? handle : HandleBase();
}

void SoundSource::SetEventName(const SoundEventNameBase& name) {
    mhResource = HandleBase();
    mEventName = name;
    mNameKind = name.GetKind();
    mKind = eSoundSource_EventName;
}

bool SoundSource::operator==(const SoundSource& other) const {
    if (mKind != other.mKind) {
        return false;
    }
    if (mKind == eSoundSource_EventName) {
        return mEventName.mEventGuid == other.mEventName.mEventGuid;
    }
    return mhResource.GetHandleObjectInfo() == other.mhResource.GetHandleObjectInfo();
}

bool SoundSource::IsLoadedOfKind(uint32_t kind) const {
    // The kind is tested first, so asking about another kind does not reach GetObject, which may
    // load the resource.
    return mKind == kind && !mhResource.IsEmpty() && mhResource.GetObject() != nullptr;
}

bool SoundSource::IsPlayable() const {
    if (mKind == eSoundSource_None) {
        return false;
    }
    if (mKind == eSoundSource_EventName) {
        return IsEventName();
    }
    return IsLoadedOfKind(mKind);
}
