// The path-to module: its file's eight keys and defaults, the object an inheriting agent gets
// (its fields taken from the agent's keys at once, overrides included, then following them), no
// object without the module, callbacks gone with the object, the written defaults file, and the
// record routines of its description: the constructor's values, copies (with and without an
// agent) that register nothing, and the member list with mRadius twice.
#include "GameEngine/Walk/PathTo.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace path_to_test {
namespace {

class PathToTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterWalkTypes();
        AgentModuleRegistry::Initialize();
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
    }

    // "module_path_to.prop" with the module's defaults, in memory.
    static Handle<PropertySet> ModuleFile() {
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_PathTo);
        if (!handle.IsLoaded()) {
            auto* set = new PropertySet;
            PathTo::BuildModuleDefaults(*set);
            HandleObjectCache::SetCachedObject(Symbol(PathTo::kModuleFileName), set,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }

    // A class property set named name in memory, inheriting parent when it is not empty.
    Handle<PropertySet> ClassProps(const std::string& name, const Handle<PropertySet>& parent) {
        auto* set = new PropertySet;
        HandleObjectCache::SetCachedObject(Symbol(name.c_str()), set, GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> handle{Symbol(name.c_str())};
        if (!parent.IsEmpty()) {
            EXPECT_TRUE(set->AddParent(parent, false, false, false, false));
        }
        return handle;
    }

    // A scene of that name with one agent per (name, class properties), opened.
    Scene* OpenScene(const std::string& name,
                     const std::vector<std::pair<std::string, Handle<PropertySet>>>& agents) {
        Scene* scene = MakeScene(name);
        for (const auto& agent : agents) {
            scene->AddAgent(String(agent.first.c_str()), agent.second);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        if (ScriptManager::GetState() == nullptr) {
            ScriptManager::Initialize(false, false);
        }
        Scene::ProcessPendingRequests(0.0f);
        return scene;
    }
    static Agent* AgentOf(Scene* scene, const char* name) {
        Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol(name));
        return entry != nullptr ? entry->mpAgent : nullptr;
    }
};

TEST_F(PathToTest, ModuleFileHoldsTheEightKeysWithTheirDefaults) {
    PropertySet set;
    PathTo::BuildModuleDefaults(set);
    EXPECT_EQ(*set.GetKeyValue<bool>(Symbol(PathTo::kKeyPathToEnabled)), true);
    EXPECT_EQ(*set.GetKeyValue<bool>(Symbol(PathTo::kKeyEnablePathing)), true);
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol(PathTo::kKeyDistanceTraveled)), 0.0f);
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol(PathTo::kKeyMaxPathLength)), 1000.0f);
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol(PathTo::kKeyRadius)), 0.5f);
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol(PathTo::kKeyAvoidanceRadius)), 1.0f);
    EXPECT_EQ(*set.GetKeyValue<Vector3>(Symbol(PathTo::kKeyUseDir)), (Vector3{0, 0, 1}));
    EXPECT_EQ(*set.GetKeyValue<bool>(Symbol(PathTo::kKeyUnboundFlag)), false);
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_PathTo),
                 "module_path_to.prop");
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_PathTo),
              &PathTo::CreateForAgent);
}

TEST_F(PathToTest, InheritingAgentsGetTheModuleFromTheirKeys) {
    Handle<PropertySet> module = ModuleFile();
    // One class overrides the radius: the object starts from the override.
    Handle<PropertySet> narrow = ClassProps("narrow_walker.prop", module);
    narrow.GetObject()->SetKeyValue(Symbol(PathTo::kKeyRadius), 0.25f);
    Scene* scene = OpenScene("pathto.scene", {{"walker", module},
                                              {"narrow", narrow},
                                              {"statue", Handle<PropertySet>()},
                                              {"crate", ClassProps("crate.prop", Handle<PropertySet>())}});
    PathTo* walker = PathTo::Find(AgentOf(scene, "walker"));
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetAgent(), AgentOf(scene, "walker"));
    EXPECT_TRUE(walker->mEnablePathing);
    EXPECT_EQ(walker->mDistanceTraveled, 0.0f);
    EXPECT_EQ(walker->mMaxPathLength, 1000.0f);
    EXPECT_EQ(walker->mRadius, 0.5f);
    EXPECT_EQ(walker->mAvoidanceRadius, 1.0f);
    EXPECT_EQ(walker->mUseDir, (Vector3{0, 0, 1}));
    PathTo* narrowWalker = PathTo::Find(AgentOf(scene, "narrow"));
    ASSERT_NE(narrowWalker, nullptr);
    EXPECT_EQ(narrowWalker->mRadius, 0.25f) << "the override, at creation";
    EXPECT_EQ(narrowWalker->mMaxPathLength, 1000.0f);
    // No module: no object, and finding never creates one.
    EXPECT_EQ(PathTo::Find(AgentOf(scene, "statue")), nullptr);
    EXPECT_EQ(PathTo::Find(AgentOf(scene, "crate")), nullptr);
    EXPECT_EQ(PathTo::Find(AgentOf(scene, "crate")), nullptr);
    EXPECT_EQ(PathTo::Find(nullptr), nullptr);

    // The six bound keys follow the agent's property set; the two unbound ones reach nothing.
    PropertySet* props = AgentOf(scene, "walker")->GetAgentProps();
    props->SetKeyValue(Symbol(PathTo::kKeyEnablePathing), false);
    props->SetKeyValue(Symbol(PathTo::kKeyDistanceTraveled), 12.5f);
    props->SetKeyValue(Symbol(PathTo::kKeyMaxPathLength), 40.0f);
    props->SetKeyValue(Symbol(PathTo::kKeyRadius), 0.75f);
    props->SetKeyValue(Symbol(PathTo::kKeyAvoidanceRadius), 2.0f);
    props->SetKeyValue(Symbol(PathTo::kKeyUseDir), Vector3(1, 0, 0));
    props->SetKeyValue(Symbol(PathTo::kKeyUnboundFlag), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(walker->mEnablePathing);
    EXPECT_EQ(walker->mDistanceTraveled, 12.5f);
    EXPECT_EQ(walker->mMaxPathLength, 40.0f);
    EXPECT_EQ(walker->mRadius, 0.75f);
    EXPECT_EQ(walker->mAvoidanceRadius, 2.0f);
    EXPECT_EQ(walker->mUseDir, (Vector3{1, 0, 0}));
    EXPECT_EQ(narrowWalker->mAvoidanceRadius, 1.0f) << "another agent's keys";
    // Keys 1 and 8 have no callback: turning the first off leaves pathing as key 2 put it.
    for (uint64_t key : {PathTo::kKeyPathToEnabled, PathTo::kKeyUnboundFlag}) {
        EXPECT_FALSE(props->HasKeyCallback(Symbol(key))) << std::hex << key;
    }
    props->SetKeyValue(Symbol(PathTo::kKeyEnablePathing), true);
    props->SetKeyValue(Symbol(PathTo::kKeyPathToEnabled), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(walker->mEnablePathing);

    // A second set-up keeps the first object.
    PathTo::CreateForAgent(AgentOf(scene, "walker"), module);
    EXPECT_EQ(PathTo::Find(AgentOf(scene, "walker")), walker);

    // Gone with the node's object data, its callbacks with it.
    EXPECT_TRUE(props->HasKeyCallback(Symbol(PathTo::kKeyAvoidanceRadius)));
    AgentOf(scene, "walker")->mpNode->DeleteAllObjData();
    EXPECT_EQ(PathTo::Find(AgentOf(scene, "walker")), nullptr);
    for (uint64_t key : {PathTo::kKeyEnablePathing, PathTo::kKeyDistanceTraveled, PathTo::kKeyMaxPathLength,
                         PathTo::kKeyRadius, PathTo::kKeyAvoidanceRadius, PathTo::kKeyUseDir}) {
        EXPECT_FALSE(props->HasKeyCallback(Symbol(key))) << std::hex << key;
    }
    props->SetKeyValue(Symbol(PathTo::kKeyRadius), 0.1f);
    PropertySet::ProcessPendingCallbacks();
}

// The record routines of the description: construction gives the constructor's values (0 for
// what no key has set yet), a copy takes the agent pointer and every value but registers no
// callback, and deleting null does nothing.
TEST_F(PathToTest, RecordRoutinesOfTheDescription) {
    MetaClassDescription* type = GetMetaClassDescription<PathTo>();
    alignas(PathTo) unsigned char storage[sizeof(PathTo)];
    MetaClassDescription::Construct(type, storage);
    auto* constructed = reinterpret_cast<PathTo*>(storage);
    EXPECT_EQ(constructed->GetAgent(), nullptr);
    EXPECT_FALSE(constructed->mEnablePathing);
    EXPECT_EQ(constructed->mDistanceTraveled, 0.0f);
    EXPECT_EQ(constructed->mMaxPathLength, 0.0f);
    EXPECT_EQ(constructed->mRadius, 0.0f);
    EXPECT_EQ(constructed->mAvoidanceRadius, 1.0f);
    EXPECT_EQ(constructed->mUseDir, (Vector3{}));

    // A copy of an unbound record: no agent.
    constructed->mRadius = 0.3f;
    alignas(PathTo) unsigned char copyStorage[sizeof(PathTo)];
    MetaClassDescription::CopyConstruct(type, copyStorage, storage);
    auto* copy = reinterpret_cast<PathTo*>(copyStorage);
    EXPECT_EQ(copy->GetAgent(), nullptr);
    EXPECT_EQ(copy->mRadius, 0.3f);
    MetaClassDescription::Destroy(type, copy);
    MetaClassDescription::Destroy(type, constructed);
    MetaClassDescription::Delete(type, nullptr);

    // A copy of a bound record: the same agent and values, and no callback of its own (its
    // destruction leaves the source's callbacks working).
    Handle<PropertySet> module = ModuleFile();
    Scene* scene = OpenScene("pathto_copy.scene", {{"walker", module}});
    Agent* agent = AgentOf(scene, "walker");
    PathTo* bound = PathTo::Find(agent);
    ASSERT_NE(bound, nullptr);
    auto* boundCopy = static_cast<PathTo*>(MetaClassDescription::New(type));
    ASSERT_NE(boundCopy, nullptr);
    MetaClassDescription::Destroy(type, boundCopy);
    MetaClassDescription::CopyConstruct(type, boundCopy, bound);
    EXPECT_EQ(boundCopy->GetAgent(), agent);
    EXPECT_EQ(boundCopy->mRadius, 0.5f);
    EXPECT_EQ(boundCopy->mUseDir, (Vector3{0, 0, 1}));
    MetaClassDescription::Delete(type, boundCopy);
    agent->GetAgentProps()->SetKeyValue(Symbol(PathTo::kKeyRadius), 0.6f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(bound->mRadius, 0.6f);

    // The member list, mRadius standing twice at one offset.
    std::vector<std::string> names;
    std::vector<int64_t> offsets;
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNext) {
        names.emplace_back(member->mpName);
        offsets.push_back(member->mOffset);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mEnablePathing", "mDistanceTraveled", "mMaxPathLength",
                                               "mRadius", "mAvoidanceRadius", "mRadius", "mUseDir"}));
    ASSERT_EQ(offsets.size(), 7u);
    EXPECT_EQ(offsets[3], offsets[5]);
}

} // namespace
} // namespace path_to_test
