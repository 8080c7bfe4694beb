// The dialog-system settings resource ("dialog_system_settings.dss"): two object property maps
// that decide which property sets become the parents of a dialog object's user props (kind 1)
// and production props (kind 2). Each map is an ordered list of groups; a group names a
// property set and the category of dialog objects it applies to: 1000 every node, child and
// folder, 1001 every node, 1002 every child, 1003 every folder, 1 to 19 the nodes of one class,
// 100 to 107 the children of one class.
//
// Invariants: a map owns its groups; group ids come from the map's generator, are kept across
// writes and reads, and a group read with id -1 is numbered anew. A map is written sorted by the
// Symbol of its sets' names with duplicates dropped (the map itself is rebuilt that way).
//
// Threads: main thread; the settings load requested while a dialog is read on a loader thread
// is queued with that read.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/UID.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <cstdint>

class DlgNode;
class DlgChild;
class ResourceConcreteLocation;

class DlgObjectPropsMap : public UID::Generator {
public:
    static constexpr int32_t kCategoryAll = 1000;
    static constexpr int32_t kCategoryAllNodes = 1001;
    static constexpr int32_t kCategoryAllChildren = 1002;
    static constexpr int32_t kCategoryFolders = 1003;

    class GroupDefinition : public UID::Owner {
    public:
        GroupDefinition() = default;
        GroupDefinition(const GroupDefinition&) = default;
        GroupDefinition& operator=(const GroupDefinition&) = default;

        MetaClassDescription* GetObjectMetaClassDescription() override;
        static void DescribeMeta(MetaClassBuilder<GroupDefinition>& meta);

        // Groups order by the Symbol of their property set's name (unsigned); two groups of
        // one name count as one in an ordered set.
        bool operator<(const GroupDefinition& other) const {
            return mhProps.GetNameValue() < other.mhProps.GetNameValue();
        }

        int32_t mGroupCat = kCategoryAll;
        int32_t mVer = 2;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    // The copy owns copies of the groups and takes the next id.
    DlgObjectPropsMap(const DlgObjectPropsMap& other);
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override { ClearGroups(); }

    MetaClassDescription* GetObjectMetaClassDescription() override;

    // A new default group with the next id, appended.
    GroupDefinition* AddGroup();
    void RemoveGroup(int32_t uniqueID);
    GroupDefinition* FindGroup(int32_t uniqueID) const;
    GroupDefinition* FindGroupByCategory(int32_t category) const;
    // Deletes every group; the next id becomes 1.
    void ClearGroups();
    int32_t GetNumGroups() const { return mGroupDefinitions.GetSize(); }
    GroupDefinition* GetGroup(int32_t index) const { return mGroupDefinitions[index].Get(); }

    // Append the sets of the groups that apply, in group order; whether any was appended.
    bool CollectForNode(const DlgNode& node, DCArray<Handle<PropertySet>>& out) const;
    bool CollectForChild(const DlgChild& child, DCArray<Handle<PropertySet>>& out) const;
    bool CollectForFolder(DCArray<Handle<PropertySet>>& out) const;

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgObjectPropsMap>& meta);

    DCArray<Ptr<GroupDefinition>> mGroupDefinitions;

private:
    bool AppendGroup(GroupDefinition* group);
    // Sorts by set name, drops repeated names and renumbers the generator (ids kept).
    void Normalize();
};
template <>
struct PtrTraits<DlgObjectPropsMap::GroupDefinition> : PtrHookNone<DlgObjectPropsMap::GroupDefinition> {};
ENGINE_TYPE_NAME(DlgObjectPropsMap);
ENGINE_TYPE_NAME(DlgObjectPropsMap::GroupDefinition);

class DlgSystemSettings {
public:
    static constexpr const char kResourceName[] = "dialog_system_settings.dss";
    static constexpr const char kChoicePresentationName[] = "module_dlg_choice_presentation.prop";

    // Both maps empty, then a user group of category 1002 for the choice-presentation set when
    // the handle cache holds it.
    DlgSystemSettings();

    static Handle<DlgSystemSettings> GetHandle();
    // Kind 1: the user map; 2: the production map; otherwise null.
    DlgObjectPropsMap* GetPropsMap(int32_t kind);
    // Loads the settings and removes every group of both maps.
    static void ClearLoaded();

    // The parents of a node's, a child's or a folder's props of kind: the applying groups' sets
    // of the loaded settings (nothing when they do not load or the kind has no map).
    static void CollectParentsForNode(const DlgNode& node, int32_t kind, DCArray<Handle<PropertySet>>& out);
    static void CollectParentsForChild(const DlgChild& child, int32_t kind,
                                       DCArray<Handle<PropertySet>>& out);
    static void CollectParentsForFolder(int32_t kind, DCArray<Handle<PropertySet>>& out);

    static void DescribeMeta(MetaClassBuilder<DlgSystemSettings>& meta);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;

private:
    static DlgObjectPropsMap* LoadedMap(int32_t kind);
};
ENGINE_TYPE_NAME(DlgSystemSettings);

// Writes the default dialog property files into location (run by the module-defaults writer
// only when asked): the choice-presentation set, an empty "module_dlgProps_<category>.prop" for
// every category that location does not hold yet (files present are never touched), and the
// five sets with fixed keys. False when a file could not be written.
bool DlgWriteDefaultPropsFiles(const Ptr<ResourceConcreteLocation>& location);

namespace DlgDefaultPropsKeys {
// Keys known by their hashes only: the script-output switch, and the two production switches of
// exchange nodes.
inline constexpr uint64_t kScriptOutput = 0x8AEE8FCDFEAD5EDEull;
inline constexpr uint64_t kExchangeProductionA = 0x5B5F4094E1353C65ull;
inline constexpr uint64_t kExchangeProductionB = 0xE7AEDFDE24871E36ull;
inline constexpr const char kOutputIndex[] = "Output Index";
inline constexpr const char kChoiceDisplayText[] = "Choice Display Text";
inline constexpr const char kChoiceIcon[] = "Choice Icon";
} // namespace DlgDefaultPropsKeys
