// The scene agent list's description: found by its stored name, never serialized through a
// member walk, made empty, its object state the walk of its entries, and its teardown deleting
// every entry from the first on.
#include "SceneTestSupport.h"

#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>
#include <string>

namespace scene_agent_list_test {

using scene_test::SceneFixture;

class SceneAgentListDescriptionTest : public SceneFixture {
protected:
    static Scene::AgentInfo* NewEntry(Scene::AgentList& list, const char* name) {
        auto* entry = new Scene::AgentInfo;
        entry->mAgentName = String(name);
        entry->mNameKey = Symbol(name);
        list.push_back(*entry);
        return entry;
    }
};

TEST_F(SceneAgentListDescriptionTest, IsFoundByNameAndSkippedByTheMemberWalk) {
    MetaClassDescription* description = GetMetaClassDescription<Scene::AgentList>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("LinkedList<Scene::AgentInfo,0>")), description);
    EXPECT_NE(description->GetFlags() & MetaFlag_NotSerialized, 0u);
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(description->mpObjectFunctions->mpCopyConstruct, nullptr) << "a list owns what it links";
    auto* list = static_cast<Scene::AgentList*>(MetaClassDescription::New(description));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    // Never written by the default walk: the scene's serializer writes its list itself.
    MetaStream stream;
    EXPECT_EQ(Meta::DefaultSerialize(list, description, nullptr, &stream), MetaOpResult_Skipped);
    MetaClassDescription::Delete(description, list);
}

TEST_F(SceneAgentListDescriptionTest, ObjectStateWalksTheEntriesAndAddsNothingOfItsOwn) {
    MetaClassDescription* description = GetMetaClassDescription<Scene::AgentList>();
    Scene::AgentList list;
    MetaObjectStateChecksum empty = 7;
    EXPECT_EQ(Meta::PerformOperation(&list, description, nullptr, MetaOperation_ObjectState, &empty), 1);
    EXPECT_EQ(empty, 7u) << "an empty list leaves the record as it was";

    for (const char* name : {"crate", "door", "lamp"}) {
        NewEntry(list, name);
    }
    MetaObjectStateChecksum walked = 7;
    EXPECT_EQ(Meta::PerformOperation(&list, description, nullptr, MetaOperation_ObjectState, &walked), 1);
    // The same entries' own object states, one after another, give the same record.
    MetaObjectStateChecksum direct = 7;
    for (Scene::AgentInfo& entry : list) {
        Meta::PerformOperation(&entry, GetMetaClassDescription<Scene::AgentInfo>(), nullptr,
                               MetaOperation_ObjectState, &direct);
    }
    EXPECT_EQ(walked, direct);
    EXPECT_NE(walked, 7u);
    SceneAgentListDescription::TearDown(list);
}

TEST_F(SceneAgentListDescriptionTest, TearingDownDeletesEveryEntryAndEmptiesTheList) {
    Scene::AgentList list;
    for (const char* name : {"first", "second", "third"}) {
        NewEntry(list, name);
    }
    ASSERT_EQ(list.size(), 3u);
    SceneAgentListDescription::TearDown(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
    // A list made through the description gives its entries back when deleted.
    MetaClassDescription* description = GetMetaClassDescription<Scene::AgentList>();
    auto* made = static_cast<Scene::AgentList*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    NewEntry(*made, "owned");
    MetaClassDescription::Delete(description, made);
}

// Copying an entry through its description takes the name, the key, the scene properties and
// both handles (one reference each), and no list links: the copy is in no list.
TEST_F(SceneAgentListDescriptionTest, AnEntryCopyTakesItsValuesButNotItsLinks) {
    Scene::AgentList list;
    Scene::AgentInfo* source = NewEntry(list, "copied");
    source->mAgentSceneProps.SetKeyValue(Symbol("copied key"), int32_t{7});
    PropertySet runtime;
    runtime.GetHandle(source->mhRuntimeProps);
    HandleObjectInfo* record = source->mhRuntimeProps.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    const int32_t before = record->GetRefCount();

    MetaClassDescription* description = GetMetaClassDescription<Scene::AgentInfo>();
    ASSERT_NE(description->mpObjectFunctions->mpCopyConstruct, nullptr);
    alignas(Scene::AgentInfo) unsigned char storage[sizeof(Scene::AgentInfo)];
    MetaClassDescription::CopyConstruct(description, storage, source);
    auto* copy = std::launder(reinterpret_cast<Scene::AgentInfo*>(storage));
    EXPECT_EQ(copy->mAgentName, String("copied"));
    EXPECT_EQ(copy->mNameKey, Symbol("copied"));
    const int32_t* value = copy->mAgentSceneProps.GetKeyValue<int32_t>(Symbol("copied key"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7);
    EXPECT_EQ(copy->mhRuntimeProps.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), before + 1);
    EXPECT_FALSE(
        copy->boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneEntryList>>::is_linked());
    EXPECT_EQ(list.size(), 1u);
    MetaClassDescription::Destroy(description, copy);
    EXPECT_EQ(record->GetRefCount(), before);
    SceneAgentListDescription::TearDown(list);
}

} // namespace scene_agent_list_test
