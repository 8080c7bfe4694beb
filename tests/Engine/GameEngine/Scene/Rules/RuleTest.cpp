// Rules over the logic set: run-once rules going inactive after their actions or else actions
// (and staying active when they fail), rules without runtime set or without conditions or
// actions, the shared runtime state, the script reference count and the script object going
// with its rule, and the rules resource executing in name order whatever its active bit.
#include "RulesTestSupport.h"

#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstdint>

namespace rule_test {

using rules_test::RulesFixture;

class RuleTest : public RulesFixture {
protected:
    // A rule: when "gate" == gate, add 1 to "hits", else add 1 to "misses".
    Rule MakeRule(int32_t gate, uint32_t flags, const char* runtimeName = "rule_test_state") {
        Rule rule;
        rule.mFlags.mFlags = flags;
        if (runtimeName != nullptr) {
            rule.SetRuntimeSet(PropertySetCache::GetOrCreateCached(Symbol(runtimeName)));
        }
        Key(Item(rule.mConditions, "Game Logic"), "gate", gate);
        Key(Item(rule.mActions, ""), "hits", 1, LogicGroup::eAction_Add, false, true);
        Key(Item(rule.mElse, ""), "misses", 1, LogicGroup::eAction_Add, false, true);
        return rule;
    }
    int32_t Value(const char* key) {
        const int32_t* value = Logic().GetKeyValue<int32_t>(Symbol(key));
        return value != nullptr ? *value : -1;
    }
    void SetUp() override {
        RulesFixture::SetUp();
        Logic().SetKeyValue(Symbol("gate"), 1);
        Logic().SetKeyValue(Symbol("hits"), 0);
        Logic().SetKeyValue(Symbol("misses"), 0);
    }
};

TEST_F(RuleTest, ANewRuleWorksOnTheGameLogicSet) {
    Rule rule;
    EXPECT_EQ(rule.mFlags.mFlags, 3u);
    EXPECT_EQ(rule.GetScriptRefCount(), 0);
    EXPECT_EQ(rule.GetLogicSet(), mLogic);
    EXPECT_EQ(rule.mConditions.mType, LogicGroup::eType_Condition);
    EXPECT_EQ(rule.mActions.mType, LogicGroup::eType_Action);
    EXPECT_EQ(rule.mElse.mType, LogicGroup::eType_Action);
    EXPECT_TRUE(rule.IsEmpty());
    // No conditions: true; no actions: success without doing anything.
    EXPECT_TRUE(rule.IsActive());
    EXPECT_TRUE(rule.TestConditions());
    EXPECT_TRUE(rule.PerformActions());
    EXPECT_TRUE(rule.PerformElseActions());
    // A later change of the game-logic handle does not reach it.
    *GetGameLogicProps() = Handle<PropertySet>();
    EXPECT_EQ(rule.GetLogicSet(), mLogic);
    EXPECT_TRUE(Rule().GetLogicSet().IsEmpty());
    EXPECT_FALSE(Rule().TestConditions());
}

TEST_F(RuleTest, RunOnceRulesGoInactiveAfterSucceedingActionsOnly) {
    struct Case {
        const char* mName;
        int32_t mGate;
        uint32_t mFlags;
        bool mBreakActions;
        bool mInactiveAfter;
        int32_t mHits;
        int32_t mMisses;
    };
    const Case cases[] = {
        {"run once, actions", 1, 0x23, false, true, 1, 0},
        {"run once, else actions", 2, 0x23, false, true, 0, 1},
        {"run once, failing actions", 1, 0x23, true, false, 2, 0},
        {"runs always", 1, 0x3, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Logic().SetKeyValue(Symbol("hits"), 0);
        Logic().SetKeyValue(Symbol("misses"), 0);
        PropertySetCache::GetOrCreateCached(Symbol("rule_test_state")).GetObject()->ClearKeys(false);
        Rule rule = MakeRule(c.mGate, c.mFlags);
        if (c.mBreakActions) {
            Key(Item(rule.mActions, "z"), "absent", 1, 0, false, true);
        }
        rule.Execute();
        EXPECT_EQ(rule.IsActive(), !c.mInactiveAfter);
        // The second run does nothing when the rule went inactive.
        rule.Execute();
        EXPECT_EQ(Value("hits"), c.mHits);
        EXPECT_EQ(Value("misses"), c.mMisses);
        if (c.mInactiveAfter) {
            EXPECT_FALSE(rule.TestConditions());
            EXPECT_TRUE(rule.PerformActions());
            EXPECT_TRUE(rule.PerformElseActions());
            EXPECT_EQ(Value("hits") + Value("misses"), 1);
        }
    }
}

TEST_F(RuleTest, TheRuntimeStateIsSharedByNameAndCanBeReset) {
    Rule first = MakeRule(1, 0x23, "shared_state");
    Rule second = MakeRule(1, 0x23, "shared_state");
    Rule alone = MakeRule(1, 0x23, nullptr);
    first.Execute();
    EXPECT_FALSE(second.IsActive());
    // Storing false from outside makes the rules active again.
    PropertySet* state = PropertySetCache::GetOrCreateCached(Symbol("shared_state")).GetObject();
    state->SetKeyValue(Rule::kInactiveKey, false);
    EXPECT_TRUE(first.IsActive());
    // A value of another class than bool is not read as the state.
    state->SetKeyValue(Rule::kInactiveKey, 1);
    EXPECT_TRUE(second.IsActive());
    // Without runtime set a run-once rule stays active.
    alone.Execute();
    alone.Execute();
    EXPECT_TRUE(alone.IsActive());
    EXPECT_EQ(Value("hits"), 3);
    // A copy carries the state, the strings and the groups.
    first.mAgentCategory = String("guards");
    Rule copy = first;
    EXPECT_EQ(copy.GetRuntimeSet(), first.GetRuntimeSet());
    EXPECT_EQ(copy.mAgentCategory, String("guards"));
    EXPECT_EQ(copy.mFlags.mFlags, 0x23u);
    EXPECT_TRUE(copy.TestConditions());
}

TEST_F(RuleTest, ScriptObjectsCountAndGoWithTheirRule) {
    ScriptManager::Initialize(false, false);
    MetaClassDescription* type = GetMetaClassDescription<Rule>();
    auto* rule = new Rule;
    ScriptObject* object = ScriptManager::GetScriptObject(rule, type);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(rule->GetScriptRefCount(), 1);
    EXPECT_EQ(ScriptManager::FindScriptObject(rule), object);
    const int32_t objects = ScriptManager::GetScriptObjectCount();
    delete rule;
    EXPECT_EQ(ScriptManager::GetScriptObjectCount(), objects - 1);

    // Binding and letting go twice leaves the count where it started.
    Rule counted;
    for (int i = 0; i < 2; ++i) {
        Meta::PerformOperation(&counted, type, nullptr, MetaOperation_AttachScriptObject, nullptr);
        Meta::PerformOperation(&counted, type, nullptr, MetaOperation_DetachScriptObject, nullptr);
    }
    EXPECT_EQ(counted.GetScriptRefCount(), 0);

    // The count belongs to the object, not to its value: a copy of a bound rule starts unbound,
    // and a bound rule that is assigned an unbound one still takes its script object with it.
    auto* bound = new Rule;
    ScriptObject* boundObject = ScriptManager::GetScriptObject(bound, type);
    ASSERT_NE(boundObject, nullptr);
    Rule copy(*bound);
    EXPECT_EQ(copy.GetScriptRefCount(), 0);
    *bound = Rule();
    EXPECT_EQ(bound->GetScriptRefCount(), 1);
    const int32_t before = ScriptManager::GetScriptObjectCount();
    delete bound;
    EXPECT_EQ(ScriptManager::GetScriptObjectCount(), before - 1);
    EXPECT_EQ(ScriptManager::FindScriptObject(bound), nullptr);
}

TEST_F(RuleTest, RulesExecuteInNameOrderWhateverTheirActiveBit) {
    Rules rules;
    EXPECT_EQ(rules.mFlags.mFlags, 1u);
    EXPECT_EQ(rules.mhLogicProps, mLogic);
    // "a" opens the gate that "b" tests; "c" was the gate's only way to be closed first.
    auto* opener = new Rule;
    Key(Item(opener->mActions, ""), "gate", 7, 0, false, true);
    auto* tester = new Rule;
    Key(Item(tester->mConditions, ""), "gate", 7);
    Key(Item(tester->mActions, ""), "hits", 1, LogicGroup::eAction_Add, false, true);
    auto* closer = new Rule;
    Key(Item(closer->mActions, ""), "gate", 0, 0, false, true);
    rules.SetRule(String("c"), closer);
    rules.SetRule(String("b"), tester);
    rules.SetRule(String("a"), opener);
    rules.SetActive(true);
    EXPECT_EQ(rules.mFlags.mFlags, 0u);
    rules.Execute();
    EXPECT_EQ(Value("hits"), 1);
    EXPECT_EQ(Value("gate"), 0);
    rules.mFlags.mFlags = 0xF0;
    rules.SetActive(false);
    EXPECT_EQ(rules.mFlags.mFlags, 0xF1u);
    rules.Execute();
    EXPECT_EQ(Value("hits"), 2);

    // A rule replaced under its name goes, with its script object.
    ScriptManager::Initialize(false, false);
    ASSERT_NE(ScriptManager::GetScriptObject(closer, GetMetaClassDescription<Rule>()), nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(closer);
    rules.SetRule(String("c"), new Rule);
    EXPECT_EQ(ScriptManager::FindScriptObject(reinterpret_cast<void*>(address)), nullptr);
    EXPECT_EQ(rules.GetRuleMap().size(), 3u);
}

} // namespace rule_test
