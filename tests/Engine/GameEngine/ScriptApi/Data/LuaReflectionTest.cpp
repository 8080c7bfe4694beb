// Reflected members from scripts over a real agent, its selectable and its property set's
// resource record: exact names, values that do not fit the member's type, and a resource read
// through its record.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Script/ScriptObject.h"

#include <string>

namespace lua_reflection_test {

class LuaReflectionTest : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        Scene* scene = MakeSceneWith("members.scene", {{"hero", AgentModuleRegistry::eSlot_Selectable}});
        mpAgent = Find("hero", scene);
        ASSERT_NE(mpAgent, nullptr);
        lua_State* state = ScriptManager::GetState();
        ScriptManager::GetScriptObject(mpAgent, GetMetaClassDescription<Agent>())->Push(state, false);
        lua_setglobal(state, "hero");
        ScriptManager::GetScriptObject(Selectable::Of(mpAgent), GetMetaClassDescription<Selectable>())
            ->Push(state, false);
        lua_setglobal(state, "box");
        ScriptManager::PushHandleScriptObject(state, mpAgent->GetAgentPropsHandle());
        lua_setglobal(state, "props");
    }
    // The first result of text as text ("<none>" without one).
    static std::string Value(const std::string& text) {
        const DCArray<String> results = ScriptManager::ExecuteString(String(text.c_str()));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }

    Agent* mpAgent = nullptr;
};

TEST_F(LuaReflectionTest, GetByExactName) {
    const std::pair<const char*, const char*> cases[] = {
        {"return MetaDescribedObjectGetMember(hero, 'mName')", "hero"},
        {"return tostring(MetaDescribedObjectGetMember(hero, 'mname'))", "nil"},
        {"return tostring(MetaDescribedObjectGetMember(hero, 'mNam'))", "nil"},
        {"return tostring(MetaDescribedObjectGetMember(box, 'mbGameSelectable'))", "true"},
        {"return MetaDescribedObjectGetMember(box, 'mSelectionOrder')", "0"},
        // A resource record stands for the resource itself.
        {"return type(MetaDescribedObjectGetMember(props, 'mPropVersion'))", "number"},
        {"return tostring(MetaDescribedObjectGetMember({}, 'mName'))", "nil"},
        {"return tostring(MetaDescribedObjectGetMember(nil, 'mName'))", "nil"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(Value(code), expected) << code;
    }
}

TEST_F(LuaReflectionTest, SetConvertsOrLeavesTheMemberUnchanged) {
    Selectable* box = Selectable::Of(mpAgent);
    Value("MetaDescribedObjectSetMember(box, 'mSelectionOrder', 7)");
    EXPECT_EQ(box->mSelectionOrder, 7);
    // A boolean fits no number; nil sets nothing; a missing member or object does nothing.
    Value("MetaDescribedObjectSetMember(box, 'mSelectionOrder', true)");
    Value("MetaDescribedObjectSetMember(box, 'mSelectionOrder', nil)");
    Value("MetaDescribedObjectSetMember(box, 'mselectionorder', 9)");
    Value("MetaDescribedObjectSetMember(nil, 'mSelectionOrder', 9)");
    EXPECT_EQ(box->mSelectionOrder, 7);
    Value("MetaDescribedObjectSetMember(box, 'mbGameSelectable', false)");
    EXPECT_FALSE(box->mbGameSelectable);
    Value("MetaDescribedObjectSetMember(box, 'mbGameSelectable', 1)");
    EXPECT_FALSE(box->mbGameSelectable);
    // A string goes through the member class's text conversion.
    Value("MetaDescribedObjectSetMember(hero, 'mName', 12)");
    EXPECT_STREQ(mpAgent->mName.c_str(), "12");
}

} // namespace lua_reflection_test
