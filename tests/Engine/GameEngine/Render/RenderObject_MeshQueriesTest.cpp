// What other code asks of a mesh object: its meshes (all, visible, by index), its material
// instances (by index, by material, by batch), its light groups, its animated values and its
// shadow lights; the render-object casts; and environment tiles, which gate an object by the
// visibility of the tile's agent.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/LightingDescriptions.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace render_object_mesh_queries_test {

namespace Keys = MeshRenderKeys;

// --- Meshes and materials ---

class MeshQueriesTest : public render_object_test::AttachedMeshFixture {
protected:
    void SetUp() override {
        AttachedMeshFixture::SetUp();
        render_object_test::MakeBindableMaterial("skin.prop");
        render_object_test::MakeBindableMaterial("cloth.prop");
        // body: materials skin, cloth; level 0 batches of materials 1, 0 and one past the
        // material list; a shadow batch.
        D3DMesh* body = MakeMesh("body.d3dmesh", {"skin.prop", "cloth.prop"});
        K4MeshLOD* lod = body->mMeshData.mLODs.AppendDefault();
        for (int32_t material : {1, 0, 7}) {
            lod->mBatches[0].AppendDefault()->mMaterialIndex = material;
        }
        lod->mBatches[1].AppendDefault()->mMaterialIndex = 0;
        // head: material skin, one batch. bare: a material and no levels.
        D3DMesh* head = MakeMesh("head.d3dmesh", {"skin.prop"});
        head->mMeshData.mLODs.AppendDefault()->mBatches[0].AppendDefault()->mMaterialIndex = 0;
        MakeMesh("bare.d3dmesh", {"cloth.prop"});
        mpMesh->mhMesh = Handle<D3DMesh>("body.d3dmesh");
        mpMesh->mhMeshList.Push(Handle<D3DMesh>("head.d3dmesh"));
        mpMesh->mhMeshList.Push(Handle<D3DMesh>("bare.d3dmesh"));
    }

    static D3DMesh* MakeMesh(const char* name, std::initializer_list<const char*> materials) {
        auto* mesh = new D3DMesh;
        mesh->mName = name;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        for (const char* material : materials) {
            mesh->mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>(material);
        }
        return mesh;
    }
    K4MaterialInstance* InstanceOf(const char* material) {
        for (auto& entry : mpMesh->mMaterialInstances) {
            if (entry->mhMaterial == Handle<PropertySet>(material)) {
                return &entry->mInstance;
            }
        }
        return nullptr;
    }
};

TEST_F(MeshQueriesTest, MeshHandlesByIndex) {
    EXPECT_TRUE(mpMesh->GetFirstMesh().IsEmpty()) << "no instances before they are built";
    EXPECT_EQ(mpMesh->GetMeshHandle(0), nullptr);
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 3u);

    EXPECT_EQ(mpMesh->GetFirstMesh(), Handle<D3DMesh>("body.d3dmesh"));
    const struct {
        int32_t mIndex;
        const char* mMesh;
    } cases[] = {{0, "body.d3dmesh"}, {1, "head.d3dmesh"}, {2, "bare.d3dmesh"}, {3, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        Handle<D3DMesh>* handle = mpMesh->GetMeshHandle(c.mIndex);
        if (c.mMesh == nullptr) {
            EXPECT_EQ(handle, nullptr) << c.mIndex;
        } else {
            ASSERT_NE(handle, nullptr) << c.mIndex;
            EXPECT_EQ(handle, &mpMesh->mMeshInstanceList[static_cast<size_t>(c.mIndex)]->mhD3DMesh);
            EXPECT_EQ(*handle, Handle<D3DMesh>(c.mMesh)) << c.mIndex;
        }
    }
}

// The collections add the meshes that are loaded or exist somewhere, once each, to what the set
// already holds; the visible one leaves out hidden instances.
TEST_F(MeshQueriesTest, CollectMeshesAddsAvailableMeshesOnce) {
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    mpMesh->mMeshInstanceList[1]->SetVisible(false);
    // An instance whose mesh is neither loaded nor anywhere to be found.
    auto gone = std::make_unique<RenderObject_Mesh::MeshInstance>();
    gone->mhD3DMesh = Handle<D3DMesh>("gone.d3dmesh");
    mpMesh->mMeshInstanceList.push_back(std::move(gone));

    const struct {
        bool mbVisibleOnly;
        std::vector<const char*> mExpected;
    } cases[] = {
        {false, {"body.d3dmesh", "head.d3dmesh", "bare.d3dmesh", "other.d3dmesh"}},
        {true, {"body.d3dmesh", "bare.d3dmesh", "other.d3dmesh"}},
    };
    for (const auto& c : cases) {
        Set<Handle<D3DMesh>> out;
        out.insert(Handle<D3DMesh>("body.d3dmesh"));
        out.insert(Handle<D3DMesh>("other.d3dmesh"));
        if (c.mbVisibleOnly) {
            mpMesh->CollectVisibleMeshes(out);
        } else {
            mpMesh->CollectMeshes(out);
        }
        EXPECT_EQ(out.size(), c.mExpected.size()) << c.mbVisibleOnly;
        for (const char* name : c.mExpected) {
            EXPECT_TRUE(out.contains(Handle<D3DMesh>(name))) << name << " " << c.mbVisibleOnly;
        }
    }
}

// The material queries bring the instances up to date themselves; every index is checked.
TEST_F(MeshQueriesTest, MaterialsByIndexAndByMaterial) {
    ASSERT_TRUE(mpMesh->mMaterialInstances.empty());
    ASSERT_EQ(mpMesh->GetMaterialCount(), 2);
    EXPECT_EQ(mpMesh->GetMaterial(0), &mpMesh->mMaterialInstances[0]->mInstance);
    EXPECT_EQ(mpMesh->GetMaterial(1), &mpMesh->mMaterialInstances[1]->mInstance);
    EXPECT_EQ(mpMesh->GetMaterial(2), nullptr);
    EXPECT_EQ(mpMesh->GetMaterial(-1), nullptr);

    ASSERT_NE(InstanceOf("skin.prop"), nullptr);
    ASSERT_NE(InstanceOf("cloth.prop"), nullptr);
    EXPECT_EQ(mpMesh->FindMaterial(Handle<PropertySet>("skin.prop")), InstanceOf("skin.prop"));
    EXPECT_EQ(mpMesh->FindMaterial(Handle<PropertySet>("cloth.prop")), InstanceOf("cloth.prop"));
    EXPECT_EQ(mpMesh->FindMaterial(Handle<PropertySet>("none.prop")), nullptr);
    EXPECT_EQ(mpMesh->FindMaterial(Handle<PropertySet>()), nullptr);

    // The controllers: the instances are built; no material plays under a controller.
    Set<PlaybackController*> controllers;
    mpMesh->mbPreparedToDraw = false;
    mpMesh->CollectControllers(controllers);
    EXPECT_TRUE(mpMesh->mbPreparedToDraw);
    EXPECT_TRUE(controllers.empty());
}

// A batch of the first level's main list gives its material through the mesh's material map.
TEST_F(MeshQueriesTest, MaterialForBatch) {
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    const struct {
        const char* mMesh;
        int32_t mBatch;
        const char* mMaterial;
    } cases[] = {
        {"body.d3dmesh", 0, "cloth.prop"}, {"body.d3dmesh", 1, "skin.prop"},
        {"body.d3dmesh", 2, nullptr}, // its material index lies past the material list
        {"body.d3dmesh", 3, nullptr},      {"body.d3dmesh", -1, nullptr},
        {"head.d3dmesh", 0, "skin.prop"},  {"bare.d3dmesh", 0, nullptr}, // no levels
        {"none.d3dmesh", 0, nullptr},      {"", 0, nullptr},
    };
    for (const auto& c : cases) {
        const Handle<D3DMesh> mesh = *c.mMesh != '\0' ? Handle<D3DMesh>(c.mMesh) : Handle<D3DMesh>();
        K4MaterialInstance* expected = c.mMaterial != nullptr ? InstanceOf(c.mMaterial) : nullptr;
        EXPECT_EQ(mpMesh->GetMaterialForBatch(mesh, c.mBatch), expected) << c.mMesh << " " << c.mBatch;
    }
}

TEST_F(MeshQueriesTest, LightGroupsAndShadowLights) {
    mpMesh->mLightGroups[Symbol("skin")] = Symbol("faces");
    mpMesh->mLightEnvGroup = 3;
    Map<Symbol, Symbol> groups;
    groups[Symbol("stale")] = Symbol("x");
    mpMesh->GetLightGroups(groups);
    ASSERT_EQ(groups.size(), 1u) << "a copy, not a merge";
    EXPECT_EQ(groups[Symbol("skin")], Symbol("faces"));
    EXPECT_EQ(mpMesh->GetLightEnvGroup(), 3);

    // A light no group holds: with or without a named shadow group the answer is false, and
    // the instances are brought up to date first.
    auto* light = reinterpret_cast<const LightInstance*>(&groups);
    for (const char* name : {"", "shadows"}) {
        mpMesh->mShadowCastLightGroupName = Symbol(name);
        mpMesh->mShadowReceiveLightGroupName = Symbol(name);
        mpMesh->mbPreparedToDraw = false;
        EXPECT_FALSE(mpMesh->CastsShadowFor(light)) << name;
        EXPECT_TRUE(mpMesh->mbPreparedToDraw) << name;
        mpMesh->mbPreparedToDraw = false;
        EXPECT_FALSE(mpMesh->ReceivesShadowFrom(light)) << name;
        EXPECT_TRUE(mpMesh->mbPreparedToDraw) << name;
    }
}

// --- Animated values ---

// A value that notes its destruction (as its negative tag).
class NotingValue final : public AnimationValueInterfaceBase {
public:
    NotingValue(std::vector<int>* log, int tag) : mpLog(log), mTag(tag) {}
    ~NotingValue() override { mpLog->push_back(-mTag); }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

private:
    std::vector<int>* mpLog;
    int mTag;
};

void NoteVisit(AnimationValueInterfaceBase* value, void* context) {
    static_cast<std::vector<AnimationValueInterfaceBase*>*>(context)->push_back(value);
}

// Legacy texture records give their mixers in use (parameters, texture, visibility), then each
// mesh instance's vertex animations give both values; missing values are skipped.
TEST_F(MeshQueriesTest, VisitAnimatedValuesInOrder) {
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    std::vector<int> destroyed;
    std::vector<AnimationValueInterfaceBase*> expected;

    auto& records = mpMesh->mLegacyTextureAnimatedValues;
    records.resize(2);
    records[0].mpParameterMixers[2] = std::make_unique<AnimationMixer<float>>();
    records[0].mpParameterMixers[12] = std::make_unique<AnimationMixer<float>>();
    records[0].mpVisibilityMixer = std::make_unique<AnimationMixer<bool>>();
    records[1].mpTextureMixer = std::make_unique<AnimationMixer<float>>();
    expected = {records[0].mpParameterMixers[2].get(), records[0].mpParameterMixers[12].get(),
                records[0].mpVisibilityMixer.get(), records[1].mpTextureMixer.get()};

    auto addAnimation = [&](RenderObject_Mesh::MeshInstance& instance, int first, int second) {
        RenderObject_Mesh::VertexAnimationInstance& animation =
            instance.mVertexAnimationInstances.emplace_back();
        if (first != 0) {
            animation.mpValues[0] = std::make_unique<NotingValue>(&destroyed, first);
            expected.push_back(animation.mpValues[0].get());
        }
        if (second != 0) {
            animation.mpValues[1] = std::make_unique<NotingValue>(&destroyed, second);
            expected.push_back(animation.mpValues[1].get());
        }
    };
    addAnimation(*mpMesh->mMeshInstanceList[0], 1, 2);
    addAnimation(*mpMesh->mMeshInstanceList[2], 0, 4);

    std::vector<AnimationValueInterfaceBase*> visited;
    mpMesh->VisitAnimatedValues(&NoteVisit, &visited);
    EXPECT_EQ(visited, expected);
    mpMesh->VisitAnimatedValues(nullptr, &visited);

    // Releasing an instance deletes its vertex animations' values, the first before the second.
    mpMesh->ReleaseMeshInstance(*mpMesh->mMeshInstanceList[0]);
    EXPECT_EQ(destroyed, (std::vector<int>{-1, -2}));
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mVertexAnimationInstances.empty());
    mpMesh->ReleaseMeshInstance(*mpMesh->mMeshInstanceList[2]);
    EXPECT_EQ(destroyed, (std::vector<int>{-1, -2, -4}));
}

// --- Casts ---

class PlainObject final : public RenderObjectInterface {
public:
    PlainObject(Scene* scene, uint32_t category)
        : RenderObjectInterface(Hold(scene), category, eInsert_Back) {}

private:
    static Ptr<Scene>& Hold(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

// A cast answers the complete object only for its class, and only while the category counts
// in both words; no decal or post-material class exists, so those casts answer null.
TEST_F(MeshQueriesTest, CastsFollowCategoryAndClass) {
    RenderObjectInterface* meshBase = mpMesh;
    ASSERT_NE(static_cast<void*>(meshBase), static_cast<void*>(mpMesh)) << "the base is not at the start";
    PlainObject plainMesh(mpScene.get(), RenderObjectInterface::eCategory_Mesh);
    PlainObject decal(mpScene.get(), RenderObjectInterface::eCategory_Decal);
    PlainObject post(mpScene.get(), RenderObjectInterface::eCategory_PostMaterial);

    struct Case {
        const char* mName;
        RenderObjectInterface* mpObject;
        uint32_t mCategoryCleared;
        uint32_t mMaskCleared;
        RenderObject_Mesh* mpExpectedMesh;
    };
    const Case cases[] = {
        {"mesh", meshBase, 0, 0, mpMesh},
        {"mesh, category bit cleared", meshBase, RenderObjectInterface::eCategory_Mesh, 0, nullptr},
        {"mesh, environment mask without the category", meshBase, 0, RenderObjectInterface::eCategory_Mesh,
         nullptr},
        {"mesh, environment hides it", meshBase, 0, RenderObjectInterface::eRenderFlag_Visible, mpMesh},
        {"another class with the mesh category", &plainMesh, 0, 0, nullptr},
        {"decal category", &decal, 0, 0, nullptr},
        {"post-material category", &post, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        RenderObjectInterface& object = *c.mpObject;
        const uint32_t category = object.mRenderCategory;
        object.mRenderCategory &= ~c.mCategoryCleared;
        object.mEnvironmentMask = ~c.mMaskCleared;
        EXPECT_EQ(object.AsMesh(), c.mpExpectedMesh) << c.mName;
        EXPECT_EQ(object.AsDecal(), nullptr) << c.mName;
        EXPECT_EQ(object.AsPostMaterial(), nullptr) << c.mName;
        object.mRenderCategory = category;
        object.mEnvironmentMask = 0xFFFFFFFFu;
    }
}

// --- Environment tiles ---

// Tiles made as the engine makes them: agents of the scene whose sets inherit the tile module's
// file, set up through the module registry with the lighting modules registered.
class EnvironmentTileTest : public MeshQueriesTest {
protected:
    void SetUp() override {
        MeshQueriesTest::SetUp();
        RegisterLightingTypes();
        AgentModuleRegistry::Initialize();
        RegisterLightingModules();
        const int32_t slot = AgentModuleRegistry::eSlot_EnvTile;
        HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)),
                                           new PropertySet, GetMetaClassDescription<PropertySet>());
        mpTileA = MakeTileAgent("tile_a.prop", true);
        mpTileB = MakeTileAgent("tile_b.prop", false);
    }
    void TearDown() override {
        mpTileA.reset();
        mpTileB.reset();
        AgentModuleRegistry::Shutdown();
        MeshQueriesTest::TearDown();
    }

    // An agent of the test's scene on a node of its own, whose set (named name, its visibility
    // visible) inherits the tile module's file; the module set-ups have run for it.
    std::unique_ptr<Agent> MakeTileAgent(const char* name, bool visible) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> handle(name);
        PropertySet* props = PropertySet::LoadSet(handle);
        props->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_EnvTile), false, true, false,
                         false);
        props->SetKeyValue(Keys::kVisible, visible);
        auto agent = std::make_unique<Agent>(false);
        agent->SetProperties(handle, Handle<PropertySet>());
        agent->mpScene = Ptr<Scene>(mpScene.get());
        agent->mpNode = Ptr<Node>(new Node);
        AgentModuleRegistry::SetupAgent(agent.get());
        return agent;
    }
    static EnvironmentTile* TileOf(const std::unique_ptr<Agent>& agent) {
        return agent->mpNode->GetObjData<EnvironmentTile>(Symbol(), false);
    }
    static Handle<PropertySet> SetOf(const std::unique_ptr<Agent>& agent) {
        return agent->GetAgentPropsHandle();
    }
    static void SetVisible(const Handle<PropertySet>& set, bool visible) {
        PropertySet::LoadSet(set)->SetKeyValue(Keys::kVisible, visible);
        PropertySet::ProcessPendingCallbacks();
    }
    static bool HasTileCallback(const Handle<PropertySet>& set) {
        return PropertySet::LoadSet(set)->HasKeyCallback(Keys::kVisible);
    }
    static bool Visible(const RenderObjectInterface& object) {
        return object.HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible);
    }

    std::unique_ptr<Agent> mpTileA;
    std::unique_ptr<Agent> mpTileB;
};

TEST_F(EnvironmentTileTest, TheTileAgentsVisibilityGatesTheObject) {
    EnvironmentTile* tileA = TileOf(mpTileA);
    EnvironmentTile* tileB = TileOf(mpTileB);
    ASSERT_NE(tileA, nullptr);
    ASSERT_NE(tileB, nullptr);
    const Handle<PropertySet> setA = SetOf(mpTileA);
    const Handle<PropertySet> setB = SetOf(mpTileB);
    auto object = std::make_unique<PlainObject>(mpScene.get(), RenderObjectInterface::eCategory_Text);
    const uint32_t changes = object->mChangeCount;
    const uint32_t structureChanges = object->mStructureChangeCount;

    object->SetEnvironmentTile(tileA);
    EXPECT_EQ(object->GetEnvironmentTile(), tileA);
    EXPECT_EQ(object->mChangeCount, changes + 1);
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 1);
    EXPECT_TRUE(Visible(*object));
    SetVisible(setA, false);
    EXPECT_FALSE(Visible(*object)) << "hidden by the tile although its own flag is set";
    EXPECT_NE(object->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    EXPECT_EQ(object->mEnvironmentMask, ~uint32_t{RenderObjectInterface::eRenderFlag_Visible});
    SetVisible(setA, true);
    EXPECT_TRUE(Visible(*object));

    // The same tile again changes nothing, not even the counters.
    object->SetEnvironmentTile(tileA);
    EXPECT_EQ(object->mChangeCount, changes + 1);
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 1);

    // Another tile: the first one's agent no longer reaches the object; the new agent's value
    // applies at once.
    object->SetEnvironmentTile(tileB);
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 2);
    EXPECT_FALSE(HasTileCallback(setA));
    EXPECT_FALSE(Visible(*object)) << "tile b's agent is hidden";
    SetVisible(setA, true);
    EXPECT_FALSE(Visible(*object));
    SetVisible(setB, true);
    EXPECT_TRUE(Visible(*object));
    SetVisible(setB, false);

    // No tile: the mask keeps every flag again.
    object->SetEnvironmentTile(nullptr);
    EXPECT_EQ(object->mEnvironmentMask, 0xFFFFFFFFu);
    EXPECT_FALSE(HasTileCallback(setB));

    // Detaching directly restores the mask as well; destroying an object on a tile removes its
    // callback from the tile agent's set.
    object->SetEnvironmentTile(tileB);
    EXPECT_FALSE(Visible(*object));
    object->DetachEnvironmentTile();
    EXPECT_EQ(object->GetEnvironmentTile(), nullptr);
    EXPECT_EQ(object->mEnvironmentMask, 0xFFFFFFFFu);
    object->SetEnvironmentTile(tileB);
    ASSERT_TRUE(HasTileCallback(setB));
    object.reset();
    EXPECT_FALSE(HasTileCallback(setB));
}

// The tile goes while objects are on it (its agent is destroyed, its node deleting the tile):
// they leave it first, their callbacks leaving the agent's set, and leaving again or being
// destroyed afterwards touches nothing freed (checked under the address sanitizer).
TEST_F(EnvironmentTileTest, ATileThatGoesTakesItselfOffItsObjects) {
    struct Case {
        const char* mName;
        bool mbDestroyObject; // else the object moves off the tile
    };
    for (const Case& c : {Case{"leaves", false}, Case{"destroyed", true}}) {
        std::unique_ptr<Agent> agent = MakeTileAgent(c.mbDestroyObject ? "gone_d.prop" : "gone_l.prop", true);
        const Handle<PropertySet> set = SetOf(agent);
        auto object = std::make_unique<PlainObject>(mpScene.get(), RenderObjectInterface::eCategory_Text);
        auto other = std::make_unique<PlainObject>(mpScene.get(), RenderObjectInterface::eCategory_Text);
        object->SetEnvironmentTile(TileOf(agent));
        other->SetEnvironmentTile(TileOf(mpTileB));
        SetVisible(set, false);
        ASSERT_FALSE(Visible(*object)) << c.mName;
        agent.reset();
        EXPECT_EQ(object->GetEnvironmentTile(), nullptr) << c.mName;
        EXPECT_EQ(object->mEnvironmentMask, 0xFFFFFFFFu) << c.mName;
        EXPECT_TRUE(Visible(*object)) << c.mName;
        EXPECT_FALSE(HasTileCallback(set)) << c.mName;
        EXPECT_EQ(other->GetEnvironmentTile(), TileOf(mpTileB)) << c.mName << ": another tile's objects stay";
        if (c.mbDestroyObject) {
            object.reset();
        } else {
            object->SetEnvironmentTile(nullptr);
            EXPECT_EQ(object->GetEnvironmentTile(), nullptr) << c.mName;
        }
        SetVisible(set, true);
    }
}

// A mesh on the tile of its own agent: leaving the tile keeps the agent's own visibility
// callback, which is bound to the same part of the object.
TEST_F(EnvironmentTileTest, LeavingTheOwnAgentsTileKeepsTheOwnCallbacks) {
    const Handle<PropertySet> own = SetOf(mpTileA);
    Ptr<Scene> scene(mpScene.get());
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->AttachToAgent(mpTileA.get());
    EXPECT_EQ(mesh->GetEnvironmentTile(), TileOf(mpTileA)) << "its own node carries the tile";
    SetVisible(own, false);
    EXPECT_EQ(mesh->mEnvironmentMask & RenderObjectInterface::eRenderFlag_Visible, 0u);
    EXPECT_EQ(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    mesh->SetEnvironmentTile(nullptr);
    SetVisible(own, true);
    EXPECT_NE(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    SetVisible(own, false);
    EXPECT_EQ(mesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u)
        << "the agent's own key still reaches the object";
    EXPECT_EQ(mesh->mEnvironmentMask, 0xFFFFFFFFu);
    delete mesh;
}

// Re-parenting the mesh's node moves it onto the tile of the nearest node that carries one, or
// onto none; a tile that goes frees the nodes below it, and the mesh with them.
TEST_F(EnvironmentTileTest, ReparentingFollowsTheNearestTile) {
    Node* tileRoot = mpTileA->mpNode.Get();
    Node* nearer = mpTileB->mpNode.Get();
    Ptr<Node> inner(new Node);
    Ptr<Node> node(new Node);
    node->AddListener(mpMesh);
    inner->AttachTo(tileRoot, false);
    nearer->AttachTo(tileRoot, false);

    struct Step {
        const char* mName;
        Node* mpParent;
        EnvironmentTile* mpExpected;
    };
    const Step steps[] = {
        {"under the tile's node", tileRoot, TileOf(mpTileA)},
        {"detached", nullptr, nullptr},
        {"under a node below the tile", inner.Get(), TileOf(mpTileA)},
        {"under a nearer tile below the first", nearer, TileOf(mpTileB)},
    };
    for (const Step& step : steps) {
        if (step.mpParent != nullptr) {
            node->AttachTo(step.mpParent, false);
        } else {
            node->Detach(false);
        }
        EXPECT_EQ(mpMesh->GetEnvironmentTile(), step.mpExpected) << step.mName;
    }
    EXPECT_FALSE(Visible(*mpMesh)) << "tile b's agent is hidden";

    mpTileB.reset();
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(mpMesh->GetEnvironmentTile(), nullptr);
    EXPECT_EQ(mpMesh->mEnvironmentMask, 0xFFFFFFFFu);
}

// An agent whose node already lies on a tile when its mesh object is attached follows the
// tile agent's visibility from the start.
TEST_F(EnvironmentTileTest, AttachingUnderATileFollowsItsAgent) {
    const Handle<PropertySet> tileSet = SetOf(mpTileA);
    HandleObjectCache::SetCachedObject(Symbol("child.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    auto agent = std::make_unique<Agent>(false);
    agent->SetProperties(Handle<PropertySet>("child.prop"), Handle<PropertySet>());
    agent->mpNode = Ptr<Node>(new Node);
    agent->mpNode->AttachTo(mpTileA->mpNode.Get(), false);

    Ptr<Scene> scene(mpScene.get());
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->AttachToAgent(agent.get());
    EXPECT_EQ(mesh->GetEnvironmentTile(), TileOf(mpTileA));
    EXPECT_TRUE(Visible(*mesh));
    SetVisible(tileSet, false);
    EXPECT_FALSE(Visible(*mesh));
    delete mesh;
    EXPECT_FALSE(HasTileCallback(tileSet));
    agent->mpNode->Detach(false);
}

} // namespace render_object_mesh_queries_test
