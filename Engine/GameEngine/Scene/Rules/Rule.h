// Rule: if the conditions hold, perform the actions, otherwise the else actions, over a logic
// set (normally the game-logic set) and the sets its logic items address. A run-once rule marks
// itself inactive in its runtime set (the in-memory set named by mRuntimePropName, shared by all
// rules of that runtime name) once its actions or else actions succeed, and then neither tests
// nor acts again until something stores false under "Inactive" there.
//
// Invariants:
// - After construction and after every serialization the logic set is a copy of the game-logic
//   handle taken at that moment, and the "Game Logic" items of the conditions and actions have
//   it as their only parent; that link is dropped while the rule is serialized.
// - A rule with script objects bound to it (the script reference count above 0) destroys its
//   script object when it goes, so a script still holding it reads nil.
//
// Threads: main thread only (the script count, evaluation and the runtime set).
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class Rule {
public:
    // Bits of mFlags. Bits 0 and 1 are set on construction and read nowhere.
    static constexpr uint32_t kFlag_Initial = 0x3;
    static constexpr uint32_t kFlag_RunOnce = 0x20;
    static constexpr uint32_t kFlag_NoRuntimeSet = 0x40;
    // The bool key of the runtime set that marks the rule inactive.
    static const Symbol kInactiveKey;

    Rule();
    // Copy everything but the script binding count, which counts the script objects bound to
    // this object's address: a copy starts unbound, and an assigned rule keeps its own
    // objects (so that its destructor still finds them).
    Rule(const Rule& other);
    Rule& operator=(const Rule& other);
    ~Rule();

    // Stores the handle and attaches it to the conditions' and actions' "Game Logic" items (not
    // to the else actions').
    void SetLogicSet(const Handle<PropertySet>& logicSet);
    const Handle<PropertySet>& GetLogicSet() const { return mhLogicSet; }
    // Clears the conditions and the actions.
    void Clear();
    bool IsEmpty() const;
    // True unless the runtime set loads and holds "Inactive" = true (a bool, parents searched).
    bool IsActive() const;
    // Stores true under "Inactive" in the runtime set when it loads.
    void SetInactive();
    // False when inactive; otherwise the conditions evaluated over the logic set.
    bool TestConditions();
    // True without doing anything when inactive; otherwise the actions' result, a run-once
    // rule going inactive when it is true.
    bool PerformActions();
    bool PerformElseActions();
    // TestConditions, then PerformActions or PerformElseActions.
    void Execute();

    const Handle<PropertySet>& GetRuntimeSet() const { return mhRuntimeSet; }
    void SetRuntimeSet(const Handle<PropertySet>& runtimeSet) { mhRuntimeSet = runtimeSet; }
    int32_t GetScriptRefCount() const { return mScriptRefCount; }

    // Meta-operations: serialize (74), and the script binding counter (18 and 19).
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_AttachScriptObject(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_DetachScriptObject(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Rule>& meta);

    String mName;
    String mRuntimePropName;
    // Carried and copied; the rule's own operations do not read it.
    String mAgentCategory;
    Flags mFlags{kFlag_Initial};
    LogicGroup mConditions;
    LogicGroup mActions;
    LogicGroup mElse;

private:
    bool PerformGroup(LogicGroup& group);

    Handle<PropertySet> mhLogicSet;
    int32_t mScriptRefCount = 0;
    Handle<PropertySet> mhRuntimeSet;
};
ENGINE_TYPE_NAME(Rule);
