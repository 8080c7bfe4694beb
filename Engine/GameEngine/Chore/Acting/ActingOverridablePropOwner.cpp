/*
 * Keeps an object's overrides in a PropertySet that is made on demand and parented to another set,
 * so a lookup falls back from the object's own keys to the parent's. The resource owner builds on
 * this with typed acting keys and a list of heap-allocated resources that it owns, each parented
 * to the owner's set; a value can thus come from the resource, its owner or the owner's parent.
 * Loading needs two passes: the first reads the sets unlinked, the second links the owner and then
 * its resources.
 */
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"

#include "Animation/KeyframedValue.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Memory/StdAllocator.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <iterator>
#include <vector>

// ======================= ActingOverridablePropOwner =======================

ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : WeakPointerID(other), mSerializationFlags(other.mSerializationFlags),
      mhParentProperties(other.mhParentProperties) {
    // The initialiser list has already copied the parent handle, so CreateOverrides(true) can link
    // the new set to it. The values are imported into a separate set because each owner deletes
    // its own.
    if (other.mpOverrides != nullptr) {
        CreateOverrides(true);
        if (mpOverrides != nullptr) {
            mpOverrides->ImportKeyValues(*other.mpOverrides, true, false, Handle<PropertySet>(), true, false);
        }
    }
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() {
    DestroyOverrides();
}

MetaClassDescription* ActingOverridablePropOwner::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ActingOverridablePropOwner>();
}

void ActingOverridablePropOwner::DestroyOverrides() {
    delete mpOverrides;
    // Null is how the other methods recognise that there is no set yet, so the pointer must not
    // outlive the delete.
    mpOverrides = nullptr;
}

// Does nothing without a set or a parent. The IsMyParent test makes repeated calls harmless, which
// matters because nearly every accessor below comes through here by way of CreateOverrides(true).
void ActingOverridablePropOwner::LinkParent() {
    if (mpOverrides != nullptr && !mhParentProperties.IsEmpty() &&
        !mpOverrides->IsMyParent(mhParentProperties, true)) {
        mpOverrides->AddParent(mhParentProperties, false, true, false, false);
    }
}

void ActingOverridablePropOwner::CreateOverrides(bool linkParent) {
    if (mpOverrides == nullptr) {
        mpOverrides = new PropertySet();
    }
    if (linkParent) {
        LinkParent();
    }
}

// The old parents go first, then LinkParent reads the handle just stored. Without a set only the
// handle is kept, and the next CreateOverrides(true) makes the link.
void ActingOverridablePropOwner::SetParentProperties(const Handle<PropertySet>& parent) {
    if (mpOverrides != nullptr) {
        mpOverrides->ClearParents(0);
    }
    mhParentProperties = parent;
    LinkParent();
}

// Creates the set if needed, so that a resource can be parented to it even when this owner
// overrides nothing yet.
Handle<PropertySet> ActingOverridablePropOwner::GetOverridesHandle() {
    CreateOverrides(true);
    Handle<PropertySet> handle;
    if (mpOverrides != nullptr) {
        mpOverrides->GetHandle(handle);
    }
    return handle;
}

// The target ends with the new parent when that one is usable; otherwise with its own single
// parent (several parents cannot be told apart, so it then ends without one).
void ActingOverridablePropOwner::CopyOverridesTo(ActingOverridablePropOwner& target,
                                                 const Handle<PropertySet>& newParent) {
    // The possible parents are collected before anything is changed, because clearing the target
    // below would lose them. With an unusable newParent and a target set that has two parents, two
    // candidates result and the target ends with none.
    std::vector<Handle<PropertySet>, StdAllocator<Handle<PropertySet>>> candidates;
    if (!newParent.IsEmpty() && PropertySet::LoadSet(newParent) != nullptr) {
        candidates.push_back(newParent);
    } else if (target.mpOverrides != nullptr) {
        for (const PropertySet::ParentInfo& entry : target.mpOverrides->GetParentList()) {
            candidates.push_back(entry.mhParent);
        }
    } else if (!target.mhParentProperties.IsEmpty()) {
        candidates.push_back(target.mhParentProperties);
    }

    // Copying onto itself must skip this branch, since Clear would wipe the values about to be
    // imported; only the parent is then replaced. A source without a set leaves the target without
    // one too.
    if (mpOverrides != nullptr && &target != this) {
        target.CreateOverrides(true);
        if (target.mpOverrides != nullptr) {
            target.mpOverrides->Clear(0);
            target.mpOverrides->ImportKeyValues(*mpOverrides, false, false, Handle<PropertySet>(), true,
                                                false);
            // If there is not exactly one candidate, nothing below touches the set again, so its
            // parents have to be gone by here.
            target.mpOverrides->ClearParents(0);
        }
    } else if (mpOverrides == nullptr) {
        target.DestroyOverrides();
    }

    target.mhParentProperties.Clear();
    if (candidates.size() == 1) {
        const Handle<PropertySet> parent = candidates.front();
        target.SetParentProperties(parent);
    }
}

// The stored form is a 4-byte marker, the described members (the flags) and then the property set,
// which is left out when the flags say there are no overrides. Data without the marker is read as
// a bare set.
int32_t ActingOverridablePropOwner::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* owner = static_cast<ActingOverridablePropOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (owner == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t mode = stream->GetMode();
    const bool writing = mode == MetaStream::eMetaStream_Write;
    const uint64_t start = stream->GetPos();
    owner->mSerializationFlags.mFlags = 0;
    // A set with no keys counts as no overrides, so an owner whose set exists only because a
    // getter created it writes just the marker and the flags.
    if (owner->mpOverrides == nullptr || owner->mpOverrides->GetKeyMap().empty()) {
        owner->mSerializationFlags.mFlags |= kSerialized_NoOverrides;
    }

    uint32_t marker = kOverridesMarker;
    const bool markerRead = stream->SerializeUInt32(&marker) == 4;
    bool hasMarker = true;
    if (writing || (markerRead && marker == kOverridesMarker)) {
        const int32_t members = Meta::DefaultSerialize(
            owner, GetMetaClassDescription<ActingOverridablePropOwner>(), nullptr, stream);
        if (members != MetaOpResult_Succeed) {
            return members;
        }
    } else {
        // The older form: a bare property set from the same position.
        hasMarker = false;
        owner->mSerializationFlags.mFlags = 0;
        // The four bytes taken for the marker belong to the set itself here. If the record starts
        // at position 100, the stream stands at 104 and has to go back to 100.
        stream->SetPos(start);
    }
    // When writing, this return also protects the code below from a null mpOverrides, because the
    // flag is set whenever there is no set.
    if (hasMarker && (owner->mSerializationFlags.mFlags & kSerialized_NoOverrides) != 0) {
        return markerRead || writing ? MetaOpResult_Succeed : MetaOpResult_Error;
    }

    // The set is written without its parents, which are put back afterwards. When reading, the set
    // stays unlinked until the second pass.
    if (writing) {
        owner->mpOverrides->ClearParents(0);
    } else {
        owner->CreateOverrides(false);
    }
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    const int32_t result = PropertySet::MetaOp_Serialize(owner->mpOverrides, setType, nullptr, stream);
    if (writing) {
        // Taken as a copy because SetParentProperties assigns its argument to mhParentProperties.
        // The link is restored before the result is returned, so a failed write does not leave the
        // owner without its parent.
        const Handle<PropertySet> parent = owner->mhParentProperties;
        owner->SetParentProperties(parent);
    }
    return result;
}

// Runs after MetaSerialize has read the owner and links the set to its parent. An owner stored
// without overrides gets an empty, linked set here.
int32_t ActingOverridablePropOwner::MetaSerializeSecondPass(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData) {
    auto* owner = static_cast<ActingOverridablePropOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (owner != nullptr && stream != nullptr && stream->GetMode() == MetaStream::eMetaStream_Read) {
        owner->CreateOverrides(true);
    }
    return MetaOpResult_Succeed;
}

// Only the flags are a described member. The set is streamed by MetaSerialize, and the parent
// handle is not registered, so whoever loads an owner has to supply the parent.
void ActingOverridablePropOwner::DescribeMeta(MetaClassBuilder<ActingOverridablePropOwner>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ActingOverridablePropOwner::mSerializationFlags>("mSerializationFlags")
        .Operation<MetaOperation_Serialize, &ActingOverridablePropOwner::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &ActingOverridablePropOwner::MetaSerializeSecondPass>();
}

// ======================= ActingResourceOwner =======================

namespace {

// The table below stores these functions instead of the descriptions themselves, so it can be
// constexpr and each description is fetched only when a key is created.
MetaClassDescription* ActingKeyInt() {
    return GetMetaClassDescription<int32_t>();
}
MetaClassDescription* ActingKeyFloat() {
    return GetMetaClassDescription<float>();
}
MetaClassDescription* ActingKeyRange() {
    return GetMetaClassDescription<TRange<float>>();
}
MetaClassDescription* ActingKeyTangent() {
    return GetMetaClassDescription<EnumeTangentModes>();
}
MetaClassDescription* ActingKeyGroups() {
    return GetMetaClassDescription<ResourceGroups>();
}

// The acting keys in creation order; the defaults are those of the scalar readers.
constexpr ActingResourceOwner::KeyRow kActingKeyRows[] = {
    {0x19E1083970E1804Dull, &ActingKeyInt, -9999.0f}, // "priority"
    {0x5252B0398028EEE7ull, &ActingKeyFloat, 0.25f},    {0x49AE373C8672B756ull, &ActingKeyFloat, -9999.0f},
    {0x5EAA376E1C28BFEBull, &ActingKeyFloat, -9999.0f}, {0xD07B6742C1C50C1Full, &ActingKeyRange, 0.0f},
    {0x8CD42C9E0BD6AD43ull, &ActingKeyTangent, 4.0f}, // eTangentFlat
    {0x151FE38B3A415A9Dull, &ActingKeyRange, 0.0f},     {0x89CC3329DF3EC278ull, &ActingKeyGroups, 0.0f},
    {0x54BF2651351D34B9ull, &ActingKeyRange, 0.0f},     {0x08A21C545508159Eull, &ActingKeyRange, 0.0f},
    {0x9525F5C22FC0F5D1ull, &ActingKeyRange, 0.0f},     {0x272FA01DF8115368ull, &ActingKeyRange, 0.0f},
    {0x38AA965019501AF9ull, &ActingKeyFloat, -1.0f},
};
// GetKeyRow uses the enum value as the row index, so a new key needs a row at the same place. This
// check catches a missing row but not two rows in the wrong order.
static_assert(std::size(kActingKeyRows) == static_cast<size_t>(ActingKey::Count));

// Has to agree with the types in the table, where rows 2, 3, 4 and 13 are float. It keeps the
// float accessors from reading or writing a key of another type.
bool IsActingFloatKey(ActingKey key) {
    return key == ActingKey::Key2 || key == ActingKey::Key3 || key == ActingKey::Key4 ||
           key == ActingKey::Key13;
}

bool IsActingRangeKey(ActingKey key) {
    return key == ActingKey::Range5 || key == ActingKey::Range7 || key == ActingKey::Range9 ||
           key == ActingKey::Range10 || key == ActingKey::Range11 || key == ActingKey::Range12;
}

// The value storage of key through the set's parents, created in the set when nothing holds it.
template <typename T>
T* EnsureActingKeyValue(PropertySet* set, const ActingResourceOwner::KeyRow& row) {
    if (set == nullptr) {
        return nullptr;
    }
    const Symbol name(row.mHash);
    if (T* value = set->GetKeyValue<T>(name, true)) {
        return value;
    }
    // A key that exists but gave no T holds another type. It is left alone and the caller gets
    // null; only a key that neither the set nor its parents have is created.
    if (!set->ExistKey(name, true)) {
        return static_cast<T*>(set->CreateKey(name, row.mpType()));
    }
    return nullptr;
}

} // namespace

// An index outside the table falls back to row 0, the priority row: ActingKey::Count is 13, which
// is not below 13, so it yields row 0.
const ActingResourceOwner::KeyRow& ActingResourceOwner::GetKeyRow(ActingKey key) {
    const auto index = static_cast<size_t>(key);
    return kActingKeyRows[index < std::size(kActingKeyRows) ? index : 0];
}

// Creates every key in the owner's own set. The table's defaults are not written; the scalar
// getters apply them when a lookup finds nothing.
void ActingResourceOwner::CreateActingKeys() {
    CreateOverrides(true);
    PropertySet* set = GetOverrides();
    if (set == nullptr) {
        return;
    }
    for (const KeyRow& row : kActingKeyRows) {
        set->CreateKey(Symbol(row.mHash), row.mpType());
    }
}

int32_t ActingResourceOwner::GetPriority() {
    CreateOverrides(true);
    const KeyRow& row = GetKeyRow(ActingKey::Priority);
    const int32_t* value =
        GetOverrides() != nullptr ? GetOverrides()->GetKeyValue<int32_t>(Symbol(row.mHash)) : nullptr;
    // Defaults are kept as float for all rows; -9999.0f converts exactly to -9999.
    return value != nullptr ? *value : static_cast<int32_t>(row.mDefault);
}

void ActingResourceOwner::SetPriority(int32_t value) {
    CreateOverrides(true);
    if (GetOverrides() != nullptr) {
        GetOverrides()->SetKeyValue(Symbol(GetKeyRow(ActingKey::Priority).mHash), value);
    }
}

float ActingResourceOwner::GetFloatKey(ActingKey key) {
    CreateOverrides(true);
    const KeyRow& row = GetKeyRow(key);
    // A key of another type yields its row's default whatever the set holds, so asking for the
    // tangent key gives 4.0.
    if (!IsActingFloatKey(key)) {
        return row.mDefault;
    }
    const float* value =
        GetOverrides() != nullptr ? GetOverrides()->GetKeyValue<float>(Symbol(row.mHash)) : nullptr;
    return value != nullptr ? *value : row.mDefault;
}

void ActingResourceOwner::SetFloatKey(ActingKey key, float value) {
    CreateOverrides(true);
    if (IsActingFloatKey(key) && GetOverrides() != nullptr) {
        GetOverrides()->SetKeyValue(Symbol(GetKeyRow(key).mHash), value);
    }
}

int32_t ActingResourceOwner::GetTangentMode() {
    CreateOverrides(true);
    const KeyRow& row = GetKeyRow(ActingKey::TangentMode);
    const EnumeTangentModes* value = GetOverrides() != nullptr
                                         ? GetOverrides()->GetKeyValue<EnumeTangentModes>(Symbol(row.mHash))
                                         : nullptr;
    return value != nullptr ? value->mVal : static_cast<int32_t>(row.mDefault);
}

void ActingResourceOwner::SetTangentMode(int32_t value) {
    CreateOverrides(true);
    if (GetOverrides() != nullptr) {
        EnumeTangentModes mode;
        // The number is wrapped in the enum type because the key is created and looked up as
        // EnumeTangentModes, not as a plain integer.
        mode.mVal = value;
        GetOverrides()->SetKeyValue(Symbol(GetKeyRow(ActingKey::TangentMode).mHash), mode);
    }
}

TRange<float>* ActingResourceOwner::GetRangeKey(ActingKey key) {
    CreateOverrides(true);
    return IsActingRangeKey(key) ? EnsureActingKeyValue<TRange<float>>(GetOverrides(), GetKeyRow(key))
                                 : nullptr;
}

ResourceGroups* ActingResourceOwner::GetResourceGroups() {
    CreateOverrides(true);
    return EnsureActingKeyValue<ResourceGroups>(GetOverrides(), GetKeyRow(ActingKey::ResourceGroups));
}

// The list owns the new resource, whose parent is this owner's set. Only a Chore or Animation type
// gives it an address; with any other type, null included, it is added without one, as
// SerializeResources does before reading a record into it.
ActingResource* ActingResourceOwner::AddResource(const Symbol& name, MetaClassDescription* type) {
    const Handle<PropertySet> parent = GetOverridesHandle();
    DCArray<ActingResource*>& resources = GetResourcePtrs();
    if (resources.GetSize() == resources.GetCapacity()) {
        const int32_t capacity = resources.GetCapacity();
        // Doubles the capacity but grows by at least 10: 0 becomes 10, 10 becomes 20, 20 becomes
        // 40.
        if (!resources.Reserve(capacity + (capacity > 10 ? capacity : 10))) {
            return nullptr;
        }
    }
    auto* resource = new ActingResource(parent);
    if (resources.Push(resource) == nullptr) {
        // The list did not take the pointer, so nothing else would free it.
        delete resource;
        return nullptr;
    }
    if (type == GetMetaClassDescription<Chore>() || type == GetMetaClassDescription<Animation>()) {
        ResourceAddress address;
        address.InitFromName(name);
        resource->mResource.SetResource(address, type);
    }
    return resource;
}

// Deletes every resource of that name, duplicates included, and closes the gaps in one pass. From
// A, X, B, X, removing X moves B to index 1, leaves kept at 2, and the loop at the end drops the
// last two slots. Null entries are kept.
void ActingResourceOwner::RemoveResource(const Symbol& name) {
    DCArray<ActingResource*>& resources = GetResourcePtrs();
    int32_t kept = 0;
    for (int32_t index = 0; index < resources.GetSize(); ++index) {
        ActingResource* resource = resources[index];
        if (resource != nullptr && resource->mResource.GetName() == name) {
            delete resource;
            continue;
        }
        resources[kept++] = resource;
    }
    while (resources.GetSize() > kept) {
        resources.RemoveElement(resources.GetSize() - 1);
    }
}

// Returns the first match, still owned by the list; the pointer dies with RemoveResource or
// DeleteAllResources.
ActingResource* ActingResourceOwner::FindResource(const Symbol& name) {
    for (ActingResource* resource : GetResourcePtrs()) {
        if (resource != nullptr && resource->mResource.GetName() == name) {
            return resource;
        }
    }
    return nullptr;
}

void ActingResourceOwner::DeleteAllResources() {
    DCArray<ActingResource*>& resources = GetResourcePtrs();
    for (ActingResource* resource : resources) {
        delete resource;
    }
    resources.ClearElements();
}

// Writes the count and then each resource. Reading appends to what the list already holds, and if
// a record fails, those added so far stay in the list.
int32_t ActingResourceOwner::SerializeResources(MetaStream& stream) {
    DCArray<ActingResource*>& resources = GetResourcePtrs();
    MetaClassDescription* type = GetMetaClassDescription<ActingResource>();
    int32_t count = resources.GetSize();
    if (stream.SerializeInt32(&count) != 4) {
        return MetaOpResult_Error;
    }
    if (stream.GetMode() == MetaStream::eMetaStream_Read) {
        // A resource record takes more than 8 bytes (marker, flags, resource, range), so the
        // count can never exceed the bytes left over 8.
        if (!stream.CountFits(count, 8)) {
            return MetaOpResult_Error;
        }
        for (int32_t index = 0; index < count; ++index) {
            ActingResource* resource = AddResource(Symbol(), nullptr);
            if (resource == nullptr) {
                return MetaOpResult_Failed;
            }
            const int32_t result = Meta::SerializeThroughClass(resource, type, stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    for (ActingResource* resource : resources) {
        const int32_t result = Meta::SerializeThroughClass(resource, type, stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t ActingResourceOwner::SecondPassWithResources(MetaStream& stream) {
    // The owner goes first, so that its set exists and is linked before the resources are parented
    // to it.
    const int32_t result = ActingOverridablePropOwner::MetaSerializeSecondPass(
        static_cast<ActingOverridablePropOwner*>(this), GetMetaClassDescription<ActingOverridablePropOwner>(),
        nullptr, &stream);
    MetaClassDescription* type = GetMetaClassDescription<ActingResource>();
    MetaOperation secondPass = Meta::GetOperation(type, MetaOperation_SerializeSecondPass);
    for (ActingResource* resource : GetResourcePtrs()) {
        if (resource == nullptr) {
            continue;
        }
        if (secondPass != nullptr) {
            secondPass(resource, type, nullptr, &stream);
        }
        // Comes after the resource's own second pass and replaces whatever parent that pass linked
        // with the owner's set.
        resource->SetParentProperties(GetOverridesHandle());
    }
    return result;
}

// A failure does not stop the loop, so the remaining resources are still loaded and locked; the
// result is an error if at least one failed. An empty list succeeds.
int32_t ActingResourceOwner::LoadAndLockAllResources(const char* objectName) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    MetaOperation load = Meta::GetOperation(type, MetaOperation_LoadAndLockResources);
    bool all = true;
    for (ActingResource* resource : GetResourcePtrs()) {
        if (resource == nullptr || load == nullptr) {
            continue;
        }
        if (load(&resource->mResource, type, nullptr, nullptr) != MetaOpResult_Succeed) {
            // "\"%s\": Failed to load all dependent resources.\n" would be printed here; debug
            // printing is empty in this build.
            (void)objectName;
            all = false;
        }
    }
    return all ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// ======================= ActingResource =======================

void ActingResource::CopyTo(ActingResource& target, const Handle<PropertySet>& newParent) {
    // Overrides and parent follow the rules of CopyOverridesTo, so the target's own single parent
    // survives when newParent is not usable. The resource and its range are plainly assigned.
    CopyOverridesTo(target, newParent);
    target.mResource = mResource;
    target.mValidIntensityRange = mValidIntensityRange;
}

void ActingResource::DescribeMeta(MetaClassBuilder<ActingResource>& meta) {
    meta.DefaultObjectFunctions()
        .Base<ActingOverridablePropOwner>()
        .Member<&ActingResource::mResource>("mResource", MetaMemberFlag_DialogMember)
        .Member<&ActingResource::mValidIntensityRange>("mValidIntensityRange");
}
