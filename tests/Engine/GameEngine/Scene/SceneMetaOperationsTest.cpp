// The scene class's own operations besides serializing: its length, the naming and chore
// set-up it accepts without effect, and the visit of the resource handles its entries hold.
#include "SceneTestSupport.h"

#include "Meta/Reflection/MetaOperations.h"

#include <vector>

namespace scene_meta_ops_test {

// A key value that records every visit of its resource handles.
struct VisitProbe {
    int32_t mId = 0;
    // The list is a function-local static shared by every probe and outlives a single test, so a
    // test empties it before the visit it measures.
    static std::vector<std::pair<int32_t, void*>>& Visits() {
        static std::vector<std::pair<int32_t, void*>> visits;
        return visits;
    }
    // Stores the user data as a bare address, so a test can tell that the caller's own pointer
    // arrived, not a copy of its value.
    static int32_t Visit(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        Visits().emplace_back(static_cast<VisitProbe*>(object)->mId, userData);
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<VisitProbe>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_VisitResourceHandles, &VisitProbe::Visit>();
    }
};

} // namespace scene_meta_ops_test

ENGINE_TYPE_NAME_AS(scene_meta_ops_test::VisitProbe, "SceneVisitProbe");

namespace scene_meta_ops_test {

using scene_test::SceneFixture;

class SceneMetaOperationsTest : public SceneFixture {
protected:
    // Goes through the scene's class description with a null member description, so the scene is
    // addressed as a whole object, not as a member of another.
    int32_t Run(Scene* scene, int32_t id, void* userData) {
        return Meta::PerformOperation(scene, GetMetaClassDescription<Scene>(), nullptr, id, userData);
    }
};

TEST_F(SceneMetaOperationsTest, LengthIsOneSecondAndNamingDoesNothing) {
    Scene* scene = MakeScene("ops.scene");
    AddEntry(scene, "crate");
    // A negative start value shows that the operation wrote the result: without a write, -5 would
    // remain and the check for 1 would fail.
    float length = -5.0f;
    EXPECT_EQ(Run(scene, MetaOperation_GetLength, &length), MetaOpResult_Succeed);
    EXPECT_FLOAT_EQ(length, 1.0f);
    EXPECT_EQ(Run(scene, MetaOperation_GetLength, nullptr), MetaOpResult_Succeed);
    String other("renamed.scene");
    EXPECT_EQ(Run(scene, MetaOperation_SetObjectName, &other), MetaOpResult_Succeed);
    EXPECT_EQ(scene->GetName(), String("ops.scene"));
    EXPECT_EQ(Run(scene, MetaOperation_SetupChoreResource, nullptr), MetaOpResult_Succeed);
    EXPECT_EQ(scene->GetAgentCount(), 1);
}

TEST_F(SceneMetaOperationsTest, VisitingHandlesReachesEveryEntrysSceneProperties) {
    Scene* scene = MakeScene("visit.scene");
    // With no entries yet and null user data, the visit still succeeds.
    EXPECT_EQ(Run(scene, MetaOperation_VisitResourceHandles, nullptr), MetaOpResult_Succeed);
    for (int32_t id : {1, 2, 3}) {
        Scene::AgentInfo* entry = AddEntry(scene, "agent" + std::to_string(id));
        // Entry 2 holds no probe: the visit has to pass over it and still reach entry 3.
        if (id != 2) {
            entry->mAgentSceneProps.SetKeyValue(Symbol("Probe"), VisitProbe{id});
        }
    }
    VisitProbe::Visits().clear();
    float priority = 3.0f;
    EXPECT_EQ(Run(scene, MetaOperation_VisitResourceHandles, &priority), MetaOpResult_Succeed);
    // Ids 1 and 3 in the order their entries were added, each with the address of priority.
    const std::vector<std::pair<int32_t, void*>> expected = {{1, &priority}, {3, &priority}};
    EXPECT_EQ(VisitProbe::Visits(), expected);
}

} // namespace scene_meta_ops_test
