/*
 * Walks trees of logic items to test conditions, apply actions, link items to a logic set and
 * serialize. Testing and acting stay with a group's items when it has any, while linking goes down
 * until it meets a "Game Logic" item. Conditions enter through Evaluate, which checks the set
 * before TestConditions recurses; PerformActions goes straight to the items. A per-thread depth
 * bounds how deep a serialized tree can be.
 */
#include "GameEngine/Scene/Rules/LogicGroup.h"

#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

namespace {

// The nesting of the group being serialized on this thread (reads may run on loader threads).
thread_local int32_t tSerializeDepth = 0;

// Searches by map key, whereas LogicItem::ResolveTarget goes by the item's mName. The pointer
// leads into the map and is good only until that item is removed.
LogicGroup::LogicItem* FindGameLogicItem(Map<String, LogicGroup::LogicItem>& items) {
    auto found = items.find(String(LogicGroup::kGameLogicItemName));
    return found != items.end() ? &found->second : nullptr;
}

} // namespace

LogicGroup::LogicGroup() : mName("0") {}

void LogicGroup::Clear() {
    mOperator = eOperator_And;
    mGroupOperator = eOperator_And;
    mType = eType_Condition;
    mItems.clear();
    mLogicGroups.Truncate(0);
}

bool LogicGroup::IsEmpty() const {
    if (!mItems.empty()) {
        return false;
    }
    for (const LogicGroup& child : mLogicGroups) {
        if (!child.IsEmpty()) {
            return false;
        }
    }
    return true;
}

bool LogicGroup::Evaluate(const Handle<PropertySet>& logicSet) {
    if (logicSet.IsEmpty() || PropertySet::LoadSet(logicSet) == nullptr) {
        return false;
    }
    // IsEmpty has to be asked first, because TestConditions answers false for a group with neither
    // items nor children.
    return IsEmpty() || TestConditions(logicSet);
}

bool LogicGroup::TestConditions(const Handle<PropertySet>& logicSet) {
    bool result = false;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            result = item.TestConditions(logicSet, mOperator);
            // Under Or, the results false, true, false end at the second item with true. With an
            // operator value other than 1 or 2 the loop runs through and the last item decides.
            if ((mOperator == eOperator_And && !result) || (mOperator == eOperator_Or && result)) {
                break;
            }
        }
        return result;
    }
    for (LogicGroup& child : mLogicGroups) {
        result = child.TestConditions(logicSet);
        if ((mGroupOperator == eOperator_And && !result) || (mGroupOperator == eOperator_Or && result)) {
            break;
        }
    }
    return result;
}

bool LogicGroup::PerformActions(const Handle<PropertySet>& logicSet) {
    bool result = true;
    if (!mItems.empty()) {
        for (auto& [name, item] : mItems) {
            // The call stands left of && so that one failed item does not keep the later ones from
            // acting.
            result = item.PerformActions(logicSet) && result;
        }
        return result;
    }
    for (LogicGroup& child : mLogicGroups) {
        result = child.PerformActions(logicSet) && result;
    }
    return result;
}

void LogicGroup::AttachGameLogic(const Handle<PropertySet>& logicSet) {
    if (LogicItem* item = FindGameLogicItem(mItems)) {
        // Clearing first keeps repeated attaches from piling up parents.
        item->ClearParents(0);
        item->AddParent(logicSet, false, false, false, false);
        return;
    }
    for (LogicGroup& child : mLogicGroups) {
        child.AttachGameLogic(logicSet);
    }
}

void LogicGroup::DetachGameLogic() {
    if (LogicItem* item = FindGameLogicItem(mItems)) {
        item->ClearParents(0);
        return;
    }
    for (LogicGroup& child : mLogicGroups) {
        child.DetachGameLogic();
    }
}

void LogicGroup::DropChildGroupsBesideItems(bool& changed) {
    for (LogicGroup& child : mLogicGroups) {
        child.DropChildGroupsBesideItems(changed);
    }
    // Evaluation skips child groups beside items, so removing them changes no test result.
    if (!mItems.empty() && !mLogicGroups.IsEmpty()) {
        mLogicGroups.Truncate(0);
        changed = true;
    }
}

bool LogicGroup::ExportDialogNodeItemDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kDialogNodeCountKey, int32_t{0});
    return PropertySetCache::SaveToResourceLocation(location, String(kDialogNodeItemFile), defaults);
}

int32_t LogicGroup::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    // Depths 0 to 63 pass and a 65th nested level fails. The result is held until after the
    // decrement, so a failed read also restores the depth for the next one on this thread.
    if (tSerializeDepth >= kMaxNesting) {
        return MetaOpResult_Error;
    }
    ++tSerializeDepth;
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    --tSerializeDepth;
    return result;
}

void LogicGroup::DescribeMeta(MetaClassBuilder<LogicGroup>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&LogicGroup::mOperator>("mOperator")
        .Member<&LogicGroup::mItems>("mItems")
        .Member<&LogicGroup::mLogicGroups>("mLogicGroups")
        .Member<&LogicGroup::mGroupOperator>("mGroupOperator")
        .Member<&LogicGroup::mType>("mType")
        .Member<&LogicGroup::mName>("mName")
        .Operation<MetaOperation_Serialize, &LogicGroup::MetaOp_Serialize>();
}
