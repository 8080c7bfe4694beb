/*
 * Keeps lists of groups, each pairing a category with a property set handle, and collects the sets
 * that apply to a node, child or folder. The static collect calls go through LoadedMap, which
 * loads the shared settings resource and picks a map, whose own collect method then walks its
 * groups in order. The Ptr slots of a map do not delete what they point to, so groups are freed by
 * hand, and AppendGroup is the point where a map takes one over. MetaSerialize rebuilds the list
 * on reading and on writing alike. DlgWriteDefaultPropsFiles stands apart and saves starter sets
 * to a location.
 */
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"

#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <algorithm>
#include <vector>

namespace {

uint64_t SetNameValue(const DlgObjectPropsMap::GroupDefinition& group) {
    return group.mhProps.GetNameValue();
}

} // namespace

// --- GroupDefinition --------------------------------------------------------------------------

MetaClassDescription* DlgObjectPropsMap::GroupDefinition::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<GroupDefinition>();
}

// UID::Owner is described as a base so that a group's id travels through the stream with its
// members; MetaSerialize looks at that id after a read.
void DlgObjectPropsMap::GroupDefinition::DescribeMeta(MetaClassBuilder<GroupDefinition>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Base<UID::Owner>()
        .Member<&GroupDefinition::mGroupCat>("mGroupCat")
        .Member<&GroupDefinition::mVer>("mVer")
        .Member<&GroupDefinition::mhProps>("mhProps");
}

// --- DlgObjectPropsMap ------------------------------------------------------------------------

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator(other) {
    *this = other;
}

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
    // Without this test, assigning a map to itself would delete the very groups it is about to
    // copy.
    if (this == &other) {
        return *this;
    }
    ClearGroups();
    for (const Ptr<GroupDefinition>& group : other.mGroupDefinitions) {
        AppendGroup(new GroupDefinition(*group));
    }
    // Must come after ClearGroups, which resets the generator; set any earlier, the copied counter
    // would be lost.
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

MetaClassDescription* DlgObjectPropsMap::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgObjectPropsMap>();
}

// Takes ownership of the group whatever the result: when the array cannot take it, the group is
// deleted here. After false a caller must neither use nor delete the pointer.
bool DlgObjectPropsMap::AppendGroup(GroupDefinition* group) {
    if (group == nullptr) {
        return false;
    }
    if (mGroupDefinitions.Push(Ptr<GroupDefinition>(group)) == nullptr) {
        delete group;
        return false;
    }
    return true;
}

// The caller gets a borrowed pointer to fill in; the map keeps the group and deletes it later.
DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroup() {
    GroupDefinition* group = new GroupDefinition();
    if (group == nullptr) {
        return nullptr;
    }
    group->miUniqueID = GetNextUniqueID(true);
    return AppendGroup(group) ? group : nullptr;
}

void DlgObjectPropsMap::RemoveGroup(int32_t uniqueID) {
    for (int32_t index = 0; index < mGroupDefinitions.GetSize(); ++index) {
        if (mGroupDefinitions[index]->miUniqueID == uniqueID) {
            // Removing the slot alone would leak the group, since Ptr has no release hook for this
            // type. The return right after the removal also means the loop never goes on with
            // shifted indexes. An unknown id changes nothing.
            delete mGroupDefinitions[index].Get();
            mGroupDefinitions.RemoveElement(index);
            return;
        }
    }
}

// The result stays owned by the map and dangles once the group is removed, the map is cleared, or
// a write drops the group as a duplicate.
DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroup(int32_t uniqueID) const {
    for (const Ptr<GroupDefinition>& group : mGroupDefinitions) {
        if (group->miUniqueID == uniqueID) {
            return group.Get();
        }
    }
    return nullptr;
}

// Compares the category exactly and returns the first match in list order. Asking for 1002 in a
// map that holds just a 1000 group gives null, although CollectForChild would apply that group.
DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroupByCategory(int32_t category) const {
    for (const Ptr<GroupDefinition>& group : mGroupDefinitions) {
        if (group->mGroupCat == category) {
            return group.Get();
        }
    }
    return nullptr;
}

void DlgObjectPropsMap::ClearGroups() {
    for (Ptr<GroupDefinition>& group : mGroupDefinitions) {
        delete group.Get();
        // Nulls the slot so that no pointer to a deleted group remains while the array is being
        // emptied.
        group = nullptr;
    }
    mGroupDefinitions.ClearElements();
    Reset();
}

// Appends to out without clearing it, so sets from earlier calls stay in front. For a node of
// class 7 and groups of categories 1001, 7, 1002 and 1000, the sets of the first, second and
// fourth are pushed, in that order.
bool DlgObjectPropsMap::CollectForNode(const DlgNode& node, DCArray<Handle<PropertySet>>& out) const {
    const DlgNodeClassInfo* info = node.GetClassInfo();
    // Zero stands for a node without class info. The classID != 0 test below then keeps a group
    // whose category is 0 from matching it, so such a node gets just the sets of categories 1000
    // and 1001.
    const int32_t classID = info != nullptr ? info->mClassID : 0;
    bool any = false;
    for (const Ptr<GroupDefinition>& group : mGroupDefinitions) {
        const int32_t category = group->mGroupCat;
        if (category == kCategoryAll || category == kCategoryAllNodes ||
            (classID != 0 && category == classID)) {
            out.Push(group->mhProps);
            any = true;
        }
    }
    return any;
}

// Works as CollectForNode does, with 1002 in place of 1001 and the child's own class id. A child
// without class info still gets the sets of categories 1000 and 1002.
bool DlgObjectPropsMap::CollectForChild(const DlgChild& child, DCArray<Handle<PropertySet>>& out) const {
    const DlgChildClassInfo* info = child.GetClassInfo();
    const int32_t classID = info != nullptr ? info->mClassID : 0;
    bool any = false;
    for (const Ptr<GroupDefinition>& group : mGroupDefinitions) {
        const int32_t category = group->mGroupCat;
        if (category == kCategoryAll || category == kCategoryAllChildren ||
            (classID != 0 && category == classID)) {
            out.Push(group->mhProps);
            any = true;
        }
    }
    return any;
}

// Folders have no class to match, so the two general categories decide alone and no object is
// passed in.
bool DlgObjectPropsMap::CollectForFolder(DCArray<Handle<PropertySet>>& out) const {
    bool any = false;
    for (const Ptr<GroupDefinition>& group : mGroupDefinitions) {
        if (group->mGroupCat == kCategoryAll || group->mGroupCat == kCategoryFolders) {
            out.Push(group->mhProps);
            any = true;
        }
    }
    return any;
}

// Duplicates are judged by set name alone, not by category. With names ordered A before B, the
// list B/1001, A/1000, A/7 becomes A/1000, B/1001, and the A/7 group is deleted. Pointers to
// dropped groups held elsewhere become invalid.
void DlgObjectPropsMap::Normalize() {
    std::vector<GroupDefinition*> groups;
    for (Ptr<GroupDefinition>& group : mGroupDefinitions) {
        // The raw pointers in this vector are the sole hold on the groups until AppendGroup puts
        // them back or the loop below deletes them, so an early return in between would leak them.
        groups.push_back(group.Get());
        group = nullptr;
    }
    mGroupDefinitions.ClearElements();
    // The sort has to be stable: among groups of one name the one listed first stays first and is
    // the one that survives.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GroupDefinition* left, const GroupDefinition* right) {
                         return SetNameValue(*left) < SetNameValue(*right);
                     });
    Reset();
    const GroupDefinition* previous = nullptr;
    for (GroupDefinition* group : groups) {
        // Sorting has put equal names side by side, so comparing with the last kept group is
        // enough to find every repeat.
        if (previous != nullptr && SetNameValue(*previous) == SetNameValue(*group)) {
            delete group;
            continue;
        }
        previous = group;
        AppendGroup(group);
    }
}

// Stores the count, then each group in turn. Writing is not a read-only act: it sorts the live map
// and may delete groups from it. A failed read leaves the map with the groups appended so far.
int32_t DlgObjectPropsMap::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    auto* map = static_cast<DlgObjectPropsMap*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (map == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        map->ClearGroups();
    } else {
        map->Normalize();
    }
    // Taken after Normalize, so the count matches what is written: three groups of which two share
    // a name give 2. On reading the map is empty by now and the stream supplies the value.
    int32_t count = map->mGroupDefinitions.GetSize();
    if (!DlgSerialize::SerializeCount(*stream, count)) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* groupClass = GetMetaClassDescription<GroupDefinition>();
    if (!reading) {
        for (Ptr<GroupDefinition>& group : map->mGroupDefinitions) {
            if (DlgSerialize::SerializeObject(group.Get(), groupClass, *stream) != MetaOpResult_Succeed) {
                return MetaOpResult_Error;
            }
        }
        return MetaOpResult_Succeed;
    }
    // A group takes its id, category, version and set name at least.
    if (!stream->CountFits(count, 20)) {
        // A count that the remaining data cannot back is refused here, before the loop allocates a
        // group per entry.
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < count; ++index) {
        GroupDefinition* group = new GroupDefinition();
        // Appending before reading gives the group an owner at once, so the error return below
        // leaks nothing. If appending fails, AppendGroup has already deleted it.
        if (!map->AppendGroup(group)) {
            return MetaOpResult_Failed;
        }
        if (DlgSerialize::SerializeObject(group, groupClass, *stream) != MetaOpResult_Succeed) {
            return MetaOpResult_Error;
        }
        // Can be tested only after the read, which may have filled in a stored id; an id other
        // than the unassigned one is kept.
        if (group->miUniqueID == UID::UnassignedID) {
            group->miUniqueID = map->GetNextUniqueID(true);
        }
    }
    return MetaOpResult_Succeed;
}

void DlgObjectPropsMap::DescribeMeta(MetaClassBuilder<DlgObjectPropsMap>& meta) {
    // No member is registered for the group array; MetaSerialize alone carries it, so a new field
    // of the map would have to be handled there.
    meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &DlgObjectPropsMap::MetaSerialize>();
}

// --- DlgSystemSettings ------------------------------------------------------------------------

DlgSystemSettings::DlgSystemSettings() {
    // Only a set the cache knows already: asking for it by handle would make the record.
    const ResourceAddress address(eResourceScheme_Locator, Symbol(kChoicePresentationName), nullptr);
    if (HandleObjectCache::Exists(address)) {
        Handle<PropertySet> presentation(kChoicePresentationName);
        if (DlgObjectPropsMap::GroupDefinition* group = mPropsMapUser.AddGroup()) {
            // A new group starts out as category 1000; narrowing it to children keeps the choice
            // presentation away from nodes and folders.
            group->mGroupCat = DlgObjectPropsMap::kCategoryAllChildren;
            group->mhProps = presentation;
        }
    }
}

Handle<DlgSystemSettings> DlgSystemSettings::GetHandle() {
    return Handle<DlgSystemSettings>(kResourceName);
}

DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(int32_t kind) {
    switch (kind) {
    case 1:
        return &mPropsMapUser;
    case 2:
        return &mPropsMapProduction;
    default:
        return nullptr;
    }
}

// Acts on the loaded object and saves nothing here. The group that the constructor may have added
// goes as well.
void DlgSystemSettings::ClearLoaded() {
    Handle<DlgSystemSettings> handle = GetHandle();
    if (handle.EnsureLoaded()) {
        if (DlgSystemSettings* settings = handle.GetObject()) {
            settings->mPropsMapUser.ClearGroups();
            settings->mPropsMapProduction.ClearGroups();
        }
    }
}

DlgObjectPropsMap* DlgSystemSettings::LoadedMap(int32_t kind) {
    // Checked before the handle is touched, so a kind without a map does not cause the settings to
    // load.
    if (kind != 1 && kind != 2) {
        return nullptr;
    }
    Handle<DlgSystemSettings> handle = GetHandle();
    if (!handle.EnsureLoaded()) {
        return nullptr;
    }
    DlgSystemSettings* settings = handle.GetObject();
    return settings != nullptr ? settings->GetPropsMap(kind) : nullptr;
}

// Leaves out untouched when there is no map to ask. The flag from CollectForNode is dropped, so a
// caller that must know whether sets were added has to compare sizes.
void DlgSystemSettings::CollectParentsForNode(const DlgNode& node, int32_t kind,
                                              DCArray<Handle<PropertySet>>& out) {
    if (const DlgObjectPropsMap* map = LoadedMap(kind)) {
        map->CollectForNode(node, out);
    }
}

void DlgSystemSettings::CollectParentsForChild(const DlgChild& child, int32_t kind,
                                               DCArray<Handle<PropertySet>>& out) {
    if (const DlgObjectPropsMap* map = LoadedMap(kind)) {
        map->CollectForChild(child, out);
    }
}

void DlgSystemSettings::CollectParentsForFolder(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    if (const DlgObjectPropsMap* map = LoadedMap(kind)) {
        map->CollectForFolder(out);
    }
}

void DlgSystemSettings::DescribeMeta(MetaClassBuilder<DlgSystemSettings>& meta) {
    // The extension matches the ending of kResourceName, the name by which GetHandle finds the
    // resource.
    meta.Extension("dss")
        .DefaultObjectFunctions()
        .Member<&DlgSystemSettings::mPropsMapUser>("mPropsMapUser")
        .Member<&DlgSystemSettings::mPropsMapProduction>("mPropsMapProduction");
}

// A failed save does not stop the run: the remaining files are still attempted, and the result is
// false if any save failed.
bool DlgWriteDefaultPropsFiles(const Ptr<ResourceConcreteLocation>& location) {
    if (!location) {
        return false;
    }
    using namespace DlgDefaultPropsKeys;
    bool written = true;
    {
        PropertySet presentation;
        presentation.SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayText), LanguageResProxy());
        presentation.SetKeyValue<Handle<K4Texture>>(Symbol(kChoiceIcon), Handle<K4Texture>());
        // The save stands to the left of && on purpose. With written first, one earlier failure
        // would short-circuit the expression and skip this save.
        written = PropertySetCache::SaveToResourceLocation(
                      location, String(DlgSystemSettings::kChoicePresentationName), presentation) &&
                  written;
    }
    // The empty files, in this order; a file the location holds already is left as it is.
    static constexpr const char* kEmptyFiles[] = {
        "module_dlgProps_all.prop",         "module_dlgProps_allNodes.prop",
        "module_dlgProps_allChildren.prop", "module_dlgProps_CancelChoices.prop",
        "module_dlgProps_Choices.prop",     "module_dlgProps_Chore.prop",
        "module_dlgProps_Conditional.prop", "module_dlgProps_Exchange.prop",
        "module_dlgProps_Exit.prop",        "module_dlgProps_Idle.prop",
        "module_dlgProps_Jump.prop",        "module_dlgProps_Logic.prop",
        "module_dlgProps_Notes.prop",       "module_dlgProps_Script.prop",
        "module_dlgProps_Sequence.prop",    "module_dlgProps_Start.prop",
        "module_dlgProps_stats.prop",       "module_dlgProps_Text.prop",
        "module_dlgProps_Wait.prop",        "module_dlgProps_Marker.prop",
        "module_dlgProps_Parallel.prop",    "module_dlgProps_StoryBoard.prop",
        "module_dlgProps_Choice.prop",      "module_dlgProps_PreChoice.prop",
        "module_dlgProps_PostChoice.prop",  "module_dlgProps_Case.prop",
        "module_dlgProps_Element.prop",     "module_dlgProps_PElement.prop",
        "module_dlgProps_Folder.prop",
    };
    for (const char* name : kEmptyFiles) {
        // A file already present counts as success and keeps its contents, so edited category sets
        // survive another run.
        if (location->HasResource(Symbol(name))) {
            continue;
        }
        PropertySet empty;
        written = PropertySetCache::SaveToResourceLocation(location, String(name), empty) && written;
    }
    // From here on HasResource is not asked: these sets are saved on each call, as is the choice
    // presentation above.
    PropertySet scriptOutput;
    scriptOutput.SetKeyValue<bool>(Symbol(kScriptOutput), true);
    written = PropertySetCache::SaveToResourceLocation(location, String("module_dlgProps_ScriptOutput.prop"),
                                                       scriptOutput) &&
              written;
    PropertySet outputIndex;
    outputIndex.SetKeyValue<int32_t>(Symbol(kOutputIndex), 10000);
    written = PropertySetCache::SaveToResourceLocation(location, String("module_dlgProps_OutputIndex.prop"),
                                                       outputIndex) &&
              written;
    PropertySet exchangeNodes;
    // Storing false explicitly makes the keys exist in the set, which differs from leaving them
    // out.
    exchangeNodes.SetKeyValue<bool>(Symbol(kExchangeProductionA), false);
    exchangeNodes.SetKeyValue<bool>(Symbol(kExchangeProductionB), false);
    written = PropertySetCache::SaveToResourceLocation(
                  location, String("module_dlgProps_production_exchangeNodes.prop"), exchangeNodes) &&
              written;
    for (const char* name :
         {"module_dlgProps_production_allNodes.prop", "module_dlgProps_production_all.prop"}) {
        PropertySet empty;
        written = PropertySetCache::SaveToResourceLocation(location, String(name), empty) && written;
    }
    return written;
}
