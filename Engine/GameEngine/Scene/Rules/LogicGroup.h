// LogicGroup: a tree of tests or of assignments over property sets, the condition and action
// parts of a Rule. Its leaves, the logic items, are property sets themselves: each own key of an
// item names a key of a target set (the logic set the caller passes, an agent's property set, or
// a dialog node's visit count) and the item's value of that key is the operand. A condition
// group answers whether the targets' values compare as the items say; an action group writes
// the operands into the targets (assignment, addition or subtraction).
//
// Invariants:
// - A group with items evaluates only its items; its child groups count only when it has none.
// - Groups nest at most kMaxNesting levels: reading or writing a deeper tree fails, so that no
//   file can make the recursive walks run out of stack.
// - Groups and items are plain values with no state between evaluations; the only link they
//   hold is the parent a "Game Logic" item gets while its rule holds its logic set.
//
// Threads: main thread only (evaluation reads and writes property sets and looks up agents).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstddef>
#include <cstdint>
#include <new>

class MetaStream;
class ResourceConcreteLocation;

class LogicGroup {
public:
    // How items (mOperator) or child groups (mGroupOperator) combine.
    enum Operator : int32_t { eOperator_And = 1, eOperator_Or = 2 };
    // What a group's keys carry; evaluation does not look at it.
    enum Type : int32_t { eType_Condition = 1, eType_Action = 2 };
    // Comparison codes of a condition item's keys (absent means equal).
    enum Comparison : int32_t {
        eCompare_Equal = 0,
        eCompare_Less = 1,
        eCompare_Greater = 2,
        eCompare_LessOrEqual = 3,
        eCompare_GreaterOrEqual = 4,
    };
    // Action codes of an action item's keys (absent means assignment).
    enum Action : int32_t { eAction_Set = 0, eAction_Add = 1, eAction_Subtract = 2 };

    // The deepest nesting a stored group tree may have (the rule's own groups are level 1).
    static constexpr int32_t kMaxNesting = 64;
    // The item names that stand for the set the caller passes.
    static constexpr const char* kGameLogicItemName = "Game Logic";
    // The set that a dialog-id item resolves to, and the file of its defaults.
    static constexpr const char* kDialogNodeItemFile = "module_logicGroup_logicItem_dlgNode.prop";
    // The one key of a dialog-id item: the visit count of the dialog object (int32).
    static const Symbol kDialogNodeCountKey;

    // Reads the visit count the dialog runtime keeps for the dialog object with that id (0 for
    // an object without an entry). Installed by the dialog runtime; without it every count is 0.
    using DialogVisitCountReader = int32_t (*)(const Symbol& dialogObjectId);
    static void SetDialogVisitCountReader(DialogVisitCountReader reader);

    // One leaf: a property set whose own keys are the tested or assigned keys of the target.
    class LogicItem : public PropertySet {
    public:
        // The bit of mPropertyFlags every new item carries. It is stored with the set's flags
        // word, which a read replaces; nothing in the engine tests it.
        static constexpr uint32_t kNewItemPropertyFlag = 0x20;

        LogicItem() { SetPropertyFlags(kNewItemPropertyFlag); }
        // Keys, values and parents, the name, the three key lists and the reference path. The
        // copy takes only the flags a property set's copy takes: never the new item's bit.
        LogicItem(const LogicItem& other) = default;
        LogicItem& operator=(const LogicItem& other) = default;
        ~LogicItem() = default;

        // Items are larger than the property-set pool's blocks: they come from the heap.
        static void* operator new(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }
        static void operator delete(void* block) noexcept { ::operator delete(block); }

        // "==", "<", ">", "<=", ">=" by the key's code ("==" when absent); "" for other codes.
        const char* GetComparisonText(const Symbol& key) const;
        // "=", "+=", "-=" by the key's code ("=" when absent); "" for other codes.
        const char* GetActionText(const Symbol& key) const;
        int32_t GetComparison(const Symbol& key) const;
        int32_t GetAction(const Symbol& key) const;
        bool IsNegated(const Symbol& key) const;

        // Whether mName is a dialog-object id: 38 characters, '{' first, '}' last, '-' at the
        // positions 9, 14, 19 and 24.
        bool IsDialogObjectItem() const;
        // Points target at the set the name addresses: unchanged for "" and "Game Logic"; the
        // dialog-node set for a dialog-object id; an agent's property set when an agent of that
        // name exists, else unchanged.
        void ResolveTarget(Handle<PropertySet>& target) const;
        // Resolves again, then walks mReferenceKeyList through embedded sets; the target
        // becomes empty (and stays so) at a key whose value is not an embedded set.
        void FollowReferenceKeys(Handle<PropertySet>& target) const;
        // The target's value of key and its class (null both when there is none). A dialog-id
        // item has only the count key, whose value is written into countStorage.
        void* GetTargetValue(const Symbol& key, const Handle<PropertySet>& target,
                             MetaClassDescription*& type, int32_t& countStorage) const;
        // Tests every own key in Symbol order; op 1 stops at the first false result, op 2 at
        // the first true one. The result of the last key tested; false without keys.
        bool TestConditions(const Handle<PropertySet>& target, int32_t op);
        // Applies every own key to the resolved target; true when every key could be applied.
        bool PerformActions(const Handle<PropertySet>& target);

        static void DescribeMeta(MetaClassBuilder<LogicItem>& meta);

        String mName;
        Map<Symbol, bool> mKeyNegateList;
        Map<Symbol, int> mKeyComparisonList;
        Map<Symbol, int> mKeyActionList;
        DCArray<String> mReferenceKeyList;

    private:
        // The target T for key: the resolved target, or the reference path's end when the
        // resolved target (parents included) lacks the key.
        Handle<PropertySet> TargetFor(const Symbol& key, const Handle<PropertySet>& resolved) const;
    };

    LogicGroup();
    LogicGroup(const LogicGroup&) = default;
    LogicGroup& operator=(const LogicGroup&) = default;
    ~LogicGroup() = default;

    // Operators and type back to 1, items and child groups removed; the name stays.
    void Clear();
    // No items, and every child group empty.
    bool IsEmpty() const;
    // False when the logic set is empty or does not load; true for an empty group; otherwise
    // TestConditions.
    bool Evaluate(const Handle<PropertySet>& logicSet);
    bool TestConditions(const Handle<PropertySet>& logicSet);
    // Every item (or, without items, every child group) acts; true when all succeeded.
    bool PerformActions(const Handle<PropertySet>& logicSet);
    // The "Game Logic" item gets logicSet as its only parent; without one, each child group's.
    void AttachGameLogic(const Handle<PropertySet>& logicSet);
    // The "Game Logic" item (or, without one, each child group's) loses its parents.
    void DetachGameLogic();
    // Depth first: a group with both items and child groups loses its child groups; changed is
    // set when any were removed.
    void DropChildGroupsBesideItems(bool& changed);

    // Writes the dialog-node item defaults file (the count key, int32 0) into location.
    static bool ExportDialogNodeItemDefaults(const Ptr<ResourceConcreteLocation>& location);

    // The default member serialization, refused past kMaxNesting nested groups.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<LogicGroup>& meta);

    int32_t mOperator = eOperator_And;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperator_And;
    int32_t mType = eType_Condition;
    String mName;
};
ENGINE_TYPE_NAME(LogicGroup);
ENGINE_TYPE_NAME(LogicGroup::LogicItem);
