// The game-logic and rule functions from scripts: the game-logic parent left alone when it is
// already an ancestor, cleared for a set that does not load, pointed at an agent; the set made
// at start-up, its parent preference and its life through cache reclaims; rules run whatever
// their active bit; rule arguments that are no rule; the group tables of a rule.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaNumeric.h"

#include <string>

namespace lua_rules_test {

using scene_script_test::SceneScriptFixture;

class LuaRulesTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        Meta::InstallNumericOperations();
        RegisterRuleTypes();
        mLogic = PropertySetCache::GetOrCreateCached(Symbol("lua_rules_test_logic.prop"));
        ASSERT_NE(mLogic.GetObject(), nullptr);
        *GetGameLogicProps() = mLogic;
        Logic().SetKeyValue(Symbol("score"), 1);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        PropertySet::ProcessPendingCallbacks();
        GetGameLogicProps()->Clear();
        mLogic.Clear();
        SceneScriptFixture::TearDown();
    }
    PropertySet& Logic() { return *mLogic.GetObject(); }
    static LogicGroup::LogicItem& Item(LogicGroup& group, const char* name) {
        LogicGroup::LogicItem& item = group.mItems[String(name)];
        item.mName = String(name);
        return item;
    }
    void SetGlobal(const char* name, Rule& rule) {
        ScriptObject::Get(&rule, GetMetaClassDescription<Rule>())->Push(mpState, false);
        lua_setglobal(mpState, name);
    }

    Handle<PropertySet> mLogic;
};

TEST_F(LuaRulesTest, GameLogicParentsAndAgents) {
    Handle<PropertySet> grand = MakeSet("grand.prop");
    Handle<PropertySet> parent = MakeSet("parent.prop");
    parent.GetObject()->AddParent(grand, true, false, false, false);
    Call("GameLogicSet('parent')");
    EXPECT_TRUE(Logic().IsMyParent(parent, false));
    EXPECT_EQ(Logic().GetKeyValue<int32_t>(Symbol("score"), false), nullptr); // own keys dropped
    // An ancestor already: nothing changes, not even the set's own keys.
    Logic().SetKeyValue(Symbol("own"), 2);
    Call("GameLogicSet('grand')");
    EXPECT_TRUE(Logic().IsMyParent(parent, false));
    EXPECT_NE(Logic().GetKeyValue<int32_t>(Symbol("own"), false), nullptr);
    // A set that does not load still clears parents and keys.
    Call("GameLogicSet('missing')");
    EXPECT_FALSE(Logic().IsMyParent(parent, true));
    EXPECT_EQ(Logic().GetKeyValue<int32_t>(Symbol("own"), false), nullptr);

    Call("GameLogicSet('parent') GameLogicClear()");
    EXPECT_FALSE(Logic().IsMyParent(parent, true));

    OpenScene("room.scene", {"hero"});
    EXPECT_EQ(Call("GameLogicSetAgent('nobody') return GameLogicGet() == AgentGetProperties('hero')"),
              "boolean:false");
    EXPECT_EQ(Call("GameLogicSetAgent('hero') return GameLogicGet() == AgentGetProperties('hero')"),
              "boolean:true");
}

// The set GameLogic::Initialize makes, as the engine's start-up does.
class GameLogicStartTest : public SceneScriptFixture {
protected:
    void TearDown() override {
        GameLogic::Shutdown();
        ScriptManager::Shutdown();
        PropertySet::ProcessPendingCallbacks();
        SceneScriptFixture::TearDown();
    }
};

// Made in memory, the set has no file to come back from: reclaims leave it loaded, both while
// it is untouched and once a save has written its keys (a changed set is kept in memory only
// until it is written), also when the set was there before start-up and had been changed.
TEST_F(GameLogicStartTest, TheSetOutlivesReclaims) {
    Handle<PropertySet> earlier = PropertySetCache::GetOrCreateCached(Symbol("runtime_game_logic.prop"));
    ASSERT_NE(earlier.GetObject(), nullptr);
    earlier.GetObject()->SetKeyValue(Symbol("old"), 1);
    earlier.Clear();
    GameLogic::Initialize();
    ASSERT_NE(GetGameLogicProps()->GetObject(), nullptr);
    const char* const reclaims[] = {"ReclaimOld(0, true)", "ReclaimOld(0, false)", "ReclaimOld(-1, false)"};
    for (const char* reclaim : reclaims) {
        Call(reclaim);
        ASSERT_NE(GetGameLogicProps()->GetObject(), nullptr) << reclaim;
    }
    GetGameLogicProps()->GetObject()->SetKeyValue(Symbol("score"), 4);
    EXPECT_EQ(MetaSerializeTestSupport::Write(GetGameLogicProps()->GetObject(),
                                              GetMetaClassDescription<PropertySet>())
                  .mResult,
              MetaOpResult_Succeed);
    for (const char* reclaim : reclaims) {
        Call(reclaim);
        EXPECT_EQ(Call("return PropertyGet(GameLogicGet(), 'score')"), "number:4") << reclaim;
    }
}

// The parent preference: a missing key is stored as the empty text; a value of another type
// is the user's and stays as it is, naming no parent.
TEST_F(GameLogicStartTest, TheParentPreferenceIsReadNotReplaced) {
    const Symbol key = GameLogic::kParentPreferenceKey;
    GameLogic::Initialize();
    ASSERT_NE(mPreferences.GetKeyValue<String>(key, false), nullptr);
    EXPECT_EQ(*mPreferences.GetKeyValue<String>(key, false), String());
    GameLogic::Shutdown();

    mPreferences.SetKeyValue(key, 5);
    GameLogic::Initialize();
    ASSERT_NE(mPreferences.GetKeyValue<int32_t>(key, false), nullptr);
    EXPECT_EQ(*mPreferences.GetKeyValue<int32_t>(key, false), 5);
    EXPECT_EQ(mPreferences.GetKeyValue<String>(key, false), nullptr);
    ASSERT_NE(GetGameLogicProps()->GetObject(), nullptr);
    EXPECT_TRUE(GetGameLogicProps()->GetObject()->GetParentList().IsEmpty());
}

TEST_F(LuaRulesTest, RulesRunWhateverTheirActiveBit) {
    auto* rules = new Rules;
    auto* rule = new Rule;
    Item(rule->mActions, "Game Logic").SetKeyValue(Symbol("score"), 5);
    rules->SetRule(String("r"), rule);
    HandleBase handle =
        HandleObjectCache::AddCachedObject(AddressOf("logic.rules"), rules, GetMetaClassDescription<Rules>());
    handle.GetHandleObjectInfo()->SetFlags(HandleObjectInfo::eLoaded);
    mScenes.emplace_back(handle);

    Call("RulesSetActive('logic', false)");
    EXPECT_NE(rules->mFlags.mFlags & Rules::kFlag_Inactive, 0u);
    Call("RulesExecute('logic')");
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("score")), 5);
    Call("RulesSetActive('logic.rules', true) RulesSetActive('nothing', false)");
    EXPECT_EQ(rules->mFlags.mFlags & Rules::kFlag_Inactive, 0u);
}

TEST_F(LuaRulesTest, ARuleArgumentThatIsNoRule) {
    EXPECT_EQ(Call("return RuleTestCondition(nil), RuleTestCondition({}), RuleGetConditions(nil), "
                   "RuleGetActions('x'), RuleGetElse(5)"),
              "boolean:true | boolean:true | nil: | nil: | nil:");
    EXPECT_EQ(
        Call("RuleExecute(nil) RulePerformActions({}) RulesEdit('x') RulesAddAgentSelectionFilter('a', 'b') "
             "GameLogicSetChangedCallback('f') return 1"),
        "number:1");
}

TEST_F(LuaRulesTest, TheGroupTablesOfARule) {
    Rule rule;
    LogicGroup::LogicItem& condition = Item(rule.mConditions, "Game Logic");
    condition.SetKeyValue(Symbol("score"), 3);
    condition.mKeyComparisonList[Symbol("score")] = LogicGroup::eCompare_Greater;
    condition.mKeyNegateList[Symbol("score")] = true;
    condition.mReferenceKeyList.Push(String("first"));
    condition.mReferenceKeyList.Push(String("second"));
    rule.mConditions.mName = String("when");
    rule.mConditions.mOperator = LogicGroup::eOperator_Or;
    LogicGroup::LogicItem& action = Item(rule.mActions, "Game Logic");
    action.SetKeyValue(Symbol("score"), 1);
    action.mKeyActionList[Symbol("score")] = LogicGroup::eAction_Add;
    // Else: only nested groups, which are empty.
    rule.mElse.mLogicGroups.Push(LogicGroup());
    rule.mElse.mLogicGroups.Push(LogicGroup());
    SetGlobal("R", rule);

    EXPECT_EQ(Call("local c = RuleGetConditions(R).conditions "
                   "local item = c.items['Game Logic'] "
                   "local k, v = next(item.keys) "
                   "return c.operator, c.name, c.groups, #item.referenceKeys, item.referenceKeys[2], "
                   "v.negated, v.comparison, v.action, v.value"),
              "string:or | string:when | nil: | number:2 | string:second | boolean:true | string:> | nil: | "
              "number:3");
    EXPECT_EQ(Call("local a = RuleGetActions(R).actions local k, v = next(a.items['Game Logic'].keys) "
                   "return a.operator, v.action, v.comparison, v.negated"),
              "string:and | string:+= | nil: | boolean:false");
    // Only empty nested groups: nil.
    EXPECT_EQ(Call("return RuleGetElse(R)"), "nil:");
    // A group with nested groups lists them, and no items.
    rule.mElse.mLogicGroups[1].mName = String("inner");
    Item(rule.mElse.mLogicGroups[1], "x").SetKeyValue(Symbol("k"), 1);
    rule.mElse.mGroupOperator = LogicGroup::eOperator_Or;
    EXPECT_EQ(
        Call("local e = RuleGetElse(R)['else'] return e.operator, e.items, #e.groups, e.groups[2].name, "
             "e.groups[1].groups"),
        "string:or | nil: | number:2 | string:inner | nil:");

    EXPECT_EQ(Call("return RuleTestCondition(R)"), "boolean:true"); // not (1 > 3)
    Call("RuleExecute(R)");
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("score")), 2);
    Call("RulePerformActions(R)");
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("score")), 3);
    // The rule's table goes with the rule.
    ScriptManager::Shutdown();
}

} // namespace lua_rules_test
