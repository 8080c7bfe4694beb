// The script functions over the game logic and its rules: the global game-logic property set
// (its parent, pointing it at an agent's properties, clearing it), rules resources (activating
// and running them) and single rules (testing, running, and reading their condition, action and
// else groups as nested tables).
//
// A rules argument is a resource of class Rules (a name, "rules" added when it has none, a
// Symbol value, or a rules resource's table), loaded when needed. A rule argument is the table
// of a rule, or of a resource record whose object is a rule. Anything else is no rule: the
// functions then do nothing (RuleTestCondition answers true, the group readers nil).
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

#include <algorithm>
#include <vector>

namespace {

// The rules resource an argument names, loaded; null when it names none or does not load.
Rules* ToRules(const ScriptArguments& args, int index) {
    const Handle<Rules> handle(args.Resource(index, GetMetaClassDescription<Rules>()));
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// The rule a table stands for: a rule's own table, or a resource record holding a rule.
Rule* ToRule(const ScriptArguments& args, int index) {
    ScriptObject* object = args.Object(index);
    if (object == nullptr || object->GetObject() == nullptr) {
        return nullptr;
    }
    MetaClassDescription* const ruleClass = GetMetaClassDescription<Rule>();
    if (object->GetObjectDescription() == ruleClass) {
        return static_cast<Rule*>(object->GetObject());
    }
    if (object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
        return info->GetTypeDescription() == ruleClass ? static_cast<Rule*>(info->GetObject()) : nullptr;
    }
    return nullptr;
}

void SetTextField(lua_State* state, const char* key, const char* text) {
    lua_pushstring(state, text);
    lua_setfield(state, -2, key);
}

// The table of one logic item's key: negated, the comparison (condition groups) or the action
// (action groups), and the item's value of the key.
void PushKeyTable(lua_State* state, LogicGroup::LogicItem& item, int32_t groupType, const Symbol& key) {
    lua_createtable(state, 0, 3);
    lua_pushboolean(state, item.IsNegated(key) ? 1 : 0);
    lua_setfield(state, -2, "negated");
    if (groupType == LogicGroup::eType_Condition) {
        SetTextField(state, "comparison", item.GetComparisonText(key));
    }
    if (groupType == LogicGroup::eType_Action) {
        SetTextField(state, "action", item.GetActionText(key));
    }
    ScriptManager::PushPropertyValue(state, &item, key);
    lua_setfield(state, -2, "value");
}

void PushItemTable(lua_State* state, LogicGroup::LogicItem& item, int32_t groupType) {
    lua_createtable(state, 0, 2);
    lua_createtable(state, item.mReferenceKeyList.GetSize(), 0);
    for (int32_t index = 0; index < item.mReferenceKeyList.GetSize(); ++index) {
        const String& text = item.mReferenceKeyList[index];
        lua_pushlstring(state, text.c_str(), text.length());
        lua_rawseti(state, -2, index + 1);
    }
    lua_setfield(state, -2, "referenceKeys");

    // Keys in the order of their hashes.
    Set<Symbol> keySet;
    item.GetKeys(keySet, true);
    std::vector<uint64_t> hashes;
    hashes.reserve(keySet.size());
    for (const Symbol& key : keySet) {
        hashes.push_back(key.GetCRC());
    }
    std::sort(hashes.begin(), hashes.end());
    lua_createtable(state, 0, static_cast<int>(hashes.size()));
    for (uint64_t hash : hashes) {
        const Symbol key(hash);
        ScriptManager::PushSymbol(state, key);
        PushKeyTable(state, item, groupType, key);
        lua_rawset(state, -3);
    }
    lua_setfield(state, -2, "keys");
}

// The table of a group and, recursively, of its nested groups (at most the nesting a stored
// tree may have, so the recursion is bounded). False, with nothing pushed, when the Lua stack
// cannot grow.
bool PushLogicGroup(lua_State* state, LogicGroup& group) {
    if (lua_checkstack(state, 8) == 0) {
        return false;
    }
    const bool nested = group.mLogicGroups.GetSize() > 0;
    lua_createtable(state, 0, 3);
    const int32_t op = nested ? group.mGroupOperator : group.mOperator;
    SetTextField(state, "operator", op == LogicGroup::eOperator_And ? "and" : "or");
    lua_pushlstring(state, group.mName.c_str(), group.mName.length());
    lua_setfield(state, -2, "name");
    if (nested) {
        lua_createtable(state, group.mLogicGroups.GetSize(), 0);
        for (int32_t index = 0; index < group.mLogicGroups.GetSize(); ++index) {
            if (!PushLogicGroup(state, group.mLogicGroups[index])) {
                lua_pop(state, 2);
                return false;
            }
            lua_rawseti(state, -2, index + 1);
        }
        lua_setfield(state, -2, "groups");
        return true;
    }
    lua_createtable(state, 0, static_cast<int>(group.mItems.size()));
    for (auto& [name, item] : group.mItems) {
        lua_pushlstring(state, name.c_str(), name.length());
        PushItemTable(state, item, group.mType);
        lua_rawset(state, -3);
    }
    lua_setfield(state, -2, "items");
    return true;
}

// { <key> = group table }, or nil for no rule or an empty group.
int PushRuleGroup(const ScriptArguments& args, LogicGroup Rule::*member, const char* key) {
    Rule* rule = ToRule(args, 1);
    args.Clear();
    if (rule == nullptr || (rule->*member).IsEmpty()) {
        return args.PushNil();
    }
    lua_State* const state = args.State();
    lua_createtable(state, 0, 1);
    if (!PushLogicGroup(state, rule->*member)) {
        lua_pop(state, 1);
        return args.PushNil();
    }
    lua_setfield(state, -2, key);
    return 1;
}

// --- Game logic ---

ENGINE_SCRIPT_API(GameLogic, GameLogicSet, "O") {
    const Handle<PropertySet> parent = args.SetHandle(1);
    args.Clear();
    GameLogic::SetParent(parent);
    return 0;
}

ENGINE_SCRIPT_API(GameLogic, GameLogicSetAgent, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    GameLogic::SetAgent(agent);
    return 0;
}

ENGINE_SCRIPT_API(GameLogic, GameLogicGet, "") {
    args.Clear();
    Handle<PropertySet>* props = GetGameLogicProps();
    const Handle<PropertySet> handle = props != nullptr ? *props : Handle<PropertySet>();
    ScriptManager::PushReflectedValue(args.State(), &handle, GetMetaClassDescription<Handle<PropertySet>>());
    return 1;
}

ENGINE_SCRIPT_API(GameLogic, GameLogicClear, "") {
    args.Clear();
    GameLogic::Clear();
    return 0;
}

ENGINE_SCRIPT_API(GameLogic, GameLogicSetChangedCallback, "s") {
    args.Clear();
    return 0;
}

// --- Rules ---

ENGINE_SCRIPT_API(Rules, RulesSetActive, "Ob") {
    Rules* rules = ToRules(args, 1);
    const bool active = args.Bool(2);
    args.Clear();
    if (rules != nullptr) {
        rules->SetActive(active);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rules, RulesExecute, "O") {
    Rules* rules = ToRules(args, 1);
    args.Clear();
    if (rules != nullptr) {
        rules->Execute();
    }
    return 0;
}

ENGINE_SCRIPT_API(Rules, RuleExecute, "o") {
    Rule* rule = ToRule(args, 1);
    args.Clear();
    if (rule != nullptr) {
        rule->Execute();
    }
    return 0;
}

ENGINE_SCRIPT_API(Rules, RuleTestCondition, "o") {
    Rule* rule = ToRule(args, 1);
    args.Clear();
    return args.PushBool(rule == nullptr || rule->TestConditions());
}

ENGINE_SCRIPT_API(Rules, RulePerformActions, "o") {
    Rule* rule = ToRule(args, 1);
    args.Clear();
    if (rule != nullptr) {
        rule->PerformActions();
    }
    return 0;
}

ENGINE_SCRIPT_API(Rules, RulesEdit, "s") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Rules, RulesAddAgentSelectionFilter, "ss") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Rules, RuleGetConditions, "o") {
    return PushRuleGroup(args, &Rule::mConditions, "conditions");
}

ENGINE_SCRIPT_API(Rules, RuleGetActions, "o") {
    return PushRuleGroup(args, &Rule::mActions, "actions");
}

ENGINE_SCRIPT_API(Rules, RuleGetElse, "o") {
    return PushRuleGroup(args, &Rule::mElse, "else");
}

} // namespace
