/*
 * Keeps up to three optional property sets per dialog object, serializes them, and maintains the
 * parents and state keys that go with them. A set is owned through its slot pointer, and a bit in
 * mFlags says that it is present; the flags are the reflected member, so they tell a reader which
 * sets follow in the stream. Writing and checksumming hide empty sets for the duration of the call
 * and then put them back. DlgObjectPropsOwner brings a set's parents in line with the wanted list
 * in the second pass of a read, and DlgStatePropKeyOwner remembers one key per index.
 */
#include "GameEngine/Dialog/Model/DlgObjectProps.h"

#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

namespace {

// Each kind is a single bit of mFlags. The order here is also the order of the sets in the stream,
// so changing it breaks the reading of existing data.
constexpr int32_t kKinds[3] = {DlgObjectProps::kUserProps, DlgObjectProps::kProductionProps,
                               DlgObjectProps::kToolProps};

bool IsKind(int32_t kind) {
    return kind == DlgObjectProps::kUserProps || kind == DlgObjectProps::kProductionProps ||
           kind == DlgObjectProps::kToolProps;
}

MetaClassDescription* PropsClass() {
    return GetMetaClassDescription<PropertySet>();
}

} // namespace

// --- DlgObjectProps ---------------------------------------------------------------------------

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) {
    *this = other;
}

// Deep copy: each set is cloned, and its bit is set because the source has the set, not because
// the source has the bit. Source flags 5 with only the set of bit 1 give 1 in the low three bits.
DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
    // ClearAll below would otherwise delete the very sets that are about to be copied.
    if (this == &other) {
        return *this;
    }
    ClearAll();
    for (int32_t kind : kKinds) {
        if (const PropertySet* source = other.FindProps(kind)) {
            PropertySet* copy = new PropertySet(*source);
            if (copy != nullptr) {
                *Slot(kind) = copy;
                mFlags.mFlags |= static_cast<uint32_t>(kind);
            }
        }
    }
    // Bits without a set (other than 1, 2 and 4) are carried as they are.
    mFlags.mFlags |= other.mFlags.mFlags & ~7u;
    return *this;
}

// Gives the address of the pointer so that callers can replace the set as well as read it. It is
// null for anything but a single kind, so a caller must check the kind or the result before
// dereferencing.
PropertySet** DlgObjectProps::Slot(int32_t kind) {
    switch (kind) {
    case kUserProps:
        return &mpUserProps;
    case kProductionProps:
        return &mpProductionProps;
    case kToolProps:
        return &mpToolProps;
    default:
        return nullptr;
    }
}

// Looks at the pointer and not at the flag, and never creates a set. The kind is checked first
// because Slot answers null for an unknown one.
PropertySet* DlgObjectProps::FindProps(int32_t kind) const {
    return IsKind(kind) ? *const_cast<DlgObjectProps*>(this)->Slot(kind) : nullptr;
}

// Creates the set on first use and marks it present, so a mere query should use FindProps. An
// unknown kind gives null and changes nothing.
PropertySet* DlgObjectProps::GetProps(int32_t kind) {
    PropertySet** slot = Slot(kind);
    if (slot == nullptr) {
        return nullptr;
    }
    if (*slot == nullptr) {
        *slot = new PropertySet();
        if (*slot == nullptr) {
            return nullptr;
        }
    }
    mFlags.mFlags |= static_cast<uint32_t>(kind);
    return *slot;
}

// Reads the flag alone. IsKind keeps out combined masks: kind 3 would otherwise count as present
// when either bit 1 or bit 2 is set.
bool DlgObjectProps::HasProps(int32_t kind) const {
    return IsKind(kind) && (mFlags.mFlags & static_cast<uint32_t>(kind)) != 0;
}

// Clears only the bits of the three kinds; other bits in mFlags survive.
void DlgObjectProps::ClearAll() {
    for (int32_t kind : kKinds) {
        PropertySet** slot = Slot(kind);
        delete *slot;
        *slot = nullptr;
        mFlags.mFlags &= ~static_cast<uint32_t>(kind);
    }
}

// Takes empty sets out of their slots without deleting them. All three pointers and the whole flag
// word are saved, so until RestoreSets runs, held is the only reference to a hidden set. With
// flags 7 and an empty set under bit 2, the flags read 5 in the meantime.
void DlgObjectProps::HideEmptySets(PropertySet* held[3], uint32_t& heldFlags) {
    heldFlags = mFlags.mFlags;
    for (int i = 0; i < 3; ++i) {
        PropertySet** slot = Slot(kKinds[i]);
        held[i] = *slot;
        if (*slot != nullptr && (*slot)->GetNumKeys(false) == 0) {
            *slot = nullptr;
            mFlags.mFlags &= ~static_cast<uint32_t>(kKinds[i]);
        }
    }
}

// Overwrites the slots without deleting what is in them, so no set may be created between
// HideEmptySets and this call: it would leak.
void DlgObjectProps::RestoreSets(PropertySet* const held[3], uint32_t heldFlags) {
    for (int i = 0; i < 3; ++i) {
        *Slot(kKinds[i]) = held[i];
    }
    mFlags.mFlags = heldFlags;
}

int32_t DlgObjectProps::MetaSerialize(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (props == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Every mode other than write is handled as a read.
    const bool writing = stream->GetMode() == MetaStream::eMetaStream_Write;
    PropertySet* held[3] = {};
    uint32_t heldFlags = 0;
    if (writing) {
        props->HideEmptySets(held, heldFlags);
    } else {
        // Sets present before a read are replaced by what the stream holds.
        props->ClearAll();
    }
    // The flags must go through first: on a read the loop below learns from them which sets the
    // stream holds.
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    for (int32_t kind : kKinds) {
        if (result != MetaOpResult_Succeed) {
            break;
        }
        if ((props->mFlags.mFlags & static_cast<uint32_t>(kind)) == 0) {
            continue;
        }
        // A read creates the set to fill. A write only looks it up, since creating one here would
        // be undone by RestoreSets; a bit without a set therefore makes the write fail.
        PropertySet* set = writing ? props->FindProps(kind) : props->GetProps(kind);
        if (set == nullptr) {
            result = MetaOpResult_Failed;
            break;
        }
        result = PropertySet::MetaOp_Serialize(set, PropsClass(), nullptr, userData);
    }
    // The loop leaves by break and not by return so that the hidden sets come back after a failure
    // too.
    if (writing) {
        props->RestoreSets(held, heldFlags);
    }
    return result == MetaOpResult_Succeed ? MetaOpResult_Succeed : result;
}

int32_t DlgObjectProps::MetaSecondPass(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    if (props == nullptr) {
        return MetaOpResult_Error;
    }
    // Works from the pointers instead of the flags. A failing set turns the result into an error,
    // but the remaining sets still get their second pass.
    int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    for (int32_t kind : kKinds) {
        if (PropertySet* set = props->FindProps(kind)) {
            if (PropertySet::MetaOp_SerializeSecondPass(set, PropsClass(), nullptr, userData) !=
                MetaOpResult_Succeed) {
                result = MetaOpResult_Error;
            }
        }
    }
    return result;
}

int32_t DlgObjectProps::MetaObjectState(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    if (props == nullptr) {
        return MetaOpResult_Error;
    }
    PropertySet* held[3] = {};
    uint32_t heldFlags = 0;
    // Hiding clears the bits as well as the pointers, and mFlags is itself part of the checksum,
    // so an object with an empty set and one with no set at all give the same state.
    props->HideEmptySets(held, heldFlags);
    int32_t result = Meta::DefaultObjectStateChecksum(object, description, member, userData);
    for (int32_t kind : kKinds) {
        if (PropertySet* set = props->FindProps(kind)) {
            if (Meta::PerformOperation(set, PropsClass(), nullptr, MetaOperation_ObjectState, userData) !=
                MetaOpResult_Succeed) {
                result = MetaOpResult_Error;
            }
        }
    }
    // Has to be reached on every path after HideEmptySets, which is why a failure above is only
    // recorded.
    props->RestoreSets(held, heldFlags);
    return result;
}

// The set pointers are not reflected, so the default operations see mFlags alone; the three
// operations registered here add the sets.
void DlgObjectProps::DescribeMeta(MetaClassBuilder<DlgObjectProps>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgObjectProps::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DlgObjectProps::MetaSecondPass>()
        .Operation<MetaOperation_ObjectState, &DlgObjectProps::MetaObjectState>()
        .Member<&DlgObjectProps::mFlags>("mFlags", MetaMemberFlag_DialogMember);
}

// --- DlgObjectPropsOwner ----------------------------------------------------------------------

void DlgObjectPropsOwner::SyncPropsParents(DlgObjectProps& props, int32_t kind) {
    // Removes the parents that are no longer wanted, then adds the missing ones. With parents A
    // and B and a wanted list of B and C, A goes, B stays attached and C is added.
    DCArray<Handle<PropertySet>> wanted;
    CollectPropsParents(kind, wanted);
    // FindProps is used because a set that does not exist has no parents to remove.
    if (PropertySet* set = props.FindProps(kind)) {
        // Parents that are no longer wanted go; the list is copied first as removal edits it.
        DCArray<Handle<PropertySet>> current;
        for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
            current.Push(entry.mhParent);
        }
        for (const Handle<PropertySet>& parent : current) {
            bool keep = false;
            for (const Handle<PropertySet>& want : wanted) {
                keep = keep || parent.Equals(want);
            }
            if (!keep) {
                set->RemoveParent(parent, 0, false);
            }
        }
    }
    // Leaving before GetProps avoids creating an empty set, and setting its flag, for an object
    // that wants no parents.
    if (wanted.IsEmpty()) {
        return;
    }
    PropertySet* set = props.GetProps(kind);
    if (set == nullptr) {
        return;
    }
    for (const Handle<PropertySet>& want : wanted) {
        // Skipping parents already present keeps repeated calls from adding them again.
        if (!set->IsMyParent(want, true)) {
            set->AddParent(want, false, false, false, false);
        }
    }
}

int32_t DlgObjectPropsOwner::MetaSerialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // The settings decide the parents that the second pass gives the props; have them present.
    auto* stream = static_cast<MetaStream*>(userData);
    if (result == MetaOpResult_Succeed && stream != nullptr) {
        Handle<DlgSystemSettings> settings = DlgSystemSettings::GetHandle();
        HandleObjectInfo* info = settings.GetHandleObjectInfo();
        // Loads only settings that are absent but obtainable. The outcome is not checked, so it
        // does not affect the result of serializing this object.
        if (info != nullptr && !settings.IsLoaded() && settings.IsLoadedOrLoadable()) {
            info->LoadOrQueue(stream);
        }
    }
    return result;
}

int32_t DlgObjectPropsOwner::MetaSecondPass(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    // Parents are attached before the default second pass so that the pass over mDlgObjectProps
    // already finds them on the sets. Streams being written leave the parents alone.
    if (object != nullptr && stream != nullptr && stream->GetMode() == MetaStream::eMetaStream_Read) {
        static_cast<DlgObjectPropsOwner*>(object)->SyncUserPropsParents();
    }
    return Meta::DefaultSerializeSecondPass(object, description, member, userData);
}

void DlgObjectPropsOwner::DescribeMeta(MetaClassBuilder<DlgObjectPropsOwner>& meta) {
    meta.Operation<MetaOperation_Serialize, &DlgObjectPropsOwner::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DlgObjectPropsOwner::MetaSecondPass>()
        .Member<&DlgObjectPropsOwner::mDlgObjectProps>("mDlgObjectProps");
}

// --- DlgStatePropKeyOwner ---------------------------------------------------------------------

const Symbol& DlgStatePropKeyOwner::GetStatePropKey(int32_t index) const {
    // A shared empty symbol lets a miss return a reference without inserting an entry for the
    // index.
    static const Symbol kEmpty;
    auto found = mStatePropKeys.find(index);
    return found != mStatePropKeys.end() ? found->second : kEmpty;
}

// The first key stored for an index stays: a later call with another base or suffix returns the
// stored key and ignores both arguments. A new key is the base symbol extended by the suffix.
const Symbol& DlgStatePropKeyOwner::AddStatePropKey(const Symbol& base, int32_t index, const String& suffix) {
    auto found = mStatePropKeys.find(index);
    if (found != mStatePropKeys.end()) {
        return found->second;
    }
    Symbol key = base;
    key.Concat(suffix.c_str());
    Symbol& stored = mStatePropKeys[index];
    stored = key;
    return stored;
}

// Takes every remembered key out of the given state. The index-to-key map is kept, so the same
// indices go on yielding the same keys.
void DlgStatePropKeyOwner::RemoveStatePropKeys(PropertySet& state) const {
    for (const auto& entry : mStatePropKeys) {
        state.RemoveKey(entry.second);
    }
}
