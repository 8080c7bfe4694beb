// The serialized form of a PropertySet and its other meta-operations: second pass, cache entry
// and exit, save, copy and delete requests, preload visits and equivalence; and the cache
// entries of embedded sets (sets held as key values).
//
// Stream form, after the members (mPropVersion, mPropertyFlags) and inside one block:
//   int32 N, N parent handles; int32 G, G groups of
//     { uint64 type Symbol (a String type name in version 0), int32 K,
//       K x { key Symbol (a String in version 0), the value as its class serializes it } };
//   with flag 0x400 a further set in this same form.
// Groups are written in ascending type-hash order and keys in ascending key-hash order, so the
// bytes depend only on the set's content.
//
// Nothing read is trusted: every count is bounded by the bytes left in the section, reading
// stops at the first stream error, and sets nested inside sets (values and trailing sets) are
// bounded in depth, so a hostile file ends in a failure result, never in a huge allocation or
// an exhausted stack.
#include "Meta/PropertySets/PropertySet.h"

#include "Containers/Templates/DCArray.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// How deep sets may nest inside sets being serialized on one thread (key values that are sets,
// trailing sets). Deeper data is refused: real files nest a few levels.
constexpr int32_t kMaxNestedSetDepth = 32;
thread_local int32_t tNestedSetDepth = 0;

class NestedSetScope {
public:
    NestedSetScope() : mbEntered(tNestedSetDepth < kMaxNestedSetDepth) {
        if (mbEntered) {
            ++tNestedSetDepth;
        }
    }
    ~NestedSetScope() {
        if (mbEntered) {
            --tNestedSetDepth;
        }
    }
    NestedSetScope(const NestedSetScope&) = delete;
    NestedSetScope& operator=(const NestedSetScope&) = delete;
    bool IsEntered() const { return mbEntered; }

private:
    bool mbEntered;
};

template <typename T>
using TempVector = std::vector<T, StdAllocator<T>>;

// Whether a value serializer's result lets reading or writing go on (a class that is never
// serialized takes no bytes in either direction).
bool IsValueResultGood(int32_t result) {
    return result == MetaOpResult_Succeed || result == MetaOpResult_Skipped;
}

// Serializes value (of type) as a key value: the class's own operation 74 or the default, with
// an unnamed member description.
int32_t SerializeValue(void* value, MetaClassDescription* type, MetaStream& stream) {
    MetaOperation serialize = Meta::GetOperation(type, MetaOperation_Serialize);
    if (serialize == nullptr || value == nullptr) {
        return MetaOpResult_Error;
    }
    MetaMemberDescription member;
    member.mpMemberType = type;
    return serialize(value, type, &member, &stream);
}

int32_t SerializeParentHandle(Handle<PropertySet>& handle, MetaStream& stream) {
    MetaClassDescription* type = GetMetaClassDescription<Handle<PropertySet>>();
    MetaOperation serialize = Meta::GetOperation(type, MetaOperation_Serialize);
    return serialize != nullptr ? serialize(&handle, type, nullptr, &stream) : MetaOpResult_Error;
}

// A version-0 type or key name.
bool ReadName(MetaStream& stream, String& text) {
    return stream.SerializeString(&text) != 0 && !stream.HasReadError();
}

// Waits until a save job still running for a set has completed (an empty slot returns at once).
void WaitForSaveJob(JobCallbackPtr& job) {
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->WaitIfSet(job, JobCallbacks::kMainQueue);
    }
}

} // namespace

int32_t PropertySet::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    NestedSetScope depth;
    if (!depth.IsEntered()) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        return set->WriteSerialized(description, member, *stream);
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    return set->ReadSerialized(description, member, *stream);
}

int32_t PropertySet::WriteSerialized(MetaClassDescription* description, MetaMemberDescription* member,
                                     MetaStream& stream) {
    mPropVersion = 2;
    if ((mPropertyFlags & ePropFlag_MadeNonPurgable) != 0) {
        if (mpHandleInfo != nullptr) {
            mpHandleInfo->SetNonPurgable(false);
        }
        mPropertyFlags &= ~static_cast<uint32_t>(ePropFlag_MadeNonPurgable);
    }
    // Whether the set made its own handle record belongs to this run of the program, not to
    // the file: the bit is left out of the stored flags (a reader keeps its own anyway).
    const uint32_t ownHandleBit = mPropertyFlags & ePropFlag_OwnsHandleInfo;
    mPropertyFlags &= ~static_cast<uint32_t>(ePropFlag_OwnsHandleInfo);
    const int32_t members = Meta::DefaultSerialize(this, description, member, &stream);
    mPropertyFlags |= ownHandleBit;
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    stream.BeginBlock();
    // A failed part still completes the block.
    int32_t result = WriteParents(stream) ? MetaOpResult_Succeed : MetaOpResult_Error;
    if (!WriteKeyGroups(stream)) {
        result = MetaOpResult_Error;
    }
    // A set flagged to carry a trailing set gets an empty one, so that what is written reads
    // back in the same form.
    if ((mPropertyFlags & ePropFlag_TrailingSet) != 0) {
        PropertySet trailing;
        if (MetaOp_Serialize(&trailing, description, nullptr, &stream) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    stream.EndBlock();
    return result;
}

bool PropertySet::WriteParents(MetaStream& stream) {
    // None for a runtime set; sets that are not files of their own (outside the cache) and sets
    // flagged not to be written are left out. Entries that do not load are written as they are.
    TempVector<Handle<PropertySet>> parents;
    if ((mPropertyFlags & ePropFlag_Runtime) == 0) {
        for (ParentInfo& entry : mParentList) {
            if (PropertySet* parent = LoadSet(entry.mhParent)) {
                const bool outsideCache = entry.mhParent.IsUncached() || (parent->mpHandleInfo != nullptr &&
                                                                          parent->mpHandleInfo->IsUncached());
                if (outsideCache ||
                    (parent->mPropertyFlags & (ePropFlag_NotWrittenAsParent | ePropFlag_Excluded)) != 0) {
                    continue;
                }
            }
            parents.push_back(entry.mhParent);
        }
    }
    int32_t parentCount = static_cast<int32_t>(parents.size());
    stream.SerializeInt32(&parentCount);
    bool ok = true;
    for (Handle<PropertySet>& parent : parents) {
        if (SerializeParentHandle(parent, stream) != MetaOpResult_Succeed) {
            ok = false;
        }
    }
    return ok;
}

bool PropertySet::WriteKeyGroups(MetaStream& stream) {
    // Keys with a value, grouped by class in ascending type-hash order.
    struct Group {
        MetaClassDescription* mpType;
        TempVector<KeyInfo*> mKeys;
    };
    TempVector<Group> groups;
    for (KeyInfo& key : mKeyMap) {
        MetaClassDescription* type = key.mValue.GetType();
        if (type == nullptr) {
            continue;
        }
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [type](const Group& group) { return group.mpType == type; });
        if (found == groups.end()) {
            groups.push_back(Group{type, {}});
            found = groups.end() - 1;
        }
        found->mKeys.push_back(&key);
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& left, const Group& right) { return left.mpType->mHash < right.mpType->mHash; });
    int32_t groupCount = static_cast<int32_t>(groups.size());
    stream.SerializeInt32(&groupCount);
    bool ok = true;
    for (Group& group : groups) {
        uint64_t typeHash = group.mpType->mHash;
        stream.SerializeUInt64(&typeHash);
        int32_t keyCount = static_cast<int32_t>(group.mKeys.size());
        stream.SerializeInt32(&keyCount);
        for (KeyInfo* key : group.mKeys) {
            Symbol name = key->mKeyName;
            stream.BeginDebugSymbol(&name, 0);
            stream.SerializeSymbol(&name);
            if (!IsValueResultGood(SerializeValue(key->mValue.GetValuePtr(), group.mpType, stream))) {
                ok = false; // the group is still completed
            }
            stream.EndDebugSymbol(&name);
        }
    }
    return ok;
}

int32_t PropertySet::ReadSerialized(MetaClassDescription* description, MetaMemberDescription* member,
                                    MetaStream& stream) {
    // Bits that belong to this run of the program, not to the file, keep their value.
    constexpr uint32_t kKeptBits = ePropFlag_RuntimeExternal | ePropFlag_OwnsHandleInfo;
    const uint32_t keptFlags = mPropertyFlags & kKeptBits;
    mPropVersion = 0;
    const int32_t members = Meta::DefaultSerialize(this, description, member, &stream);
    mPropertyFlags = (mPropertyFlags & ~kKeptBits) | keptFlags;
    if (mPropVersion > 2) {
        mPropVersion = 1;
    }
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    const bool names = mPropVersion == 0; // type and key names as text
    const bool handleNames = stream.GetStreamVersion() <= 4;

    // Every failure below still leaves the stream at the block's end, so that whoever reads
    // around the set stays in step.
    if (!stream.BeginBlock() || !ReadParents(stream, handleNames) || !ReadKeyGroups(stream, names)) {
        stream.EndBlock();
        return MetaOpResult_Error;
    }
    int32_t result = MetaOpResult_Succeed;
    if ((mPropertyFlags & ePropFlag_TrailingSet) != 0) {
        PropertySet trailing;
        if (MetaOp_Serialize(&trailing, description, nullptr, &stream) == MetaOpResult_Error) {
            result = MetaOpResult_Error;
        }
    }
    stream.EndBlock();
    LoadParentsOfStream(stream);
    return result;
}

bool PropertySet::ReadParents(MetaStream& stream, bool handleNames) {
    // Read completely before the list is replaced, so a bad list changes nothing. The list
    // grows as the handles arrive: in a compressed section the bytes left are only what the
    // section claims, so the count proves nothing.
    int32_t parentCount = 0;
    if (stream.SerializeInt32(&parentCount) != 4 || !stream.CountFits(parentCount, handleNames ? 4 : 8)) {
        return false;
    }
    DCArray<Handle<PropertySet>> parents;
    for (int32_t index = 0; index < parentCount; ++index) {
        Handle<PropertySet>* parent = parents.AppendDefault();
        if (parent == nullptr || SerializeParentHandle(*parent, stream) != MetaOpResult_Succeed ||
            stream.HasReadError()) {
            return false;
        }
    }
    // A child-list entry must not outlive the entry that made it: unlink before replacing.
    UnlinkAllParents();
    for (const Handle<PropertySet>& parent : parents) {
        InsertParentInfo(parent, false, nullptr, false);
    }
    return true;
}

bool PropertySet::ReadKeyGroups(MetaStream& stream, bool names) {
    int32_t groupCount = 0;
    if (stream.SerializeInt32(&groupCount) != 4 || !stream.CountFits(groupCount, names ? 8 : 12)) {
        return false;
    }
    for (int32_t g = 0; g < groupCount; ++g) {
        uint64_t typeHash = 0;
        if (names) {
            String typeName;
            if (!ReadName(stream, typeName)) {
                return false;
            }
            // Older tools wrote classes that have been renamed since under their old names.
            typeHash = Symbol(MetaClassDescription::MapLegacyTypeName(
                                  MetaClassDescription::NormalizeTypeName(typeName.c_str())))
                           .GetCRC();
        } else if (stream.SerializeUInt64(&typeHash) != 8) {
            return false;
        }
        int32_t keyCount = 0;
        if (stream.SerializeInt32(&keyCount) != 4 || !stream.CountFits(keyCount, names ? 4 : 8)) {
            return false;
        }
        // An unregistered class: the keys read so far stay.
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(typeHash);
        if (type == nullptr) {
            return false;
        }
        for (int32_t k = 0; k < keyCount; ++k) {
            Symbol name;
            if (names) {
                String text;
                if (!ReadName(stream, text)) {
                    return false;
                }
                name = Symbol(text);
            } else {
                stream.SerializeSymbol(&name);
                if (stream.HasReadError()) {
                    return false;
                }
            }
            stream.BeginDebugSymbol(&name, 0);
            // Found or created in the last key-creation target, as every key set here is.
            KeyInfo* key = nullptr;
            PropertySet* owner = nullptr;
            GetKeyInfo(name, &key, &owner, eKeyMode_Create);
            if (key == nullptr) {
                return false;
            }
            key->SetValue(owner, nullptr, type);
            if (key->mValue.GetType() != type ||
                !IsValueResultGood(SerializeValue(key->mValue.GetValuePtr(), type, stream)) ||
                stream.HasReadError()) {
                return false;
            }
            stream.EndDebugSymbol(&name);
        }
    }
    return true;
}

void PropertySet::LoadParentsOfStream(MetaStream& stream) {
    // Parents named by a resource are loaded now on the main thread, else as dependencies of
    // this stream's load.
    for (ParentInfo& entry : mParentList) {
        HandleObjectInfo* info = entry.mhParent.GetHandleObjectInfo();
        if (info == nullptr || info == HandleObjectCache::GetNullInfo() ||
            info->GetObjectName().GetCRC() == 0 || info->HasFlags(HandleObjectInfo::eLoaded)) {
            continue;
        }
        info->LoadOrQueue(&stream);
    }
}

int32_t PropertySet::MetaOp_SerializeSecondPass(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t members = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    if (set != nullptr && stream != nullptr && stream->GetMode() == MetaStream::eMetaStream_Read) {
        set->AttachToParents();
        PropertyValueVisit visit{stream, set};
        for (KeyInfo& key : set->mKeyMap) {
            MetaClassDescription* type = key.mValue.GetType();
            if (type == nullptr) {
                continue;
            }
            if (MetaOperation visitValue = MetaClassDescription::GetOperationSpecialization(
                    type, MetaOperation_VisitPropertyValue)) {
                visitValue(key.mValue.GetValuePtr(), type, nullptr, &visit);
            }
        }
    }
    return members == MetaOpResult_Succeed ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t PropertySet::MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    auto* set = static_cast<PropertySet*>(object);
    auto* entry = static_cast<HandleObjectInfo*>(userData);
    if (set != nullptr && entry != nullptr) {
        set->SetHandleInfo(entry);
        if (IsInfoCacheable(entry)) {
            set->RegisterEmbeddedSets(entry);
        }
    }
    return result;
}

int32_t PropertySet::MetaOp_RemoveFromCache(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    auto* set = static_cast<PropertySet*>(object);
    if (set == nullptr || set->mpHandleInfo == nullptr) {
        return result;
    }
    if (set->IsHandleInfoCacheable()) {
        set->UnregisterEmbeddedSets();
    }
    // A memory-only record is about to forget the object: the children lose this parent and
    // the set forgets the record.
    if (set->mpHandleInfo->HasFlags(HandleObjectInfo::eMemoryOnly)) {
        set->DetachChildren();
        set->mpHandleInfo = nullptr;
    }
    return result;
}

int32_t PropertySet::MetaOp_Save(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (set == nullptr || request == nullptr) {
        return MetaOpResult_Error;
    }
    PropertyValueLocationVisit visit{request->mpLocation.Get(), request->mName, request->mbCompress};
    for (KeyInfo& key : set->mKeyMap) {
        MetaClassDescription* type = key.mValue.GetType();
        if (type == nullptr) {
            continue;
        }
        if (MetaOperation visitValue = MetaClassDescription::GetOperationSpecialization(
                type, MetaOperation_VisitPropertyValueAtLocation)) {
            visitValue(key.mValue.GetValuePtr(), type, nullptr, &visit);
        }
    }
    if (!IsMainThread()) {
        return Meta::DefaultSave(object, description, member, userData);
    }
    // The write runs as a job; a save still running for this set is waited for first, and the
    // job record is let go when the job completes.
    auto onSaveDone = [](void* saved) { static_cast<PropertySet*>(saved)->mpSaveJob.Release(); };
    return Meta::SaveResourceAsync(object, description, request, &set->mpSaveJob, onSaveDone)
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

namespace {

// The set a record holds (without loading it), or null.
PropertySet* SetOfInfo(HandleObjectInfo* info) {
    if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(info->GetObjectPointer());
}

} // namespace

int32_t PropertySet::MetaOp_ReadFromLocation(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    if (PropertySet* source = SetOfInfo(request->mpSource)) {
        WaitForSaveJob(source->mpSaveJob);
    }
    return Meta::DefaultCopyResource(object, description, member, userData);
}

int32_t PropertySet::MetaOp_DeleteResource(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    if (PropertySet* set = SetOfInfo(request->mpInfo)) {
        WaitForSaveJob(set->mpSaveJob);
    }
    return Meta::DefaultDeleteResource(object, description, member, userData);
}

int32_t PropertySet::MetaOp_VisitResourceHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    if (set == nullptr) {
        return MetaOpResult_Succeed;
    }
    for (KeyInfo& key : set->mKeyMap) {
        MetaClassDescription* type = key.mValue.GetType();
        if (type != nullptr) {
            Meta::PerformOperation(key.mValue.GetValuePtr(), type, nullptr,
                                   MetaOperation_VisitResourceHandles, userData);
        }
    }
    return MetaOpResult_Succeed;
}

int32_t PropertySet::MetaOp_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* set = static_cast<PropertySet*>(object);
    auto* record = static_cast<MetaEquivalence*>(userData);
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    auto* other = static_cast<PropertySet*>(const_cast<void*>(record->mpOther));
    record->mbEqual = set != nullptr && other != nullptr && set->Equals(*other);
    return MetaOpResult_Succeed;
}

Symbol PropertySet::GetEmbeddedName(Symbol ownerName, Symbol keyName) {
    String text(static_cast<uint64_t>(ownerName.GetCRC()));
    text += "-";
    text += String(static_cast<uint64_t>(keyName.GetCRC()));
    text += " Embedded Properties";
    return Symbol(text);
}

void PropertySet::RegisterEmbeddedSets(HandleObjectInfo* entry) {
    if (entry == nullptr) {
        return;
    }
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    for (KeyInfo& key : mKeyMap) {
        PropertySet* embedded = key.mValue.GetPtr<PropertySet>();
        if (embedded == nullptr) {
            continue;
        }
        HandleBase cached = HandleObjectCache::SetCachedObject(
            GetEmbeddedName(entry->GetObjectName(), key.mKeyName), embedded, setType);
        HandleObjectInfo* info = cached.GetHandleObjectInfo();
        if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
            embedded->mpHandleInfo = info;
        }
        embedded->mPropertyFlags |= ePropFlag_Embedded;
    }
}

void PropertySet::UnregisterEmbeddedSets() {
    for (KeyInfo& key : mKeyMap) {
        PropertySet* embedded = key.mValue.GetPtr<PropertySet>();
        if (embedded == nullptr || embedded->mpHandleInfo == nullptr) {
            continue;
        }
        embedded->UnregisterEmbeddedSets();
        embedded->DetachChildren();
        HandleObjectInfo* info = embedded->mpHandleInfo;
        embedded->mpHandleInfo = nullptr;
        Meta::RemoveCachedInfo(info);
    }
}

int32_t PropertySet::MetaOp_KeyInfoObjectState(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* key = static_cast<KeyInfo*>(object);
    MetaClassDescription* type = key->mValue.GetType();
    if (type == nullptr) {
        return MetaOpResult_Skipped;
    }
    return Meta::PerformOperation(key->mValue.GetValuePtr(), type, nullptr, MetaOperation_ObjectState,
                                  userData);
}

// Every key runs, in ascending hash order; the map succeeds only when no key failed.
int32_t PropertySet::MetaOp_KeyMapObjectState(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* keys = static_cast<KeyMap*>(object);
    MetaClassDescription* keyType = GetMetaClassDescription<KeyInfo>();
    int32_t result = MetaOpResult_Succeed;
    for (KeyInfo& key : *keys) {
        if (Meta::PerformOperation(&key, keyType, nullptr, MetaOperation_ObjectState, userData) ==
            MetaOpResult_Error) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}
