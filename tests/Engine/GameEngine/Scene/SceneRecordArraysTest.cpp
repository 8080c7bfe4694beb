// The arrays of the scene's own records: the queued add and remove requests and the shadow
// layers. Copies, removals, truncation and reallocation are followed through what the elements
// own: the remove request's counted script reference, the add request's texts and a layer's
// set of lights. The descriptions are those start-up registers.
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Scene/ShadowLayer.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Support/DescriptionInspection.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scene_record_arrays_test {

class SceneRecordArraysTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterSceneTypes(); }
    void TearDown() override { ScriptManager::Shutdown(); }

    static MetaClassDescription* Find(const char* name) {
        return MetaClassDescription::FindByTypeSymbol(Symbol(name));
    }
    // A script function held by one reference.
    static LuaReference MakeCallback() {
        ScriptManager::Initialize(false, false);
        ScriptManager::ExecuteString(String("function OnSceneGone() end"));
        lua_State* state = ScriptManager::GetState();
        lua_getglobal(state, "OnSceneGone");
        LuaReference callback = LuaReference::Create(state, -1);
        lua_pop(state, 1);
        return callback;
    }
    static int32_t Count(const LuaReference& reference) {
        return LuaReference::GetSlotElement(reference.GetSlot());
    }
    // Storage for one object of a description, for its object functions.
    static std::unique_ptr<unsigned char[]> StorageFor(const MetaClassDescription* description) {
        return std::make_unique<unsigned char[]>(description->mClassSize + 16);
    }
};

// An array description of the registered shape, with an element described by a name, a size
// and object functions only.
void ExpectArrayOfRecords(MetaClassDescription* array, const char* elementName, uint32_t elementSize) {
    ASSERT_NE(array, nullptr) << elementName;
    EXPECT_NE(array->GetFlags() & MetaFlag_ContainerType, 0u);
    EXPECT_EQ(test::MemberNames(array),
              (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    EXPECT_EQ(test::InstallationOrder(array), (std::vector<int32_t>{74, 75, 15, 9, 10, 23, 54}));
    void* object = MetaClassDescription::New(array);
    ASSERT_NE(object, nullptr);
    auto* container = static_cast<ContainerInterface*>(object);
    EXPECT_EQ(container->GetObjectMetaClassDescription(), array);
    EXPECT_EQ(container->GetNumberOfElements(), 0);
    MetaClassDescription* element = container->GetContainerDataClassDescription();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->mpTypeName, elementName);
    EXPECT_EQ(element->mClassSize, elementSize);
    EXPECT_EQ(element->mpFirstMember, nullptr);
    EXPECT_TRUE(test::InstallationOrder(element).empty()) << elementName;
    ASSERT_NE(element->mpObjectFunctions, nullptr);
    MetaClassDescription::Delete(array, object);
}

TEST_F(SceneRecordArraysTest, StartUpRegistersTheArraysOfTheScenesRecords) {
    ExpectArrayOfRecords(Find("DCArray<Scene::AddSceneInfo>"), "Scene::AddSceneInfo",
                         sizeof(Scene::AddSceneInfo));
    ExpectArrayOfRecords(Find("DCArray<Scene::RemoveSceneInfo>"), "Scene::RemoveSceneInfo",
                         sizeof(Scene::RemoveSceneInfo));
    ExpectArrayOfRecords(Find("DCArray<ShadowLayer>"), "ShadowLayer", sizeof(ShadowLayer));
    EXPECT_EQ(Find("ShadowLayer")->GetFlags(), MetaFlag_Registered);

    MetaClassDescription* lights = Find("Set<Ptr<LightInstance>,less<Ptr<LightInstance>>>");
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights, (GetMetaClassDescription<Set<Ptr<LightInstance>>>()));
    EXPECT_EQ(test::MemberNames(lights), std::vector<std::string>{"Baseclass_ContainerInterface"});
    EXPECT_EQ(test::InstallationOrder(lights), (std::vector<int32_t>{74, 75, 15, 9}));
    Set<Ptr<LightInstance>> set;
    EXPECT_STREQ(set.GetContainerDataClassDescription()->mpTypeName, "Ptr<PtrBase>");
}

// Every copy of a remove request counts once on the callback's slot and every element that goes
// (removed, truncated, cleared, destroyed) once less; growth moves the elements and counts
// nothing.
TEST_F(SceneRecordArraysTest, RemoveRequestCopiesCountTheirCallback) {
    const LuaReference callback = MakeCallback();
    ASSERT_TRUE(callback.IsSet());
    ASSERT_EQ(Count(callback), 1);
    Scene::RemoveSceneInfo request;
    request.mName = Symbol("gone.scene");
    request.mAsync = 1;
    request.mCallback = callback;
    ASSERT_EQ(Count(callback), 2);
    {
        DCArray<Scene::RemoveSceneInfo> queue;
        for (int32_t i = 0; i < 5; ++i) {
            queue.Push(request);
        }
        EXPECT_EQ(queue.GetCapacity(), 8); // grown 0, 4, 8
        EXPECT_EQ(Count(callback), 7);

        DCArray<Scene::RemoveSceneInfo> copy(queue);
        EXPECT_EQ(Count(callback), 12);
        EXPECT_EQ(copy[4].mName, Symbol("gone.scene"));
        EXPECT_EQ(copy[4].mAsync, 1);
        EXPECT_TRUE(copy.RemoveElement(0));
        EXPECT_EQ(Count(callback), 11);
        copy.Truncate(1);
        EXPECT_EQ(copy.GetSize(), 1);
        EXPECT_EQ(Count(callback), 8);
        copy = queue;
        EXPECT_EQ(Count(callback), 12);

        // The description's object functions do the same.
        MetaClassDescription* array = Find("DCArray<Scene::RemoveSceneInfo>");
        ASSERT_NE(array, nullptr);
        std::unique_ptr<unsigned char[]> storage = StorageFor(array);
        MetaClassDescription::CopyConstruct(array, storage.get(), &queue);
        EXPECT_EQ(Count(callback), 17);
        MetaClassDescription::Destroy(array, storage.get());
        EXPECT_EQ(Count(callback), 12);
        MetaClassDescription* element = queue.GetContainerDataClassDescription();
        std::unique_ptr<unsigned char[]> one = StorageFor(element);
        MetaClassDescription::CopyConstruct(element, one.get(), &request);
        EXPECT_EQ(Count(callback), 13);
        MetaClassDescription::Destroy(element, one.get());
        EXPECT_EQ(Count(callback), 12);

        queue.ClearElements();
        EXPECT_EQ(Count(callback), 7);
    }
    EXPECT_EQ(Count(callback), 2);
}

// GetElement at the element count, and past it or below 0, is null on the remove-request array.
TEST_F(SceneRecordArraysTest, RemoveRequestElementsOutsideTheArrayAreNull) {
    DCArray<Scene::RemoveSceneInfo> queue;
    EXPECT_EQ(queue.GetElement(0), nullptr);
    Scene::RemoveSceneInfo request;
    request.mName = Symbol("gone.scene");
    queue.Push(request);
    queue.Push(request);
    EXPECT_EQ(queue.GetElement(1), &queue[1]);
    EXPECT_EQ(queue.GetElement(queue.GetSize()), nullptr);
    EXPECT_EQ(queue.GetElement(queue.GetCapacity()), nullptr);
    EXPECT_EQ(queue.GetElement(-1), nullptr);
}

// Add requests copy member by member: a copied or assigned element owns its own text, and
// truncation leaves the elements before the cut as they were.
TEST_F(SceneRecordArraysTest, AddRequestArraysCopyTruncateAndSetElements) {
    DCArray<Scene::AddSceneInfo> queue;
    for (int32_t i = 0; i < 3; ++i) {
        Scene::AddSceneInfo request;
        request.mAddress.InitFromNameAndScheme(Symbol(("scene" + std::to_string(i)).c_str()),
                                               eResourceScheme_CVCache);
        request.mAddFinishedText =
            String(("a finished text longer than the inline buffer " + std::to_string(i)).c_str());
        request.mAgentPriority = 10 + i;
        request.mbAsync = i == 1;
        queue.Push(request);
    }
    DCArray<Scene::AddSceneInfo> copy(queue);
    copy[0].mAddFinishedText = String("changed");
    EXPECT_EQ(queue[0].mAddFinishedText, "a finished text longer than the inline buffer 0");
    EXPECT_TRUE(copy[1].mAddress.Equals(queue[1].mAddress));
    EXPECT_TRUE(copy[1].mbAsync);
    EXPECT_TRUE(copy[1].mbCallCallbacks);

    // SetElement copies the given record into the element; out of range changes nothing.
    MetaClassDescription* element = queue.GetContainerDataClassDescription();
    EXPECT_TRUE(queue.SetElement(2, nullptr, &queue[1], element));
    EXPECT_EQ(queue[2].mAddFinishedText, "a finished text longer than the inline buffer 1");
    EXPECT_EQ(queue[2].mAgentPriority, 11);
    EXPECT_FALSE(queue.SetElement(3, nullptr, &queue[0], element));

    queue.Truncate(1);
    EXPECT_EQ(queue.GetSize(), 1);
    EXPECT_EQ(queue.GetCapacity(), 4);
    EXPECT_EQ(queue[0].mAgentPriority, 10);
    EXPECT_EQ(queue.GetElement(1), nullptr);
    EXPECT_EQ(copy.GetSize(), 3);
    EXPECT_EQ(copy[2].mAddFinishedText, "a finished text longer than the inline buffer 2");
}

// Stand-in lights: the layers only compare and copy the pointers, never follow them.
struct FakeLights {
    alignas(LightInstance) unsigned char mBytes[3][sizeof(LightInstance)];
    LightInstance* Get(int i) { return reinterpret_cast<LightInstance*>(mBytes[i]); }
};

TEST_F(SceneRecordArraysTest, RemovingIndexZeroFromAnEmptyLightSetLeavesAValidSet) {
    FakeLights lights;
    Set<Ptr<LightInstance>> set;
    EXPECT_FALSE(set.RemoveElement(0));
    EXPECT_EQ(set.GetNumberOfElements(), 0);
    const Ptr<LightInstance> light(lights.Get(1));
    EXPECT_TRUE(set.AddElement(0, nullptr, &light, nullptr));
    EXPECT_EQ(set.GetNumberOfElements(), 1);
    EXPECT_FALSE(set.RemoveElement(1));
    EXPECT_TRUE(set.RemoveElement(0));
    EXPECT_EQ(set.GetNumberOfElements(), 0);
}

// The light set's elements are described as Ptr<PtrBase>, which is never stored: a set that
// holds elements writes its count alone and succeeds (its holder's save does not fail over
// run-time pointers no file can carry); reading a stored count inserts the one null pointer.
TEST_F(SceneRecordArraysTest, ANonEmptyLightSetWritesItsCountAlone) {
    using namespace MetaSerializeTestSupport;
    MetaClassDescription* description = GetMetaClassDescription<Set<Ptr<LightInstance>>>();
    Set<Ptr<LightInstance>> empty;
    const WriteResult none = Write(&empty, description);
    EXPECT_EQ(none.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(none.mFile), (ByteVector{0, 0, 0, 0}));

    FakeLights lights;
    Set<Ptr<LightInstance>> set;
    set.insert(Ptr<LightInstance>(lights.Get(0)));
    set.insert(Ptr<LightInstance>(lights.Get(1)));
    const WriteResult written = Write(&set, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{2, 0, 0, 0})) << Hex(Section1(written.mFile));
    EXPECT_EQ(set.size(), 2u);

    ByteVector section;
    PutU32(section, 2);
    Set<Ptr<LightInstance>> back;
    EXPECT_EQ(Read(MakeFile({}, section), &back, description).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->Get(), nullptr);
}

// SetElement of a layer array replaces the element's set by a copy of the given layer's; array
// copies copy every layer's set.
TEST_F(SceneRecordArraysTest, ShadowLayerElementsTakeCopiesOfTheirSets) {
    FakeLights lights;
    DCArray<ShadowLayer> layers;
    ASSERT_NE(layers.AppendDefault(), nullptr);
    ASSERT_NE(layers.AppendDefault(), nullptr);
    EXPECT_TRUE(layers[0].mLights.empty());
    layers[0].mLights.insert(Ptr<LightInstance>(lights.Get(0)));

    ShadowLayer given;
    given.mLights.insert(Ptr<LightInstance>(lights.Get(1)));
    given.mLights.insert(Ptr<LightInstance>(lights.Get(2)));
    EXPECT_TRUE(layers.SetElement(0, nullptr, &given, layers.GetContainerDataClassDescription()));
    given.mLights.clear();
    ASSERT_EQ(layers[0].mLights.size(), 2u);
    EXPECT_FALSE(layers[0].mLights.contains(Ptr<LightInstance>(lights.Get(0))));
    EXPECT_TRUE(layers[0].mLights.contains(Ptr<LightInstance>(lights.Get(2))));

    DCArray<ShadowLayer> copy(layers);
    copy[0].mLights.clear();
    copy[1].mLights.insert(Ptr<LightInstance>(lights.Get(0)));
    EXPECT_EQ(layers[0].mLights.size(), 2u);
    EXPECT_TRUE(layers[1].mLights.empty());

    // A layer assigned to itself keeps its set.
    const ShadowLayer& same = layers[0];
    layers[0] = same;
    EXPECT_EQ(layers[0].mLights.size(), 2u);
}

} // namespace scene_record_arrays_test
