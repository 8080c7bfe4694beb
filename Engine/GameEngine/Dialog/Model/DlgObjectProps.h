// Per-object property sets of dialog objects and the run-time state keys an object derives from
// its own id.
//
// DlgObjectProps holds up to three property sets (user 1, production 2, tool 4); bit k of
// mFlags is set exactly while the set of kind k exists. Sets are made on demand and owned here.
// Empty sets are never written: the serializer leaves them out (and restores the object after
// writing). DlgObjectPropsOwner is the polymorphic base that carries them and names, through
// CollectPropsParents, the sets that must be their parents (the dialog-system settings decide,
// see DlgSystemSettings.h). DlgStatePropKeyOwner keeps run-time state keys by small index.
//
// Threads: main thread, or the loader thread that reads the dialog before it is published.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class DlgObjectProps {
public:
    static constexpr int32_t kUserProps = 1;
    static constexpr int32_t kProductionProps = 2;
    static constexpr int32_t kToolProps = 4;

    DlgObjectProps() = default;
    // Copies the sets that exist (each a new set with the same keys and parents).
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() { ClearAll(); }

    // The set of kind, made when missing; null for a kind other than 1, 2 or 4 (nothing changes)
    // or when no set can be had.
    PropertySet* GetProps(int32_t kind);
    // The set of kind when it exists, else null.
    PropertySet* FindProps(int32_t kind) const;
    bool HasProps(int32_t kind) const;
    // Destroys every set and clears its bit.
    void ClearAll();

    // 74: empty sets dropped for the call, mFlags, then each existing set (user, production,
    // tool); made when reading. 75: the sets' second passes. 15: the checksum of mFlags and the
    // non-empty sets.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgObjectProps>& meta);

    Flags mFlags;

private:
    PropertySet** Slot(int32_t kind);
    // Sets that hold no key of their own are taken out (and remembered in held) for a write.
    void HideEmptySets(PropertySet* held[3], uint32_t& heldFlags);
    void RestoreSets(PropertySet* const held[3], uint32_t heldFlags);

    PropertySet* mpUserProps = nullptr;
    PropertySet* mpProductionProps = nullptr;
    PropertySet* mpToolProps = nullptr;
};
ENGINE_TYPE_NAME(DlgObjectProps);

class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner() = default;

    // Appends the sets that must be the parents of this owner's props of kind.
    virtual void CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) = 0;

    // Makes the parents of props' set of kind exactly the collected ones (see the .cpp); an
    // empty list never makes a set.
    void SyncPropsParents(DlgObjectProps& props, int32_t kind);
    void SyncUserPropsParents() { SyncPropsParents(mDlgObjectProps, DlgObjectProps::kUserProps); }

    // 74: the members, then a load request of the dialog-system settings. 75: reading syncs the
    // user props' parents first.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgObjectPropsOwner>& meta);

    DlgObjectProps mDlgObjectProps;
};
ENGINE_TYPE_NAME(DlgObjectPropsOwner);

class DlgStatePropKeyOwner {
public:
    DlgStatePropKeyOwner() = default;
    DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) = default;
    DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) = default;
    virtual ~DlgStatePropKeyOwner() = default;

    // The key stored under index, or the empty Symbol.
    const Symbol& GetStatePropKey(int32_t index) const;
    // The key of index; when there is none yet it becomes base continued over suffix.
    const Symbol& AddStatePropKey(const Symbol& base, int32_t index, const String& suffix);
    // Removes every stored key from state.
    void RemoveStatePropKeys(PropertySet& state) const;

    Map<int, Symbol> mStatePropKeys;
};
