// Rollovers: the one lock a rollover keeps on its cursor set, moved by changes, given back by
// clearing and by the agent's destruction; agents without the module have no rollover.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "Input/Cursor.h"

namespace rollover_test {

using module_object_test::ModuleObjectFixture;
constexpr int32_t kRolloverSlot = AgentModuleRegistry::eSlot_Rollover;

class RolloverTest : public ModuleObjectFixture {
protected:
    static int32_t Locks(const Handle<PropertySet>& set) { return set.GetHandleObjectInfo()->GetLockCount(); }
    // Opens a scene of two agents: withModule has the rollover module and names cursorProps as
    // its cursor set; plain has no module.
    Scene* OpenSceneOfTwoAgents(const char* sceneName, const char* withModule, const char* plain,
                                const Handle<PropertySet>& cursorProps) {
        Scene* scene = MakeScene(sceneName);
        AddEntry(scene, sceneName);
        Scene::AgentInfo* entry = scene->AddAgent(String(withModule), Module(kRolloverSlot));
        entry->mAgentSceneProps.SetKeyValue(Rollover::kCursorPropsKey, cursorProps);
        scene->AddAgent(String(plain), Module(kNoModule));
        Scene::RequestAdd(AddressOf(sceneName), String(), 1000, false, false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        return scene;
    }
};

TEST_F(RolloverTest, ChangingClearingAndDestroyingMoveExactlyOneLock) {
    Handle<PropertySet> a = PropertySetCache::GetOrCreateCached(Symbol("cursor_a.prop"));
    Handle<PropertySet> b = PropertySetCache::GetOrCreateCached(Symbol("cursor_b.prop"));
    const int32_t baseA = Locks(a);
    const int32_t baseB = Locks(b);

    // A cursor set named by the entry at set-up is locked once and loaded.
    Scene* scene = OpenSceneOfTwoAgents("hover.scene", "sign", "plain", a);
    Agent* sign = Find("sign", scene);
    Rollover* rollover = sign->mpNode->GetObjData<Rollover>(Symbol(), false);
    ASSERT_NE(rollover, nullptr);
    EXPECT_EQ(rollover->GetAgent(), sign);
    EXPECT_EQ(rollover->GetCursorProps(), a);
    EXPECT_EQ(Locks(a), baseA + 1);
    EXPECT_TRUE(a.IsLoaded());
    EXPECT_EQ(Find("plain", scene)->mpNode->GetObjData<Rollover>(Symbol(), false), nullptr);

    SetKey(sign, Rollover::kCursorPropsKey, b);
    EXPECT_EQ(Locks(a), baseA);
    EXPECT_EQ(Locks(b), baseB + 1);
    // The same set again: still one lock.
    SetKey(sign, Rollover::kCursorPropsKey, b);
    rollover->SetCursorProps(b);
    EXPECT_EQ(Locks(b), baseB + 1);
    SetKey(sign, Rollover::kCursorPropsKey, Handle<PropertySet>());
    EXPECT_EQ(Locks(b), baseB);
    EXPECT_TRUE(rollover->GetCursorProps().IsEmpty());

    SetKey(sign, Rollover::kCursorPropsKey, a);
    EXPECT_EQ(Locks(a), baseA + 1);
    module_object_test::DestroyAgent(sign);
    EXPECT_EQ(Locks(a), baseA);
    EXPECT_EQ(Locks(b), baseB);
}

// The cursor asks the agent under it for its rollover: an agent with the module gives its
// cursor set (shown when it loads), one without gives nothing and the cursor keeps its look.
TEST_F(RolloverTest, TheCursorOverAnAgentShowsItsRolloverSet) {
    Handle<PropertySet> hover = PropertySetCache::GetOrCreateCached(Symbol("cursor_hover.prop"));
    Handle<PropertySet> look = PropertySetCache::GetOrCreateCached(Symbol("cursor_default.prop"));
    Scene* scene = OpenSceneOfTwoAgents("cursor.scene", "door", "wall", hover);
    Agent* door = Find("door", scene);
    Agent* wall = Find("wall", scene);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(wall, nullptr);

    Cursor::Initialize();
    Cursor* cursor = Cursor::GetFirst();
    ASSERT_NE(cursor, nullptr);
    cursor->SetProperties(look);
    cursor->RollOn(wall);
    EXPECT_EQ(cursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(cursor->GetCurrentProperties(), look);
    cursor->RollOn(door);
    EXPECT_EQ(cursor->GetRolloverAgent(), door);
    EXPECT_EQ(cursor->GetCurrentProperties(), hover);
    cursor->RollOff();
    EXPECT_EQ(cursor->GetCurrentProperties(), look);
    Cursor::DestroyAll();
}

} // namespace rollover_test
