// ActingOverridablePropOwner: the overridable acting properties that every acting object carries
// (resources, palettes, accent palettes, palette classes, style guides). Each owner keeps its own
// override set, whose parent is the override set of the object that contains it, so a key set on
// a style guide is seen by every class, palette and resource below it unless one of them sets the
// key itself.
//
// ActingResourceOwner adds the acting keys (thirteen keys known by their hashes, created in a
// fixed order) with typed accessors, and the operations on the acting resources a palette owns.
//
// Invariants: mpOverrides is null or a set owned by this object alone (taken from the pool
// "PropertySet", destroyed with the owner); mhParentProperties only refers to the containing
// object's set and never owns it. After a read and its second pass every owner has an override
// set linked to its parent.
//
// Stored form of the owner part: the uint32 marker 0xBEEFF00D, the flag word (bit 0x1: no keys of
// its own) and, unless bit 0x1 is set, the override set without its parents. An older form holds
// the bare set without marker and flags; it is recognised by the missing marker.
//
// Threads: main thread, like the style guides that own these objects.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class ActingResource;
class MetaStream;
class PropertySet;

// The tangent mode of an acting key (the tangent modes of animated values).
struct EnumeTangentModes : EnumBase {
    int32_t mVal = 4;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eTangentUnknown", 0}, {"eTangentStepped", 1}, {"eTangentKnot", 2},
        {"eTangentSmooth", 3},  {"eTangentFlat", 4},
    };
};
ENGINE_TYPE_NAME(EnumeTangentModes);

class ActingOverridablePropOwner : public WeakPointerID {
public:
    // mSerializationFlags bits.
    static constexpr uint32_t kSerialized_NoOverrides = 0x1;
    // The marker in front of the owner part of the stored form.
    static constexpr uint32_t kOverridesMarker = 0xBEEFF00D;

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent) : mhParentProperties(parent) {}
    // Copies the parent handle; a source with an override set gives the copy a set of its own,
    // linked to the parent and holding the source's keys (inherited ones included).
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner&) = delete;
    // Destroys the override set; the parent handle is released.
    ~ActingOverridablePropOwner() override;

    // The description of the object's most derived class.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    // The complete object this part belongs to.
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    // Makes an empty override set when there is none; with linkParent, a set parent that is not
    // yet a parent of the set (directly or through its parents) becomes one.
    void CreateOverrides(bool linkParent);
    // Drops every parent of the override set, stores parent and links it to an existing set.
    void SetParentProperties(const Handle<PropertySet>& parent);
    // CreateOverrides(true), then a handle to the override set; children use it as parent.
    Handle<PropertySet> GetOverridesHandle();
    // Copies this owner's overrides into target under newParent (see the .cpp for the rules on
    // the parent the target ends with).
    void CopyOverridesTo(ActingOverridablePropOwner& target, const Handle<PropertySet>& newParent);

    PropertySet* GetOverrides() const { return mpOverrides; }
    const Handle<PropertySet>& GetParentProperties() const { return mhParentProperties; }
    // Destroys the override set (it is made again when next needed).
    void DestroyOverrides();

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // Reading: links the override set to the parent. Always succeeds.
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ActingOverridablePropOwner>& meta);

    Flags mSerializationFlags;

private:
    // Adds mhParentProperties as a parent of the existing set unless it already is one.
    void LinkParent();

    PropertySet* mpOverrides = nullptr;
    Handle<PropertySet> mhParentProperties;
};
ENGINE_TYPE_NAME(ActingOverridablePropOwner);

// The thirteen acting keys, in creation order.
enum class ActingKey : int32_t {
    Priority,
    Key2,
    Key3,
    Key4,
    Range5,
    TangentMode,
    Range7,
    ResourceGroups,
    Range9,
    Range10,
    Range11,
    Range12,
    Key13,
    Count,
};

class ActingResourceOwner : public ActingOverridablePropOwner {
public:
    // One acting key: its hash, the class of its value and, for the scalar keys, the value a
    // typed reader answers when the key holds nothing of that class.
    struct KeyRow {
        uint64_t mHash;
        MetaClassDescription* (*mpType)();
        float mDefault;
    };
    static const KeyRow& GetKeyRow(ActingKey key);
    // The older key that held a palette's or resource's valid intensity range.
    static constexpr uint64_t kOlderIntensityRangeKey = 0x6C92A5EB51A06379ull;

    ActingResourceOwner() = default;
    explicit ActingResourceOwner(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {}
    ActingResourceOwner(const ActingResourceOwner& other) = default;

    // CreateOverrides(true), then the thirteen keys with default values of their classes, in
    // table order.
    void CreateActingKeys();

    // Scalar readers (through the set's parents) and writers (into the own set) of the int32
    // key 1, the float keys 2 to 4 and 13, and the tangent-mode key 6. A reader given a key of
    // another class answers that key's default.
    int32_t GetPriority();
    void SetPriority(int32_t value);
    float GetFloatKey(ActingKey key);
    void SetFloatKey(ActingKey key, float value);
    int32_t GetTangentMode();
    void SetTangentMode(int32_t value);
    // The range keys (5, 7, 9 to 12): the storage of the nearest holder's value, the key created
    // in the own set first when nothing holds it. Null for another key.
    TRange<float>* GetRangeKey(ActingKey key);
    ResourceGroups* GetResourceGroups();

    // The owned resources (palettes keep them in their mResourcePtrs).
    virtual DCArray<ActingResource*>& GetResourcePtrs() = 0;
    DCArray<ActingResource*>& GetResources() { return GetResourcePtrs(); }
    // Appends a resource whose parent is this owner's override set and points it at the
    // resource name (of class type: Chore or Animation; any other type leaves it empty).
    ActingResource* AddResource(const Symbol& name, MetaClassDescription* type);
    // Deletes every resource of that name, later ones moving down.
    void RemoveResource(const Symbol& name);
    ActingResource* FindResource(const Symbol& name);
    bool HasResource(const Symbol& name) { return FindResource(name) != nullptr; }

protected:
    // Deletes every resource, in array order (the owners' destructors).
    void DeleteAllResources();
    // Reads or writes the int32 count and the resource records (the palettes' stored form).
    int32_t SerializeResources(MetaStream& stream);
    // The owner part's second pass, then each resource's, each resource re-parented here.
    int32_t SecondPassWithResources(MetaStream& stream);
    // The LoadAndLockResources of every resource; the object's name for the debug text.
    int32_t LoadAndLockAllResources(const char* objectName);
};
ENGINE_TYPE_NAME(ActingResourceOwner);
