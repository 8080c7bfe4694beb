/*
 * Runs a condition group and then one of two action groups over a logic set, with an optional
 * runtime set remembering that a run-once rule is done. Execute chooses the branch, and both
 * branches go through PerformGroup, which checks activity and retires the rule. Serialization
 * detaches the "Game Logic" items, moves the members, then rebuilds the handles that are not
 * stored. A separate count of bound script objects tells the destructor whether there is one to
 * destroy.
 */
#include "GameEngine/Scene/Rules/Rule.h"

#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

const Symbol Rule::kInactiveKey("Inactive");

namespace {

// Without game-logic properties the handle is empty, and the conditions then evaluate to false.
Handle<PropertySet> GameLogicSet() {
    const Handle<PropertySet>* props = GetGameLogicProps();
    return props != nullptr ? *props : Handle<PropertySet>();
}

} // namespace

Rule::Rule() {
    mActions.mType = LogicGroup::eType_Action;
    mElse.mType = LogicGroup::eType_Action;
    SetLogicSet(GameLogicSet());
}

// No SetLogicSet call is needed, as copied items bring their parents along.
Rule::Rule(const Rule& other)
    : mName(other.mName), mRuntimePropName(other.mRuntimePropName), mAgentCategory(other.mAgentCategory),
      mFlags(other.mFlags), mConditions(other.mConditions), mActions(other.mActions), mElse(other.mElse),
      mhLogicSet(other.mhLogicSet), mhRuntimeSet(other.mhRuntimeSet) {}

Rule& Rule::operator=(const Rule& other) {
    if (this != &other) {
        mhLogicSet = other.mhLogicSet;
        mName = other.mName;
        mRuntimePropName = other.mRuntimePropName;
        mAgentCategory = other.mAgentCategory;
        mFlags = other.mFlags;
        mhRuntimeSet = other.mhRuntimeSet;
        mConditions = other.mConditions;
        mActions = other.mActions;
        mElse = other.mElse;
    }
    return *this;
}

Rule::~Rule() {
    // A script object still bound to the rule would point at freed memory: it goes first, as an
    // agent's does.
    if (mScriptRefCount > 0) {
        // The count spares rules that were never bound the look-up.
        if (ScriptObject* scriptObject = ScriptManager::FindScriptObject(this)) {
            ScriptManager::DestroyScriptObject(scriptObject);
        }
    }
}

void Rule::SetLogicSet(const Handle<PropertySet>& logicSet) {
    mhLogicSet = logicSet;
    mConditions.AttachGameLogic(logicSet);
    mActions.AttachGameLogic(logicSet);
}

void Rule::Clear() {
    mConditions.Clear();
    mActions.Clear();
}

bool Rule::IsEmpty() const {
    return mActions.IsEmpty() && mConditions.IsEmpty();
}

// The rule counts as active whenever the answer cannot be found: no runtime set, one that does not
// load, or no bool under the key.
bool Rule::IsActive() const {
    PropertySet* runtime = mhRuntimeSet.IsEmpty() ? nullptr : PropertySet::LoadSet(mhRuntimeSet);
    if (runtime == nullptr) {
        return true;
    }
    const bool* inactive = runtime->GetKeyValue<bool>(kInactiveKey, true);
    return inactive == nullptr || !*inactive;
}

void Rule::SetInactive() {
    // Without a loadable runtime set nothing is recorded, so a run-once rule stays active and can
    // act again.
    if (PropertySet* runtime = mhRuntimeSet.IsEmpty() ? nullptr : PropertySet::LoadSet(mhRuntimeSet)) {
        runtime->SetKeyValue(kInactiveKey, true);
    }
}

bool Rule::TestConditions() {
    return IsActive() && mConditions.Evaluate(mhLogicSet);
}

bool Rule::PerformGroup(LogicGroup& group) {
    // Reporting true keeps a finished rule from looking like a failed one.
    if (!IsActive()) {
        return true;
    }
    const bool result = group.PerformActions(mhLogicSet);
    // A group that failed, even partly, leaves the rule active, so a later run repeats all of its
    // actions. Flags of 0x23 contain the run-once bit 0x20; the initial 0x3 does not.
    if (result && (mFlags.mFlags & kFlag_RunOnce) != 0) {
        SetInactive();
    }
    return result;
}

bool Rule::PerformActions() {
    return PerformGroup(mActions);
}

bool Rule::PerformElseActions() {
    return PerformGroup(mElse);
}

void Rule::Execute() {
    // An inactive rule also lands in the else branch, where PerformGroup sees the same state and
    // does nothing, so no check is needed here.
    if (TestConditions()) {
        PerformActions();
    } else {
        PerformElseActions();
    }
}

int32_t Rule::MetaOp_Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    auto* rule = static_cast<Rule*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (rule == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // The parent link of the "Game Logic" items is not stored.
    rule->mConditions.DetachGameLogic();
    rule->mActions.DetachGameLogic();
    // Must precede the steps below, which depend on the groups, flags and runtime name that a read
    // has just filled in.
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        // The rule keeps working with the game-logic set whatever became of the stream.
        rule->SetLogicSet(GameLogicSet());
        return result;
    }
    bool changed = false;
    rule->mConditions.DropChildGroupsBesideItems(changed);
    rule->mActions.DropChildGroupsBesideItems(changed);
    if (changed) {
        stream->AddStreamFlags(1);
    }
    // Writing leaves the runtime set alone. On a read, an existing "Inactive" key keeps its value,
    // so loading a rule again does not revive one that has already run.
    if (stream->GetMode() == MetaStream::eMetaStream_Read &&
        (rule->mFlags.mFlags & kFlag_NoRuntimeSet) == 0) {
        rule->mhRuntimeSet = PropertySetCache::GetOrCreateCached(Symbol(rule->mRuntimePropName));
        PropertySet* runtime = PropertySet::LoadSet(rule->mhRuntimeSet);
        if (runtime != nullptr && !runtime->ExistKey(kInactiveKey, true)) {
            // A new bool key holds false.
            runtime->CreateKey(kInactiveKey, GetMetaClassDescription<bool>());
        }
    }
    // Attaching comes last because a read may have replaced the items, and the new ones carry no
    // link to the game-logic set yet.
    rule->SetLogicSet(GameLogicSet());
    return MetaOpResult_Succeed;
}

// Attach and detach must stay balanced: the destructor looks for a script object only while the
// count is above 0.
int32_t Rule::MetaOp_AttachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++static_cast<Rule*>(object)->mScriptRefCount;
    return MetaOpResult_Succeed;
}

int32_t Rule::MetaOp_DetachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    --static_cast<Rule*>(object)->mScriptRefCount;
    return MetaOpResult_Succeed;
}

// Neither set handle is listed as a member, which is why MetaOp_Serialize has to restore them
// itself.
void Rule::DescribeMeta(MetaClassBuilder<Rule>& meta) {
    meta.Flags(MetaFlag_WeakScriptObject | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Member<&Rule::mName>("mName")
        .Member<&Rule::mRuntimePropName>("mRuntimePropName")
        .Member<&Rule::mFlags>("mFlags")
        .Member<&Rule::mConditions>("mConditions")
        .Member<&Rule::mActions>("mActions")
        .Member<&Rule::mElse>("mElse")
        .Member<&Rule::mAgentCategory>("mAgentCategory")
        .Operation<MetaOperation_Serialize, &Rule::MetaOp_Serialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Meta::DefaultSerializeSecondPass>()
        .Operation<MetaOperation_AttachScriptObject, &Rule::MetaOp_AttachScriptObject>()
        .Operation<MetaOperation_DetachScriptObject, &Rule::MetaOp_DetachScriptObject>();
}
