// What other code asks of a mesh object: its meshes (all, visible, by index), its material
// instances (by index, by material, by batch), its light groups, its animated values and its
// shadow lights; the render-object casts; and environment tiles, which gate an object by the
// visibility of the tile's agent (through a stand-in lighting seam of fake tiles).
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <map>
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

    // No light group holds a light yet: with or without a named shadow group the answer is
    // false, and the instances are brought up to date first.
    auto* light = reinterpret_cast<Light*>(&groups);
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

// Fake tiles of the lighting seam: a tile is carried by a node and names its agent's set.
struct FakeTile {
    Handle<PropertySet> mhAgentProperties;
};
std::map<Node*, FakeTile*>* gTileNodes = nullptr;

EnvironmentTile* AsTile(FakeTile& tile) {
    return reinterpret_cast<EnvironmentTile*>(&tile);
}

EnvironmentTile* FindFakeTile(Node* node) {
    for (; node != nullptr; node = node->GetParent()) {
        auto found = gTileNodes->find(node);
        if (found != gTileNodes->end()) {
            return AsTile(*found->second);
        }
    }
    return nullptr;
}

PropertySet* FakeTileAgentProperties(EnvironmentTile* tile) {
    return PropertySet::LoadSet(reinterpret_cast<FakeTile*>(tile)->mhAgentProperties);
}

class EnvironmentTileTest : public MeshQueriesTest {
protected:
    void SetUp() override {
        MeshQueriesTest::SetUp();
        gTileNodes = &mTileNodes;
        RenderEnvironmentTileHooks hooks;
        hooks.mpFindTile = &FindFakeTile;
        hooks.mpGetAgentProperties = &FakeTileAgentProperties;
        RenderSetEnvironmentTileHooks(hooks);
        mTileA.mhAgentProperties = MakeAgentSet("tile_a.prop", true);
        mTileB.mhAgentProperties = MakeAgentSet("tile_b.prop", false);
    }
    void TearDown() override {
        RenderSetEnvironmentTileHooks(RenderEnvironmentTileHooks());
        gTileNodes = nullptr;
        MeshQueriesTest::TearDown();
    }
    static Handle<PropertySet> MakeAgentSet(const char* name, bool visible) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> handle(name);
        PropertySet::LoadSet(handle)->SetKeyValue(Keys::kVisible, visible);
        return handle;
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

    std::map<Node*, FakeTile*> mTileNodes;
    FakeTile mTileA;
    FakeTile mTileB;
};

TEST_F(EnvironmentTileTest, TheTileAgentsVisibilityGatesTheObject) {
    auto object = std::make_unique<PlainObject>(mpScene.get(), RenderObjectInterface::eCategory_Text);
    const uint32_t changes = object->mChangeCount;
    const uint32_t structureChanges = object->mStructureChangeCount;

    object->SetEnvironmentTile(AsTile(mTileA));
    EXPECT_EQ(object->GetEnvironmentTile(), AsTile(mTileA));
    EXPECT_EQ(object->mChangeCount, changes + 1);
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 1);
    EXPECT_TRUE(Visible(*object));
    SetVisible(mTileA.mhAgentProperties, false);
    EXPECT_FALSE(Visible(*object)) << "hidden by the tile although its own flag is set";
    EXPECT_NE(object->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    EXPECT_EQ(object->mEnvironmentMask, ~uint32_t{RenderObjectInterface::eRenderFlag_Visible});
    SetVisible(mTileA.mhAgentProperties, true);
    EXPECT_TRUE(Visible(*object));

    // The same tile again changes nothing, not even the counters.
    object->SetEnvironmentTile(AsTile(mTileA));
    EXPECT_EQ(object->mChangeCount, changes + 1);
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 1);

    // Another tile: the first one's agent no longer reaches the object; the new agent's value
    // applies at once.
    object->SetEnvironmentTile(AsTile(mTileB));
    EXPECT_EQ(object->mStructureChangeCount, structureChanges + 2);
    EXPECT_FALSE(HasTileCallback(mTileA.mhAgentProperties));
    EXPECT_FALSE(Visible(*object)) << "tile b's agent is hidden";
    SetVisible(mTileA.mhAgentProperties, true);
    EXPECT_FALSE(Visible(*object));
    SetVisible(mTileB.mhAgentProperties, true);
    EXPECT_TRUE(Visible(*object));
    SetVisible(mTileB.mhAgentProperties, false);

    // No tile: the mask keeps every flag again.
    object->SetEnvironmentTile(nullptr);
    EXPECT_EQ(object->mEnvironmentMask, 0xFFFFFFFFu);
    EXPECT_FALSE(HasTileCallback(mTileB.mhAgentProperties));

    // Detaching directly restores the mask as well; destroying an object on a tile removes its
    // callback from the tile agent's set.
    object->SetEnvironmentTile(AsTile(mTileB));
    EXPECT_FALSE(Visible(*object));
    object->DetachEnvironmentTile();
    EXPECT_EQ(object->GetEnvironmentTile(), nullptr);
    EXPECT_EQ(object->mEnvironmentMask, 0xFFFFFFFFu);
    object->SetEnvironmentTile(AsTile(mTileB));
    ASSERT_TRUE(HasTileCallback(mTileB.mhAgentProperties));
    object.reset();
    EXPECT_FALSE(HasTileCallback(mTileB.mhAgentProperties));
}

// A tile counted as the lighting layer counts it: the node carrying it holds one reference,
// each object on it another; the last release frees it.
struct CountedTile {
    FakeTile mTile;
    int32_t mReferences = 1;
};
int32_t gFreedTiles = 0;

void AddCountedTileReference(EnvironmentTile* tile) {
    ++reinterpret_cast<CountedTile*>(tile)->mReferences;
}

void ReleaseCountedTile(EnvironmentTile* tile) {
    auto* counted = reinterpret_cast<CountedTile*>(tile);
    if (--counted->mReferences == 0) {
        delete counted;
        ++gFreedTiles;
    }
}

// The tile's node deletes its data while the mesh is still on the tile (as when the mesh's own
// node carries it): the mesh's reference keeps the tile until the mesh leaves it, with no use
// of freed memory on the way out (checked under the address sanitizer).
TEST_F(EnvironmentTileTest, TheObjectHoldsItsTileUntilItLeaves) {
    RenderEnvironmentTileHooks hooks = RenderGetEnvironmentTileHooks();
    hooks.mpAddTileReference = &AddCountedTileReference;
    hooks.mpReleaseTile = &ReleaseCountedTile;
    RenderSetEnvironmentTileHooks(hooks);
    gFreedTiles = 0;

    struct Case {
        const char* mName;
        bool mbDestroyObject; // else the object moves off the tile
    };
    for (const Case& c : {Case{"leaves", false}, Case{"destroyed", true}}) {
        auto* tile = new CountedTile;
        tile->mTile.mhAgentProperties = mTileA.mhAgentProperties;
        EnvironmentTile* held = reinterpret_cast<EnvironmentTile*>(tile);
        auto object = std::make_unique<PlainObject>(mpScene.get(), RenderObjectInterface::eCategory_Text);
        object->SetEnvironmentTile(held);
        object->SetEnvironmentTile(held);
        EXPECT_EQ(tile->mReferences, 2) << c.mName << ": one reference however often it is set";
        ReleaseCountedTile(held); // the node deletes its data
        EXPECT_EQ(gFreedTiles, 0) << c.mName;
        EXPECT_EQ(tile->mReferences, 1) << c.mName;
        if (c.mbDestroyObject) {
            object.reset();
        } else {
            object->SetEnvironmentTile(nullptr);
            EXPECT_EQ(object->GetEnvironmentTile(), nullptr) << c.mName;
        }
        EXPECT_EQ(gFreedTiles, 1) << c.mName;
        EXPECT_FALSE(HasTileCallback(mTileA.mhAgentProperties)) << c.mName;
        gFreedTiles = 0;
    }
}

// A mesh on the tile of its own agent: leaving the tile keeps the agent's own visibility
// callback, which is bound to the same part of the object.
TEST_F(EnvironmentTileTest, LeavingTheOwnAgentsTileKeepsTheOwnCallbacks) {
    FakeTile own;
    own.mhAgentProperties = mhAgent;
    mpMesh->SetEnvironmentTile(AsTile(own));
    SetVisible(mhAgent, false);
    EXPECT_EQ(mpMesh->mEnvironmentMask & RenderObjectInterface::eRenderFlag_Visible, 0u);
    EXPECT_EQ(mpMesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    mpMesh->SetEnvironmentTile(nullptr);
    SetVisible(mhAgent, true);
    EXPECT_NE(mpMesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u);
    SetVisible(mhAgent, false);
    EXPECT_EQ(mpMesh->mRenderCategory & RenderObjectInterface::eRenderFlag_Visible, 0u)
        << "the agent's own key still reaches the object";
    EXPECT_EQ(mpMesh->mEnvironmentMask, 0xFFFFFFFFu);
}

// Re-parenting the mesh's node moves it onto the tile of the nearest node that carries one
// (the node itself first), or onto none; without the seam no node lies on a tile.
TEST_F(EnvironmentTileTest, ReparentingFollowsTheNearestTile) {
    Ptr<Node> tileRoot(new Node);
    Ptr<Node> inner(new Node);
    Ptr<Node> node(new Node);
    mTileNodes[tileRoot.Get()] = &mTileA;
    node->AddListener(mpMesh);

    struct Step {
        const char* mName;
        Node* mpParent;
        FakeTile* mpExpected;
    };
    const Step steps[] = {
        {"under the tile's node", tileRoot.Get(), &mTileA},
        {"detached", nullptr, nullptr},
        {"under a node below the tile", inner.Get(), &mTileA},
    };
    inner->AttachTo(tileRoot.Get(), false);
    for (const Step& step : steps) {
        if (step.mpParent != nullptr) {
            node->AttachTo(step.mpParent, false);
        } else {
            node->Detach(false);
        }
        EXPECT_EQ(mpMesh->GetEnvironmentTile(),
                  step.mpExpected != nullptr ? AsTile(*step.mpExpected) : nullptr)
            << step.mName;
    }
    // A nearer tile wins: the node itself carries tile b.
    mTileNodes[node.Get()] = &mTileB;
    mpMesh->NodeParentChanged();
    EXPECT_EQ(mpMesh->GetEnvironmentTile(), AsTile(mTileB));
    EXPECT_FALSE(Visible(*mpMesh));

    RenderSetEnvironmentTileHooks(RenderEnvironmentTileHooks());
    mpMesh->NodeParentChanged();
    EXPECT_EQ(mpMesh->GetEnvironmentTile(), nullptr);
    EXPECT_EQ(mpMesh->mEnvironmentMask, 0xFFFFFFFFu);
    node->Detach(false);
}

// An agent whose node already lies on a tile when its mesh object is attached follows the
// tile agent's visibility from the start.
TEST_F(EnvironmentTileTest, AttachingUnderATileFollowsItsAgent) {
    Ptr<Node> tileRoot(new Node);
    mTileNodes[tileRoot.Get()] = &mTileA;
    HandleObjectCache::SetCachedObject(Symbol("child.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    auto agent = std::make_unique<Agent>(false);
    agent->SetProperties(Handle<PropertySet>("child.prop"), Handle<PropertySet>());
    agent->mpNode = Ptr<Node>(new Node);
    agent->mpNode->AttachTo(tileRoot.Get(), false);

    Ptr<Scene> scene(mpScene.get());
    auto* mesh = new RenderObject_Mesh(scene);
    mesh->AttachToAgent(agent.get());
    EXPECT_EQ(mesh->GetEnvironmentTile(), AsTile(mTileA));
    EXPECT_TRUE(Visible(*mesh));
    SetVisible(mTileA.mhAgentProperties, false);
    EXPECT_FALSE(Visible(*mesh));
    delete mesh;
    EXPECT_FALSE(HasTileCallback(mTileA.mhAgentProperties));
    agent->mpNode->Detach(false);
}

} // namespace render_object_mesh_queries_test
