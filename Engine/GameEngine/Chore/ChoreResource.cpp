/*
 * Manages one resource of a chore: the object it refers to, its control curves and properties, and
 * its reading and writing. The object is either reached through the handle cache or embedded, in
 * which case it is stored right behind the resource's members. An embedded object's record carries
 * one lock and a non-purgable mark, taken by SetEmbedded or ReadEmbedded and given back by
 * ReleaseResourceHandle or by ending the embedding. Choosing a resource also derives its length
 * and makes sure its control curves exist. The members must be streamed before the embedded
 * object, because they hold the version and the flags that decide how it is read.
 */
#include "GameEngine/Chore/ChoreResource.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

namespace {

// The class that, in records older than version 2, stored an animation in place of its own data.
const Symbol kProceduralLookAtClass("Procedural_LookAt");

// Adds an empty KeyframedValue<float> control curve named name of kind, bounded to [0, 1],
// unless a value of that name exists (of any class or kind).
void AddDefaultCurve(Animation& control, const Symbol& name, uint32_t kind) {
    // An existing curve is left alone, so set-up can be repeated without losing edited keys.
    if (control.FindValue(name, nullptr, 0, 0) != nullptr) {
        return;
    }
    auto* curve = new (std::nothrow) KeyframedValue<float>();
    if (curve == nullptr) {
        return;
    }
    curve->mName = name;
    curve->SetValueKind(kind);
    curve->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode2;
    curve->mMinVal = 0.0f;
    curve->mMaxVal = 1.0f;
    AnimationValueInterfaceBase* value = static_cast<AnimatedValueInterface<float>*>(curve);
    // control owns the curve once AddValue accepts it. A refused one is still ours to delete.
    if (!control.AddValue(value)) {
        delete curve;
    }
}

// Reads a class name: a Symbol, or in a version 0 record a String whose Symbol is used. Null
// when it names no registered class.
MetaClassDescription* ReadClassName(MetaStream& stream, int32_t version) {
    // The caller passes the version already read from the record, as the two layouts cannot be
    // told apart here. A failed read also gives null, so callers treat it like an unknown class.
    Symbol name;
    if (version == 0) {
        String text;
        if (stream.SerializeString(&text) == 0 || stream.HasReadError()) {
            return nullptr;
        }
        name = Symbol(text.c_str());
    } else {
        stream.SerializeSymbol(&name);
        if (stream.HasReadError()) {
            return nullptr;
        }
    }
    return MetaClassDescription::FindByTypeSymbol(name);
}

} // namespace

void ChoreResource::Block::DescribeMeta(MetaClassBuilder<Block>& meta) {
    // mbSelected is described for reflection but kept out of the stream.
    meta.DefaultObjectFunctions()
        .Member<&Block::mStartTime>("mStartTime")
        .Member<&Block::mEndTime>("mEndTime")
        .Member<&Block::mbLoopingBlock>("mbLoopingBlock")
        .Member<&Block::mScale>("mScale")
        .Member<&Block::mbSelected>("mbSelected", MetaMemberFlag_NotSerialized);
}

ChoreResource::ChoreResource() = default;

ChoreResource::~ChoreResource() {
    // A look-at file shared by several chores outlives this resource: its key callbacks leave
    // these properties before they go.
    if (!mhObject.IsEmpty() && mhObject.IsLoaded() &&
        mhObject.GetTypeDescription() == GetMetaClassDescription<Procedural_LookAt>()) {
        // This needs the handle, so it comes before the release below. The IsLoaded test above
        // limits it to a look-at that is already in memory.
        if (auto* lookAt = static_cast<Procedural_LookAt*>(mhObject.GetObject())) {
            lookAt->ReleaseResourceProperties(&mResourceProperties);
        }
    }
    ReleaseResourceHandle();
}

AnimationValueInterfaceBase* ChoreResource::FindControlValue(const Symbol& name, int32_t kind) const {
    return mControlAnimation.FindValue(name, nullptr, kind, 0);
}

// Looks at the first block only. A first block at 1.5 gives 1.5. No blocks, or a first block at or
// before 0, gives 0, and the negated comparison sends a NaN there too.
float ChoreResource::GetStartTime() const {
    if (mBlocks.IsEmpty() || !(mBlocks[0].mStartTime > 0.0f)) {
        return 0.0f;
    }
    return mBlocks[0].mStartTime;
}

// Searches parent property sets as well and creates nothing, so it can be asked before
// GetEnabledRule without changing the properties.
bool ChoreResource::HasEnabledRule() {
    return mResourceProperties.ExistKey(Symbol(kEnabledRuleKey), true);
}

// Creates an empty rule when the key is absent here and in the parents. A key that exists but
// holds another class is not replaced, and the result is then null.
Rule* ChoreResource::GetEnabledRule() {
    const Symbol key(kEnabledRuleKey);
    Rule* rule = mResourceProperties.GetKeyValue<Rule>(key, true);
    if (rule == nullptr && !mResourceProperties.ExistKey(key, true)) {
        mResourceProperties.CreateKey(key, GetMetaClassDescription<Rule>());
        rule = mResourceProperties.GetKeyValue<Rule>(key, true);
    }
    if (rule != nullptr) {
        // Set on every fetch, so that a rule loaded with the properties carries the flag just like
        // one created above.
        rule->mFlags.mFlags |= Rule::kFlag_NoRuntimeSet;
    }
    return rule;
}

// Resources that do not come from a base chore give null even if their properties hold the key.
PerAgentClipResourceFilter* ChoreResource::GetClipFilter() {
    if ((mFlags.mFlags & kFlag_FromBaseChore) == 0) {
        return nullptr;
    }
    return mResourceProperties.GetKeyValue<PerAgentClipResourceFilter>(Symbol(kClipFilterKey), true);
}

// Null when neither the properties nor their parents hold a remap. Callers then use role names
// unchanged.
Map<String, String>* ChoreResource::GetAgentRemap() {
    return mResourceProperties.GetKeyValue<Map<String, String>>(Symbol(kAgentRemapKey), true);
}

// Lets go of the object. Agent resources are left as they are, and a second call finds the handle
// empty and does nothing, so an embedded object's lock is given back only once. mbEmbedded itself
// is not changed.
void ChoreResource::ReleaseResourceHandle() {
    if (mbIsAgentResource || mhObject.IsEmpty()) {
        return;
    }
    HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
    bool removeFromCache = false;
    if (mbEmbedded) {
        // Lock and mark are returned before the unload. A plainly referenced object skips all
        // this, as this class took no lock on it.
        info->ModifyLockCount(-1);
        info->SetNonPurgable(false);
        info->UnloadObject();
        // Records made by ReadEmbedded are uncached and have no cache entry to remove. An embedded
        // record that came from the cache does.
        removeFromCache = !info->IsUncached();
    }
    if (removeFromCache) {
        // The cache finds the record through the handle, so the handle is cleared only afterwards.
        HandleObjectCache::RemoveHandle(mhObject);
    }
    mhObject.Clear();
}

// Drops the object and the blocks. Name, length, flags, control curves and properties stay.
void ChoreResource::Reset() {
    ReleaseResourceHandle();
    mBlocks.ClearElements();
}

// Disabled resources are skipped, so their objects are not fetched here.
void ChoreResource::LoadAndLockResource() {
    if (!mbEnabled || mhObject.IsEmpty()) {
        return;
    }
    void* object = mhObject.GetObject();
    MetaClassDescription* type = mhObject.GetTypeDescription();
    if (object != nullptr && type != nullptr) {
        Meta::PerformOperation(object, type, nullptr, MetaOperation_LoadAndLockResources, nullptr);
    }
}

// The fallback for classes without a set-up operation of their own. It works from userData alone,
// which is why SetResource may call it with null for everything else.
int32_t ChoreResource::DefaultSetupChoreResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* resource = static_cast<ChoreResource*>(userData);
    if (resource != nullptr) {
        AddDefaultCurve(resource->mControlAnimation, Symbol("time"), 1);
        AddDefaultCurve(resource->mControlAnimation, Symbol("contribution"), 2);
    }
    return MetaOpResult_Succeed;
}

void ChoreResource::SetResource(const Symbol& name, MetaClassDescription* type, bool keepLength) {
    // Agent resources, embedded ones and those from a base chore keep the handle they have, and
    // for them only the name changes here.
    if (!mbIsAgentResource && !mbEmbedded && (mFlags.mFlags & kFlag_FromBaseChore) == 0) {
        ReleaseResourceHandle();
        ResourceAddress address;
        address.InitFromName(name);
        HandleObjectCache* cache = HandleObjectCache::Get();
        mhObject = cache != nullptr ? cache->GetHandle(address, type) : HandleBase();
    }
    mResName = name;
    // Keeping the length also skips the set-up, so no default curves are added on this path.
    if (keepLength) {
        return;
    }
    void* object = nullptr;
    MetaClassDescription* objectType = nullptr;
    if (!mhObject.IsEmpty()) {
        object = mhObject.GetObject();
        objectType = mhObject.GetTypeDescription();
    }
    if (object != nullptr && objectType != nullptr) {
        // Stays 0 when the object's class has no length operation.
        float length = 0.0f;
        if (MetaOperation getLength =
                MetaClassDescription::GetOperationSpecialization(objectType, MetaOperation_GetLength)) {
            getLength(object, objectType, nullptr, &length);
        }
        mResLength = length;
        MetaOperation setup =
            MetaClassDescription::GetOperationSpecialization(objectType, MetaOperation_SetupChoreResource);
        if (setup == nullptr) {
            setup = &DefaultSetupChoreResource;
        }
        // Implementations work from the resource alone.
        setup(nullptr, objectType, nullptr, this);
    } else if (!mbIsAgentResource) {
        mResLength = 0.0f;
        DefaultSetupChoreResource(nullptr, nullptr, nullptr, this);
    }
    // A chore is played through its master cut, so the cut's length counts: a chore of 10 with a
    // master cut of 8 gives 8. This needs the caller to have asked for the Chore type, and a null
    // type leaves the chore's own length.
    if (type == GetMetaClassDescription<Chore>() && (mFlags.mFlags & kFlag_FromBaseChore) == 0 &&
        objectType == GetMetaClassDescription<Chore>() && object != nullptr) {
        Chore* master = static_cast<Chore*>(object)->GetMasterCut();
        if (master != nullptr && master->mLength != mResLength) {
            mResLength = master->mLength;
        }
    }
}

// A name embeds the object the handle already holds, an empty name ends the embedding. Repeating
// either does nothing, which keeps the lock count at one.
void ChoreResource::SetEmbedded(const Symbol& name) {
    if (!name.IsEmpty()) {
        if (mbEmbedded) {
            return;
        }
        // Set before SetResource, which would otherwise release the handle and look the name up in
        // the cache.
        mbEmbedded = true;
        SetResource(name, nullptr, false);
        if (HandleObjectInfo* info = mhObject.GetHandleObjectInfo()) {
            info->ModifyLockCount(1);
            info->SetNonPurgable(true);
        }
        return;
    }
    if (!mbEmbedded) {
        return;
    }
    // The handle and the name stay, so the resource goes on referring to the same object without
    // holding it.
    mbEmbedded = false;
    if (HandleObjectInfo* info = mhObject.GetHandleObjectInfo()) {
        info->ModifyLockCount(-1);
        info->SetNonPurgable(false);
    }
}

int32_t ChoreResource::WriteEmbedded(MetaStream& stream) {
    MetaClassDescription* handleType = mhObject.GetTypeDescription();
    void* object = mhObject.GetObject();
    if (object == nullptr || handleType == nullptr) {
        return MetaOpResult_Error; // decided absent before the members; cannot happen here
    }
    MetaClassDescription* concrete = handleType;
    if (handleType->mpObjectFunctions != nullptr &&
        handleType->mpObjectFunctions->mpCastToConcreteObject != nullptr) {
        MetaClassDescription::CastToConcreteObject(handleType, object, concrete);
    }
    // The concrete class goes first and the handle's class second, the order in which ReadEmbedded
    // takes them.
    Symbol concreteName(concrete->mHash);
    Symbol handleName(handleType->mHash);
    stream.SerializeSymbol(&concreteName);
    stream.SerializeSymbol(&handleName);
    return Meta::SerializeThroughClass(object, concrete, stream);
}

// Expects the members to be read already, as mVersion selects the layout. Until the record is made
// the new object has no owner, so each failure after its creation has to deal with it and leave
// the handle empty.
int32_t ChoreResource::ReadEmbedded(MetaStream& stream) {
    MetaClassDescription* concrete = ReadClassName(stream, mVersion);
    if (concrete == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* handleType = ReadClassName(stream, mVersion);
    if (handleType == nullptr) {
        return MetaOpResult_Error;
    }
    // The record is typed with the handle's class and destroys the object through it, so only
    // a handle of the object's own class can hold it.
    if (handleType != concrete) {
        return MetaOpResult_Error;
    }
    void* object = MetaClassDescription::New(concrete);
    if (object == nullptr) {
        mhObject.Clear();
        return MetaOpResult_Failed;
    }
    int32_t result = MetaOpResult_Succeed;
    if (mVersion < 2 && concrete->mHash == kProceduralLookAtClass.GetCRC()) {
        // Old records stored an animation here: read and dropped, the object keeps its defaults.
        Animation dropped;
        // The old data must still be consumed, or whatever follows in the stream would be read
        // from the wrong position.
        result = Meta::SerializeThroughClass(&dropped, GetMetaClassDescription<Animation>(), stream);
        stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    } else {
        result = Meta::SerializeThroughClass(object, concrete, stream);
    }
    // The class's own serializer can report success although the stream ran into an error, so both
    // are checked.
    if (result == MetaOpResult_Succeed && stream.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (result != MetaOpResult_Succeed) {
        MetaClassDescription::Delete(concrete, object);
        mhObject.Clear();
        return result;
    }
    Chore* chore = concrete == GetMetaClassDescription<Chore>() ? static_cast<Chore*>(object) : nullptr;
    // A cut is tied to the chore this resource belongs to. mpChore is not among the streamed
    // members, so it has to be set before the read.
    if (chore != nullptr && (mFlags.mFlags & kFlag_Cut) != 0) {
        chore->SetBaseChorePointer(mpChore);
    }
    mhObject = HandleObjectCache::CreateUncachedInfo(mResName, object, handleType, true);
    HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
    if (info == nullptr || info->GetObjectPointer() != object) {
        // No record could be made: the object has no owner but this read.
        if (info == nullptr) {
            MetaClassDescription::Delete(concrete, object);
        }
        mhObject.Clear();
        return MetaOpResult_Failed;
    }
    if (chore != nullptr) {
        chore->SetOwnCacheRecord(info);
    }
    // The same pair SetEmbedded takes, so ReleaseResourceHandle can undo both cases alike.
    info->ModifyLockCount(1);
    info->SetNonPurgable(true);
    return MetaOpResult_Succeed;
}

int32_t ChoreResource::MetaSerialize(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    auto* resource = static_cast<ChoreResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (resource == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t mode = stream->GetMode();
    if (mode == MetaStream::eMetaStream_Write) {
        // Stamped before the members go out, so the record states the layout it is written in.
        resource->mVersion = kWriteVersion;
        // Whether the object follows is settled before the members say so.
        if (resource->mbEmbedded &&
            (resource->mhObject.IsEmpty() || resource->mhObject.GetObject() == nullptr)) {
            resource->mbEmbedded = false;
        }
    } else if (mode == MetaStream::eMetaStream_Read) {
        // Has to happen before the members are read: the release depends on the old mbEmbedded and
        // the old handle, and both are about to be overwritten.
        resource->ReleaseResourceHandle();
    } else {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (mode == MetaStream::eMetaStream_Write) {
        // The object follows directly behind the members, where the read below expects it.
        return resource->mbEmbedded ? resource->WriteEmbedded(*stream) : MetaOpResult_Succeed;
    }
    if (stream->HasReadError()) {
        return MetaOpResult_Error;
    }
    if (resource->mbEmbedded) {
        // The handle member of an embedded record names nothing loadable: the object follows.
        resource->mhObject.Clear();
        result = resource->ReadEmbedded(*stream);
        if (result != MetaOpResult_Succeed) {
            // Without its object the resource holds no lock to give back.
            resource->mbEmbedded = false;
            return result;
        }
    }
    // An agent resource plays through its agent and keeps no object, so whatever handle was read
    // is dropped.
    if (resource->mbIsAgentResource) {
        resource->mhObject.Clear();
    }
    return MetaOpResult_Succeed;
}

void ChoreResource::DescribeMeta(MetaClassBuilder<ChoreResource>& meta) {
    // The default member serialization is wrapped by MetaSerialize, which adds the embedded
    // object. mVersion and mbEmbedded must stay among the streamed members, as reading that object
    // depends on them.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &ChoreResource::MetaSerialize>()
        .Member<&ChoreResource::mVersion>("mVersion")
        .Member<&ChoreResource::mResName>("mResName")
        .Member<&ChoreResource::mResLength>("mResLength")
        .Member<&ChoreResource::mPriority>("mPriority")
        .Member<&ChoreResource::mFlags>("mFlags")
        .Member<&ChoreResource::mResourceGroup>("mResourceGroup")
        .Member<&ChoreResource::mhObject>("mhObject")
        .Member<&ChoreResource::mControlAnimation>("mControlAnimation")
        .Member<&ChoreResource::mBlocks>("mBlocks")
        .Member<&ChoreResource::mbNoPose>("mbNoPose")
        .Member<&ChoreResource::mbEmbedded>("mbEmbedded")
        .Member<&ChoreResource::mbEnabled>("mbEnabled")
        .Member<&ChoreResource::mbIsAgentResource>("mbIsAgentResource")
        .Member<&ChoreResource::mbViewGraphs>("mbViewGraphs")
        .Member<&ChoreResource::mbViewEmptyGraphs>("mbViewEmptyGraphs")
        .Member<&ChoreResource::mbViewProperties>("mbViewProperties")
        .Member<&ChoreResource::mbViewResourceGroups>("mbViewResourceGroups")
        .Member<&ChoreResource::mResourceProperties>("mResourceProperties")
        .Member<&ChoreResource::mResourceGroupInclude>("mResourceGroupInclude")
        .Member<&ChoreResource::mAAStatus>("mAAStatus");
}
