// LogicGroup::LogicItem: target resolution, value look-up, the per-key tests and actions.
#include "GameEngine/Scene/Rules/LogicGroup.h"

#include "GameEngine/Scene/Agent.h"
#include "Meta/Reflection/MetaNumeric.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstring>
#include <utility>

namespace {

// The pointer is a function-local static, so it is initialized on first use and a reader can be
// installed even while other static objects are still being constructed.
LogicGroup::DialogVisitCountReader& VisitCountReader() {
    static LogicGroup::DialogVisitCountReader sReader = nullptr;
    return sReader;
}

// Whether the set the handle names loads and holds key, parents included.
bool HasKey(const Handle<PropertySet>& handle, const Symbol& key) {
    PropertySet* set = PropertySet::LoadSet(handle);
    return set != nullptr && set->ExistKey(key, true);
}

// Returns null for a missing key, which lets the callers apply their own default without inserting
// an entry into the map.
template <typename V>
const V* FindIn(const Map<Symbol, V>& map, const Symbol& key) {
    auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}

// A negated ordering test is the opposite ordering: < and >= swap, > and <= swap.
int32_t NegatedComparison(int32_t code) {
    switch (code) {
    case LogicGroup::eCompare_Less:
        return LogicGroup::eCompare_GreaterOrEqual;
    case LogicGroup::eCompare_GreaterOrEqual:
        return LogicGroup::eCompare_Less;
    case LogicGroup::eCompare_Greater:
        return LogicGroup::eCompare_LessOrEqual;
    case LogicGroup::eCompare_LessOrEqual:
        return LogicGroup::eCompare_Greater;
    // Equality is negated by the caller on the result, and an unknown code stays unknown so that
    // it still tests false.
    default:
        return code;
    }
}

bool Equivalent(const void* object, MetaClassDescription* type, const void* other) {
    MetaEquivalence equivalence;
    equivalence.mpOther = other;
    Meta::PerformOperation(const_cast<void*>(object), type, nullptr, MetaOperation_Equivalence, &equivalence);
    return equivalence.mbEqual;
}

} // namespace

const Symbol LogicGroup::kDialogNodeCountKey("Dialog Node Visit Count");

void LogicGroup::SetDialogVisitCountReader(DialogVisitCountReader reader) {
    // Installing null takes the reader out again, after which GetTargetValue reports 0 for every
    // dialog object.
    VisitCountReader() = reader;
}

int32_t LogicGroup::LogicItem::GetComparison(const Symbol& key) const {
    const int* code = FindIn(mKeyComparisonList, key);
    return code != nullptr ? *code : eCompare_Equal;
}

int32_t LogicGroup::LogicItem::GetAction(const Symbol& key) const {
    const int* code = FindIn(mKeyActionList, key);
    return code != nullptr ? *code : eAction_Set;
}

bool LogicGroup::LogicItem::IsNegated(const Symbol& key) const {
    const bool* negated = FindIn(mKeyNegateList, key);
    return negated != nullptr && *negated;
}

const char* LogicGroup::LogicItem::GetComparisonText(const Symbol& key) const {
    static constexpr const char* kTexts[] = {"==", "<", ">", "<=", ">="};
    const int32_t code = GetComparison(key);
    // Codes come from stored data, so the range check guards the array index: code 3 gives "<=",
    // while 5 or -1 gives the empty text.
    return code >= 0 && code <= eCompare_GreaterOrEqual ? kTexts[code] : "";
}

const char* LogicGroup::LogicItem::GetActionText(const Symbol& key) const {
    static constexpr const char* kTexts[] = {"=", "+=", "-="};
    const int32_t code = GetAction(key);
    return code >= 0 && code <= eAction_Subtract ? kTexts[code] : "";
}

bool LogicGroup::LogicItem::IsDialogObjectItem() const {
    // The exact length makes the fixed indexes below valid. 38 is two braces, 32 digits and four
    // dashes in groups of 8-4-4-4-12, which puts the dashes at 9, 14, 19 and 24. The digits
    // themselves are not checked.
    if (mName.size() != 38) {
        return false;
    }
    const char* text = mName.c_str();
    return text[0] == '{' && text[37] == '}' && text[9] == '-' && text[14] == '-' && text[19] == '-' &&
           text[24] == '-';
}

void LogicGroup::LogicItem::ResolveTarget(Handle<PropertySet>& target) const {
    if (mName.empty() || std::strcmp(mName.c_str(), kGameLogicItemName) == 0) {
        return;
    }
    if (IsDialogObjectItem()) {
        target = Handle<PropertySet>(kDialogNodeItemFile);
        return;
    }
    // A name without a matching agent leaves the caller's set in place, so the item then works on
    // the logic set it was passed.
    if (Agent* agent = Agent::FindGlobal(Symbol(mName))) {
        target = agent->GetAgentPropsHandle();
    }
}

void LogicGroup::LogicItem::FollowReferenceKeys(Handle<PropertySet>& target) const {
    // Resolving a second time is harmless for TargetFor, which passes an already resolved handle:
    // the name leads to the same set again. With an empty reference list this is the whole effect.
    ResolveTarget(target);
    for (const String& key : mReferenceKeyList) {
        PropertySet* set = PropertySet::LoadSet(target);
        PropertySet* embedded = set != nullptr ? set->GetKeyValue<PropertySet>(Symbol(key), true) : nullptr;
        // An empty handle makes the later look-up find no value, so a broken path fails the key
        // instead of falling back to a set further up the path.
        if (embedded == nullptr) {
            target.Clear();
            return;
        }
        Handle<PropertySet> next;
        embedded->GetHandle(next);
        target = std::move(next);
    }
}

// Value and class are handed out as a pair, so callers may test either one for null. For a dialog
// id the target is not consulted and the result points into countStorage, which must therefore
// outlive the use of the returned pointer.
void* LogicGroup::LogicItem::GetTargetValue(const Symbol& key, const Handle<PropertySet>& target,
                                            MetaClassDescription*& type, int32_t& countStorage) const {
    type = nullptr;
    if (IsDialogObjectItem()) {
        if (key != kDialogNodeCountKey) {
            return nullptr;
        }
        DialogVisitCountReader reader = VisitCountReader();
        countStorage = reader != nullptr ? reader(Symbol(mName)) : 0;
        type = GetMetaClassDescription<int32_t>();
        return &countStorage;
    }
    PropertySet* set = PropertySet::LoadSet(target);
    if (set == nullptr) {
        return nullptr;
    }
    type = set->GetKeyMetaClassDescription(key);
    void* value = type != nullptr ? set->GetKeyValuePtr(key, true) : nullptr;
    // A class without a value would let TestConditions pass its type check and compare against
    // null, so both are reset together.
    if (value == nullptr) {
        type = nullptr;
    }
    return value;
}

Handle<PropertySet> LogicGroup::LogicItem::TargetFor(const Symbol& key,
                                                     const Handle<PropertySet>& resolved) const {
    Handle<PropertySet> target = resolved;
    // The reference path is only a fallback: a key found on the resolved set or its parents is
    // used there, even if the path's end holds the same key.
    if (!HasKey(target, key)) {
        FollowReferenceKeys(target);
    }
    return target;
}

// The name is resolved once for the item, then each own key picks its target, fetches the value
// and compares it with the operand. The incoming handle is copied because resolving may redirect
// it to another set.
bool LogicGroup::LogicItem::TestConditions(const Handle<PropertySet>& target, int32_t op) {
    Handle<PropertySet> resolved = target;
    ResolveTarget(resolved);
    bool result = false;
    for (const KeyInfo& own : GetKeyMap()) {
        const Symbol key = own.mKeyName;
        const Handle<PropertySet> keyTarget = TargetFor(key, resolved);
        MetaClassDescription* type = nullptr;
        int32_t count = 0;
        void* value = GetTargetValue(key, keyTarget, type, count);
        // A missing target value ends the whole item with false, even under Or. A class mismatch
        // further down only fails its own key, so Or can still succeed on a later one.
        if (type == nullptr) {
            return false;
        }
        // An operand of another class than the target value is never read as the target's.
        const void* operand = own.mValue.GetValuePtr();
        if (operand == nullptr || own.mValue.GetType() != type) {
            result = false;
        } else {
            const bool negated = IsNegated(key);
            int32_t code = GetComparison(key);
            if (code == eCompare_Equal) {
                // Comparing with the negate flag inverts the answer when it is set: 3 against 3 is
                // equal, and negated gives true != true, which is false.
                result = Equivalent(operand, type, value) != negated;
            } else {
                // The code is swapped rather than the result inverted, so a comparison that sets
                // none of the three flags is false in both forms. With target 5 and operand 3, "<"
                // is false and negated becomes ">=", which is true.
                if (negated) {
                    code = NegatedComparison(code);
                }
                MetaComparisonData comparison;
                comparison.mpOther = operand;
                // The target's value is the left side and the operand the right, so mLess means
                // that the target is below the operand.
                Meta::PerformOperation(value, type, nullptr, MetaOperation_Comparison, &comparison);
                switch (code) {
                case eCompare_Less:
                    result = comparison.mLess;
                    break;
                case eCompare_Greater:
                    result = comparison.mGreater;
                    break;
                case eCompare_LessOrEqual:
                    result = comparison.mLess || comparison.mEqual;
                    break;
                case eCompare_GreaterOrEqual:
                    result = comparison.mGreater || comparison.mEqual;
                    break;
                default:
                    result = false;
                    break;
                }
            }
        }
        if ((op == eOperator_And && !result) || (op == eOperator_Or && result)) {
            break;
        }
    }
    return result;
}

// Keys are handled independently: a failure is remembered in the result and the loop goes on, so a
// false return can still mean that some keys were written.
bool LogicGroup::LogicItem::PerformActions(const Handle<PropertySet>& target) {
    Handle<PropertySet> resolved = target;
    ResolveTarget(resolved);
    bool result = true;
    for (const KeyInfo& own : GetKeyMap()) {
        const Symbol key = own.mKeyName;
        const Handle<PropertySet> keyTarget = TargetFor(key, resolved);
        MetaClassDescription* type = nullptr;
        int32_t count = 0;
        void* value = GetTargetValue(key, keyTarget, type, count);
        const void* operand = own.mValue.GetValuePtr();
        // The exact class match is what allows the operand to be used directly as the new value
        // and as the arithmetic operand. An int operand is not converted for a float target, for
        // example.
        if (value == nullptr || type == nullptr || operand == nullptr || own.mValue.GetType() != type) {
            result = false;
            continue;
        }
        // The new value: the operand itself, or target +/- operand in a temporary of the type.
        // A type that cannot add or subtract writes nothing.
        const void* newValue = operand;
        void* temporary = nullptr;
        const int32_t action = GetAction(key);
        if (action == eAction_Add || action == eAction_Subtract) {
            // The result goes into a separate object so that the target stays untouched until the
            // write below, and a failed operation leaves it as it was. A target of 10 with operand
            // 3 and subtraction puts 7 here.
            temporary = MetaClassDescription::New(type);
            MetaArithmeticData arithmetic;
            arithmetic.mOperation = action == eAction_Add ? MetaArithmetic_Add : MetaArithmetic_Subtract;
            arithmetic.mpOperand = operand;
            arithmetic.mpResult = temporary;
            if (temporary == nullptr || Meta::PerformOperation(value, type, nullptr, MetaOperation_Arithmetic,
                                                               &arithmetic) != MetaOpResult_Succeed) {
                if (temporary != nullptr) {
                    MetaClassDescription::Delete(type, temporary);
                }
                result = false;
                continue;
            }
            newValue = temporary;
        } else if (action != eAction_Set) {
            result = false;
            continue;
        }
        // An equal value is not written, so adding 0, or assigning what a parent already supplies,
        // creates no key on the resolved set.
        if (!Equivalent(newValue, type, value)) {
            // The write goes to the resolved target, even when the value was read through the
            // reference path; a key only a parent holds is created there.
            PropertySet* set = PropertySet::LoadSet(resolved);
            KeyInfo* info = nullptr;
            PropertySet* owner = nullptr;
            if (set != nullptr) {
                set->GetKeyInfo(key, &info, &owner, eKeyMode_Create);
            }
            if (info != nullptr && owner != nullptr) {
                info->SetValue(owner, newValue, type);
            } else {
                result = false;
            }
        }
        // Freed only after SetValue, because newValue points at the temporary for additions and
        // subtractions.
        if (temporary != nullptr) {
            MetaClassDescription::Delete(type, temporary);
        }
    }
    return result;
}

void LogicGroup::LogicItem::DescribeMeta(MetaClassBuilder<LogicItem>& meta) {
    // The PropertySet base brings in the keys and values that serve as operands; the members
    // listed here say where those apply and how.
    meta.DefaultObjectFunctions()
        .Base<PropertySet>()
        .Member<&LogicItem::mName>("mName")
        .Member<&LogicItem::mKeyNegateList>("mKeyNegateList")
        .Member<&LogicItem::mKeyComparisonList>("mKeyComparisonList")
        .Member<&LogicItem::mKeyActionList>("mKeyActionList")
        .Member<&LogicItem::mReferenceKeyList>("mReferenceKeyList");
}
