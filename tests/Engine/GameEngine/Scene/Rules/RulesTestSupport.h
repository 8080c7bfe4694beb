// Helpers of the logic-group and rule tests: a fixture over the scene fixture's cache with an
// in-memory logic set that stands as the game-logic set, the numeric operations installed and
// the rule types registered; builders of items and their keys; a dialog visit-count reader that
// records the ids it is asked for.
#pragma once

#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "Meta/Reflection/MetaNumeric.h"

#include <map>
#include <string>
#include <vector>

namespace rules_test {

// A dialog-object id text (38 characters) with a distinguishing last digit.
inline std::string DialogId(int n) {
    return "{00000000-0000-0000-0000-00000000000" + std::to_string(n % 10) + "}";
}

// The visit counts the recording reader answers, and the ids it was asked for in order.
inline std::map<std::string, int32_t> gVisitCounts;
inline std::vector<std::string> gVisitQueries;
inline int32_t RecordingVisitCountReader(const Symbol& id) {
    for (const auto& [text, count] : gVisitCounts) {
        if (Symbol(text.c_str()) == id) {
            gVisitQueries.push_back(text);
            return count;
        }
    }
    gVisitQueries.push_back("?");
    return 0;
}

class RulesFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        Meta::InstallNumericOperations();
        RegisterRuleTypes();
        PropertySet::ProcessPendingCallbacks();
        mLogic = PropertySetCache::GetOrCreateCached(Symbol("rules_test_logic.prop"));
        ASSERT_NE(mLogic.GetObject(), nullptr);
        *GetGameLogicProps() = mLogic;
        gVisitCounts.clear();
        gVisitQueries.clear();
        LogicGroup::SetDialogVisitCountReader(nullptr);
    }
    void TearDown() override {
        LogicGroup::SetDialogVisitCountReader(nullptr);
        PropertySet::ProcessPendingCallbacks();
        GetGameLogicProps()->Clear();
        mLogic.Clear();
        SceneFixture::TearDown();
    }

    PropertySet& Logic() { return *mLogic.GetObject(); }

    // The item name of group, made when absent.
    static LogicGroup::LogicItem& Item(LogicGroup& group, const char* name) {
        LogicGroup::LogicItem& item = group.mItems[String(name)];
        item.mName = String(name);
        return item;
    }
    // Sets key of item to value with a comparison (or action) code and negation.
    template <typename T>
    static void Key(LogicGroup::LogicItem& item, const char* key, const T& value, int code = 0,
                    bool negated = false, bool action = false) {
        const Symbol symbol(key);
        item.SetKeyValue(symbol, value);
        if (code != 0) {
            (action ? item.mKeyActionList : item.mKeyComparisonList)[symbol] = code;
        }
        if (negated) {
            item.mKeyNegateList[symbol] = true;
        }
    }

    Handle<PropertySet> mLogic;
};

} // namespace rules_test
